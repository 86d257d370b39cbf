#pragma once
// The frames a PCI board's DSP and the host exchange in the command area of
// an interface, one interface byte per DSP word. The host writes a command
// frame at command area + 1:
//   count N (2, high byte first) | the commands without their length bytes
//   | 0x00 | checksum (2, high first) | 0x00
// with the checksum N + every command byte (+ 1 on interface 0), modulo
// 65536; with no command it writes the empty frame 00 00 00 00 01. The
// board answers with an event frame from the area's first byte:
//   handshake | count L (2, high first) | L event bytes | end byte
//   | checksum (2, high first): 0xFF + L + every event byte, modulo 65536.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace boardframe {

// The value the host writes into the handshake word once it has read the
// events and written its commands, and to re-arm the board.
inline constexpr uint8_t Acknowledge = 1;

enum KHandshake : uint8_t {
    khIdle = 0x00,  // 0x00 or 0x01: nothing yet
    khBadCommandChecksum = 0x80,
    khReady = 0xFF,
};

// The bytes of the empty command frame.
const std::vector<uint8_t>& EmptyCommandFrame();

class KCommandFrame {
public:
    // maxCommandBytes: the interface's largest command byte count.
    KCommandFrame(int interface, uint32_t maxCommandBytes);

    // Appends one command (its length byte first, then that many bytes);
    // false, leaving the frame as it was, when the commands would pass the
    // largest count.
    bool Add(const uint8_t* command);
    // Appends command bytes already stripped of their length bytes.
    void AddBytes(const std::vector<uint8_t>& bytes);
    bool Empty() const { return commands.empty(); }
    uint16_t Checksum() const;
    // The whole frame, or the empty frame without commands.
    std::vector<uint8_t> Bytes() const;

private:
    int interface;
    uint32_t maxCommandBytes;
    std::vector<uint8_t> commands;
};

// One event frame as read from the command area.
struct KEventFrame {
    uint8_t handshake = 0;
    uint16_t length = 0;  // L as the board wrote it
    size_t eventOffset = 3;
    bool complete = false;    // the buffer holds all L + 6 bytes
    bool checksumOk = false;  // only meaningful when complete
};

uint16_t EventChecksum(const uint8_t* events, uint16_t length);
// The frame's fields; the checksum is checked when the buffer holds it.
KEventFrame ParseEventFrame(const uint8_t* frame, size_t size);

}  // namespace boardframe
