#include "VX9/Interface/KBoardFrames.h"

namespace boardframe {

namespace {
constexpr size_t kEventHeader = 3;   // handshake and count
constexpr size_t kEventTrailer = 3;  // end byte and checksum

void PutHighFirst(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}
}  // namespace

const std::vector<uint8_t>& EmptyCommandFrame() {
    static const std::vector<uint8_t> empty{0x00, 0x00, 0x00, 0x00, Acknowledge};
    return empty;
}

KCommandFrame::KCommandFrame(int number, uint32_t maxBytes)
    : interface(number), maxCommandBytes(maxBytes) {}

bool KCommandFrame::Add(const uint8_t* command) {
    if (!command)
        return false;
    const uint8_t length = command[0];
    if (commands.size() + length > maxCommandBytes)
        return false;
    commands.insert(commands.end(), command + 1, command + 1 + length);
    return true;
}

void KCommandFrame::AddBytes(const std::vector<uint8_t>& bytes) {
    commands.insert(commands.end(), bytes.begin(), bytes.end());
}

uint16_t KCommandFrame::Checksum() const {
    uint32_t sum = static_cast<uint32_t>(commands.size());
    for (uint8_t byte : commands)
        sum += byte;
    if (interface == 0)
        sum += 1;
    return static_cast<uint16_t>(sum);
}

std::vector<uint8_t> KCommandFrame::Bytes() const {
    if (commands.empty())
        return EmptyCommandFrame();
    std::vector<uint8_t> frame;
    frame.reserve(commands.size() + 6);
    PutHighFirst(frame, static_cast<uint16_t>(commands.size()));
    frame.insert(frame.end(), commands.begin(), commands.end());
    frame.push_back(0x00);
    PutHighFirst(frame, Checksum());
    frame.push_back(0x00);
    return frame;
}

uint16_t EventChecksum(const uint8_t* events, uint16_t length) {
    uint32_t sum = 0xFFu + length;
    for (uint16_t n = 0; n < length; ++n)
        sum += events[n];
    return static_cast<uint16_t>(sum);
}

KEventFrame ParseEventFrame(const uint8_t* frame, size_t size) {
    KEventFrame parsed;
    if (!frame || size == 0)
        return parsed;
    parsed.handshake = frame[0];
    if (size < kEventHeader)
        return parsed;
    parsed.length = static_cast<uint16_t>(frame[1] << 8 | frame[2]);
    const size_t whole = kEventHeader + parsed.length + kEventTrailer;
    parsed.complete = size >= whole;
    if (parsed.complete) {
        const size_t at = kEventHeader + parsed.length + 1;
        const auto stored = static_cast<uint16_t>(frame[at] << 8 | frame[at + 1]);
        parsed.checksumOk = stored == EventChecksum(frame + kEventHeader, parsed.length);
    }
    return parsed;
}

}  // namespace boardframe
