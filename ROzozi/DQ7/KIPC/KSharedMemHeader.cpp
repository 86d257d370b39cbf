/*
 * Reads and writes the two offset words of a segment through KFrame's byte-wise little-endian
 * coding, WO at byte 0 and RO at byte 4. Getters return raw values; checking them is left to
 * IsSane and Fits.
 */
#include "ROzozi/DQ7/KIPC/KSharedMemHeader.h"

#include "ROzozi/DQ7/Basics/KSharedMemory.h"
#include "ROzozi/DQ7/KIPC/KFrame.h"

namespace rozozi {

namespace {
constexpr uint32_t kReadOffsetAt = 4;
}

// Copies the address and size, so the segment must stay mapped while this is used.
KSharedMemHeader::KSharedMemHeader(KSharedMemory& segment)
    : map(segment.map), usable(segment.size) {}

uint32_t KSharedMemHeader::WriteOffset() const {
    return KFrame::GetLength(map);
}

uint32_t KSharedMemHeader::ReadOffset() const {
    return KFrame::GetLength(map + kReadOffsetAt);
}

void KSharedMemHeader::SetWriteOffset(uint32_t offset) {
    KFrame::PutLength(map, offset);
}

void KSharedMemHeader::SetReadOffset(uint32_t offset) {
    KFrame::PutLength(map + kReadOffsetAt, offset);
}

}  // namespace rozozi
