// isdn2cap's trace lines: any line of a stack trace, read as a "LAPD MSG"
// line, becomes one LINUX_LAPD record: the 16-byte header with the
// direction of the frame and the side of the link, then exactly the frame
// bytes the line held, so that an analyser walks every record the
// converter writes.

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "FuzzInput.h"
#include "Tools/isdn2cap/ISDNLogPCapConverter.h"

namespace {

constexpr size_t kLapdHeader = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    // The program reads its input with a 1024-byte line buffer.
    const std::string line = input.RestText().substr(0, 1023);
    const isdn2cap::PacketInfo info(line);
    if (info.direction < 0 || info.direction > 1) abort();
    const std::optional<bool> side = isdn2cap::NetworkSideOf(info);
    const isdn2cap::Bytes record = isdn2cap::ISDNLogPCapConverter::Frame(info, side.value_or(false));
    if (record.size() != kLapdHeader + info.frame.size()) abort();
    if (record[1] != (info.direction == 0 ? 4 : 0) || record[6] != (side.value_or(false) ? 1 : 0)) abort();
    if (!std::equal(info.frame.begin(), info.frame.end(), record.begin() + kLapdHeader)) abort();
    return 0;
}
