#pragma once
// Positions of a single-writer, single-reader ring. Bits 0 to 30 hold the
// index of the next element, bit 31 flips each time the index passes the end
// of the storage, so that equal indexes read as empty (same lap) or full
// (different laps) and every element of the storage is usable.
//
// Each end owns its own position and only reads the other one: a position is
// published with release after the bytes it covers were copied, and the other
// end's position is read with acquire.

#include <cstdint>
#include <cstring>

namespace rozozi {

struct BufferPointer {
    static constexpr uint32_t LapBit = 0x80000000u;
    static constexpr uint32_t IndexMask = 0x7FFFFFFFu;

    uint32_t value = 0;

    static uint32_t Index(uint32_t position) { return position & IndexMask; }
    static bool Lap(uint32_t position) { return (position & LapBit) != 0; }
    static uint32_t Acquire(const volatile BufferPointer& p) {
        return __atomic_load_n(&p.value, __ATOMIC_ACQUIRE);
    }
    static void Release(volatile BufferPointer& p, uint32_t position) {
        __atomic_store_n(&p.value, position, __ATOMIC_RELEASE);
    }
};

// One contiguous piece of readable bytes.
template <typename T>
struct ExtReaderData {
    const T* data;
    unsigned int size;
};

// The shape of a ring: element size in bytes and capacity in elements.
class BufferDescriptor {
public:
    BufferDescriptor(uint32_t elementSize, uint32_t capacity)
        : elementSize(elementSize), capacity(capacity) {}

    uint32_t ElementSize() const { return elementSize; }
    uint32_t Capacity() const { return capacity; }

    uint32_t Used(uint32_t reader, uint32_t writer) const {
        const uint32_t r = BufferPointer::Index(reader), w = BufferPointer::Index(writer);
        return BufferPointer::Lap(reader) == BufferPointer::Lap(writer) ? w - r : capacity + w - r;
    }
    uint32_t Free(uint32_t reader, uint32_t writer) const {
        return capacity - Used(reader, writer);
    }
    uint32_t Advance(uint32_t position, uint32_t n) const {
        const uint32_t index = BufferPointer::Index(position) + n;
        if (index < capacity)
            return (position & BufferPointer::LapBit) | index;
        return ((position ^ BufferPointer::LapBit) & BufferPointer::LapBit) | (index - capacity);
    }
    // The elements [start, start + n) of the ring, split at the storage's end:
    // the first part's element count (the second part starts at index 0).
    uint32_t FirstPart(uint32_t startIndex, uint32_t n) const {
        const uint32_t toEnd = capacity - startIndex;
        return n < toEnd ? n : toEnd;
    }
    void CopyIn(char* storage, uint32_t startIndex, const char* source, uint32_t n) const {
        const uint32_t first = FirstPart(startIndex, n);
        std::memcpy(storage + size_t(startIndex) * elementSize, source,
                    size_t(first) * elementSize);
        std::memcpy(storage, source + size_t(first) * elementSize, size_t(n - first) * elementSize);
    }
    void CopyOut(const char* storage, uint32_t startIndex, char* destination, uint32_t n) const {
        const uint32_t first = FirstPart(startIndex, n);
        std::memcpy(destination, storage + size_t(startIndex) * elementSize,
                    size_t(first) * elementSize);
        std::memcpy(destination + size_t(first) * elementSize, storage,
                    size_t(n - first) * elementSize);
    }

private:
    uint32_t elementSize;
    uint32_t capacity;
};

}  // namespace rozozi
