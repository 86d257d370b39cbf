// The frames of a PCI board's command area. The first byte picks the
// direction. An event frame is read as the board wrote it: a complete frame
// rebuilt from its fields and events reads back the same and with a good
// checksum. A command frame is built from commands the input holds: it
// never passes the interface's largest count and its count and checksum
// read back from its bytes.

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "FuzzInput.h"
#include "VX9/Interface/KBoardFrames.h"

using namespace boardframe;

namespace {

uint16_t HighFirst(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

void Events(const std::vector<uint8_t>& bytes) {
    const KEventFrame parsed = ParseEventFrame(bytes.empty() ? nullptr : bytes.data(), bytes.size());
    if (bytes.empty() || !parsed.complete) return;
    if (parsed.eventOffset + parsed.length + 3 > bytes.size()) abort();
    const uint8_t* events = bytes.data() + parsed.eventOffset;
    std::vector<uint8_t> again{parsed.handshake, static_cast<uint8_t>(parsed.length >> 8),
                               static_cast<uint8_t>(parsed.length)};
    again.insert(again.end(), events, events + parsed.length);
    const uint16_t checksum = EventChecksum(events, parsed.length);
    again.push_back(bytes[parsed.eventOffset + parsed.length]);
    again.push_back(static_cast<uint8_t>(checksum >> 8));
    again.push_back(static_cast<uint8_t>(checksum));
    const KEventFrame reread = ParseEventFrame(again.data(), again.size());
    if (!reread.complete || !reread.checksumOk || reread.handshake != parsed.handshake ||
        reread.length != parsed.length)
        abort();
    // The first reading's verdict is that of the checksum it carried.
    if (parsed.checksumOk != (HighFirst(bytes, parsed.eventOffset + parsed.length + 1) == checksum)) abort();
}

void Commands(fuzz::FuzzInput& input) {
    const int interface = input.Byte() & 1;
    const uint32_t largest = static_cast<uint32_t>(input.Byte()) << 2;
    KCommandFrame frame(interface, largest);
    std::vector<uint8_t> added;
    while (input.Left() > 0) {
        // Each command as its length byte and that many bytes, as the
        // board's command lists hold them.
        std::vector<uint8_t> command{input.Byte()};
        const std::vector<uint8_t> body = input.Bytes(command[0]);
        command.insert(command.end(), body.begin(), body.end());
        command.resize(1 + command[0], 0);
        const std::vector<uint8_t> before = frame.Bytes();
        if (frame.Add(command.data()))
            added.insert(added.end(), command.begin() + 1, command.end());
        else if (frame.Bytes() != before)
            abort();
    }
    const std::vector<uint8_t> bytes = frame.Bytes();
    if (added.empty()) {
        if (!frame.Empty() || bytes != EmptyCommandFrame()) abort();
        return;
    }
    if (added.size() > largest || bytes.size() != added.size() + 6) abort();
    if (HighFirst(bytes, 0) != added.size() || !std::equal(added.begin(), added.end(), bytes.begin() + 2)) abort();
    uint32_t sum = static_cast<uint32_t>(added.size()) + (interface == 0 ? 1 : 0);
    for (uint8_t byte : added) sum += byte;
    const size_t tail = 2 + added.size();
    if (bytes[tail] != 0 || HighFirst(bytes, tail + 1) != static_cast<uint16_t>(sum) || bytes[tail + 3] != 0 ||
        frame.Checksum() != static_cast<uint16_t>(sum))
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    if (input.Byte() & 1)
        Commands(input);
    else
        Events(input.Rest());
    return 0;
}
