#pragma once
// The head of a shared-memory channel segment: the write offset WO and the
// read offset RO, u32 little-endian, counted from the first record at offset
// 8. Records are appended at 8 + WO and read at 8 + RO; the segment is no
// ring, it empties when the reader has caught up. Both words can be written
// by the other process, so every value is checked before it is used.

#include <cstdint>

namespace rozozi {

class KSharedMemory;

class KSharedMemHeader {
public:
    static constexpr uint32_t Size = 8;
    // Each record is a u32 little-endian length, then the object.
    static constexpr uint32_t LengthSize = 4;

    explicit KSharedMemHeader(KSharedMemory& segment);

    uint32_t WriteOffset() const;
    uint32_t ReadOffset() const;
    void SetWriteOffset(uint32_t offset);
    void SetReadOffset(uint32_t offset);

    // The bytes behind the head that records may use.
    uint32_t RecordSpace() const { return usable > Size ? usable - Size : 0; }
    // 0 <= RO <= WO <= the record space.
    bool IsSane(uint32_t writeOffset, uint32_t readOffset) const {
        return readOffset <= writeOffset && writeOffset <= RecordSpace();
    }
    // Whether a record of an object of length bytes fits behind WO.
    bool Fits(uint32_t writeOffset, uint32_t length) const {
        return uint64_t(length) + writeOffset + Size + LengthSize <= usable;
    }
    // The address of record offset n.
    uint8_t* At(uint32_t offset) const { return map + Size + offset; }

private:
    uint8_t* map;
    uint32_t usable;
};

}  // namespace rozozi
