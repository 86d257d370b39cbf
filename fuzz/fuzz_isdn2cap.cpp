// isdn2cap's trace lines: any line of a stack trace, read as a "LAPD MSG"
// line, becomes one Ethernet/IPv4/SCTP/IUA frame. The frame holds exactly
// the IPv4 datagram its header announces, and the IUA message length is
// the one the SCTP DATA chunk carries, so that an analyser walks every
// frame the converter writes.

#include <cstdlib>
#include <string>

#include "FuzzInput.h"
#include "Tools/isdn2cap/ISDNLogPCapConverter.h"

namespace {

constexpr size_t kEthernet = 14;
constexpr size_t kIpv4 = 20;
constexpr size_t kSctpCommon = 12;
constexpr size_t kDataChunk = 16;
constexpr size_t kIua = kEthernet + kIpv4 + kSctpCommon + kDataChunk;

uint32_t Get16(const isdn2cap::Bytes& bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at] << 8 | bytes[at + 1]);
}

uint32_t Get32(const isdn2cap::Bytes& bytes, size_t at) { return Get16(bytes, at) << 16 | Get16(bytes, at + 2); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    // The program reads its input with a 1024-byte line buffer.
    const std::string line = input.RestText().substr(0, 1023);
    const isdn2cap::PacketInfo info(line);
    if (info.label.size() % 4 || info.address.size() % 4 || info.direction < 0 || info.direction > 1) abort();
    const isdn2cap::Bytes frame = isdn2cap::ISDNLogPCapConverter::Frame(info);
    if (frame.size() < kIua + 8) abort();
    if (frame.size() != kEthernet + Get16(frame, kEthernet + 2)) abort();
    const uint32_t iuaLength = Get32(frame, kIua + 4);
    if (Get16(frame, kEthernet + kIpv4 + kSctpCommon + 2) != kDataChunk + iuaLength) abort();
    // The message is padded to four bytes within the frame and no further.
    if (frame.size() - kIua != (iuaLength + 3) / 4 * 4) abort();
    return 0;
}
