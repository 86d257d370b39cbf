#pragma once
// isdn2cap's converter: every "LAPD MSG" line of an ISDN stack trace
// becomes one record of link type LINUX_LAPD (177): the LAPD frame behind a
// 16-byte header that says whether it was sent or received and whether
// this side is the network, so that a protocol analyser decodes the frame
// and its Q.931 message as it is, with no option. Stands alone: it uses
// nothing else of the system.

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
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
    Bytes label;        // the link label ("D108 L0")
    int direction = 0;  // 0 sent ("->"), 1 received ("<-")
    Bytes frame;        // the LAPD frame: address, control, information

private:
    void TimeCharacter(char c);
    void TakeNumber();
    void FrameCharacter(char c);

    int numbersTaken = 0;
    int numbers[7] = {};
    std::string number;
    std::string pair;
};

// Whether the side that wrote the trace is the network on the frame's link,
// as the frame shows it (Q.921 3.3.2: the network's commands and the user's
// responses carry C/R 1); unknown from a supervisory frame, which may be
// either, or a frame too short to tell.
std::optional<bool> NetworkSideOf(const PacketInfo& info);

class ISDNLogPCapConverter {
public:
    // Takes the output stream; stdout is never closed.
    explicit ISDNLogPCapConverter(FILE* output);
    ~ISDNLogPCapConverter();
    ISDNLogPCapConverter(const ISDNLogPCapConverter&) = delete;
    ISDNLogPCapConverter& operator=(const ISDNLogPCapConverter&) = delete;

    bool WriteGlobalHeader();
    // False when the record could not be written.
    bool Write(const std::string& line);
    // False when what was written could not be flushed.
    bool Close();

    // The record of one line without its record header: the LINUX_LAPD
    // header, then the frame. The side is the link's as the frames so far
    // showed it, the user's until one did.
    static Bytes Frame(const PacketInfo& info, bool networkSide);
    unsigned Records() const { return records; }

private:
    FILE* output;
    unsigned records = 0;
    // By link label: whether this side is the network.
    std::map<Bytes, bool> networkSides;
};

// The program: returns the exit status.
int Run(int argc, char** argv);

}  // namespace isdn2cap
