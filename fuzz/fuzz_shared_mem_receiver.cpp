// The reading end of a shared-memory TDM channel over a segment whose head
// and records the input writes, as the process at the other end could: the
// write and read offsets (u32 little-endian each), then the record bytes.
// The receiver reads TDM buffers until it finds nothing or drops the channel.
// It never takes a record that ends past the write offset, it leaves a sane
// head behind while it keeps the channel, and each buffer it read writes
// bytes that read back the same.

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "FuzzRoundTrip.h"
#include "ROzozi/DQ7/Basics/KSharedMemory.h"
#include "ROzozi/DQ7/KIPC/KSharedMemHeader.h"
#include "ROzozi/DQ7/KIPC/KSharedMemReceiver.h"
#include "board/Common/RivizRecords/KClientTdmBuffer.h"
#include "FuzzOldLogs.h"

using rozozi::KSharedMemHeader;
using rozozi::KSharedMemory;
using rozozi::KSharedMemReceiver;

namespace {

constexpr unsigned int kRequested = 2048;
constexpr int kMostReceives = 16;

struct KChannel {
    KSharedMemory segment{"fuzz-shm-" + std::to_string(getpid()), kRequested, true};
    // Owns the record semaphore; each input's receiver only opens it.
    KSharedMemReceiver owner{&segment, true};
};

KChannel& Channel() {
    static KChannel channel;
    return channel;
}

uint32_t LittleEndian(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i) value |= uint32_t(bytes[at + i]) << (8 * i);
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KChannel& channel = Channel();
    KSharedMemory& segment = channel.segment;
    KSharedMemReceiver receiver(&segment, false);
    receiver.SetAsync();
    const std::vector<uint8_t> bytes(data, data + size);
    const uint32_t area = KSharedMemory::DataSize(kRequested);
    std::vector<uint8_t> image(area, 0);
    if (!bytes.empty()) std::memcpy(image.data(), bytes.data(), std::min<size_t>(bytes.size(), area));
    segment.Write(0, image.data(), area);
    const uint32_t space = area - KSharedMemHeader::Size;
    for (int i = 0; i < kMostReceives && !receiver.IsTerminated(); ++i) {
        uint8_t head[KSharedMemHeader::Size];
        segment.Read(0, head, sizeof head);
        const std::vector<uint8_t> before(head, head + sizeof head);
        const uint32_t writeOffset = LittleEndian(before, 0);
        const uint32_t readOffset = LittleEndian(before, 4);
        riviz::KClientTdmBuffer buffer;
        const bool read = receiver.Receive(buffer);
        if (receiver.IsTerminated()) {
            if (read) abort();
            break;
        }
        // A sane head was found: the record lay within what was written.
        if (readOffset > writeOffset || writeOffset > space) abort();
        if (read) {
            const uint32_t length = LittleEndian(image, KSharedMemHeader::Size + readOffset);
            if (uint64_t(readOffset) + KSharedMemHeader::LengthSize + length > writeOffset) abort();
            fuzz::RoundTrip([] { return std::make_unique<riviz::KClientTdmBuffer>(); }, fuzz::Written(buffer));
        }
        segment.Read(0, head, sizeof head);
        const std::vector<uint8_t> after(head, head + sizeof head);
        if (LittleEndian(after, 4) > LittleEndian(after, 0) || LittleEndian(after, 0) > space) abort();
        if (writeOffset == readOffset) break;  // nothing more to find
    }
    fuzz::KeepOldLogsInTheirRoom();
    return 0;
}
