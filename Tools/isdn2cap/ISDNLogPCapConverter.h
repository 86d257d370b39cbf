#pragma once
// isdn2cap's converter: every "LAPD MSG" line of an ISDN stack trace
// becomes one Ethernet/IPv4/SCTP frame carrying an IUA (RFC 4233) QPTM
// message, so that a protocol analyser decodes the LAPD frame and its
// Q.931 message. Stands alone: it uses nothing else of the system.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace isdn2cap {

using Bytes = std::vector<uint8_t>;

// One parsed trace line, with or without the stack logger's module-label
// column ("T|time|LAPD    |D0 L0| -> LAPD MSG ...").
struct PacketInfo {
    explicit PacketInfo(const std::string& traceLine);

    uint32_t seconds = 0;
    uint32_t microseconds = 0;
    Bytes label;     // the link label, zero-padded to a multiple of 4
    int direction = 0;  // 0 sent ("->"), 1 received ("<-")
    Bytes address;   // LAPD address and control, zero-padded to 4n
    Bytes data;      // the rest of the frame, not padded

private:
    void TimeCharacter(char c);
    void TakeNumber();
    void FrameCharacter(char c);

    int numbersTaken = 0;
    int numbers[7] = {};
    std::string number;
    std::string pair;
};

// One IUA parameter: 16-bit tag, 16-bit length (value size + 4), value.
Bytes to_param(uint16_t tag, const uint8_t* value, size_t size);
void append(Bytes& buffer, const Bytes& more);
void append(Bytes& buffer, const void* bytes, size_t size);
void prepend(Bytes& buffer, const void* bytes, size_t size);

class ISDNLogPCapConverter {
public:
    // Takes the output stream; stdout is never closed.
    explicit ISDNLogPCapConverter(FILE* output);
    ~ISDNLogPCapConverter();
    ISDNLogPCapConverter(const ISDNLogPCapConverter&) = delete;
    ISDNLogPCapConverter& operator=(const ISDNLogPCapConverter&) = delete;

    bool WriteGlobalHeader();
    void Write(const std::string& line);
    void Close();

    // The frame of one line, without its record header.
    static Bytes Frame(const PacketInfo& info);
    unsigned Records() const { return records; }

private:
    FILE* output;
    unsigned records = 0;
};

// The program: returns the exit status.
int Run(int argc, char** argv);

}  // namespace isdn2cap
