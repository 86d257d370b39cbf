#pragma once
// A byte ring of one writer and one reader over the lap-bit positions: writes
// go in whole or not at all, reads take exactly a count or what is there.

#include <cstdint>
#include <vector>

#include "ROzozi/DQ7/Basics/GenericReaderTraits.h"
#include "ROzozi/DQ7/Basics/GenericWriterTraits.h"

namespace audio {

class Ringbuffer {
public:
    explicit Ringbuffer(uint32_t capacity)
        : shape(1, capacity), writerEnd(shape), readerEnd(shape), storage(capacity) {}

    // Writer side: false, and nothing written, when n bytes do not fit.
    bool Provide(const uint8_t* source, uint32_t n) {
        return writerEnd.traits_provide(reader, writer, storage.data(),
                                        reinterpret_cast<const char*>(source), n);
    }
    // Reader side: all: exactly n bytes or none; otherwise up to n.
    uint32_t Consume(uint8_t* destination, uint32_t n, bool all) {
        return readerEnd.traits_consume(reader, writer, storage.data(),
                                        reinterpret_cast<char*>(destination), n, all);
    }
    uint32_t Held() const {
        return shape.Used(rozozi::BufferPointer::Acquire(reader),
                          rozozi::BufferPointer::Acquire(writer));
    }
    uint32_t Room() const { return shape.Capacity() - Held(); }
    uint32_t Capacity() const { return shape.Capacity(); }
    // Drops what is held: the read position moves to the write position.
    void Clear() {
        rozozi::BufferPointer::Release(reader, rozozi::BufferPointer::Acquire(writer));
    }

private:
    rozozi::BufferDescriptor shape;
    rozozi::GenericWriterTraits writerEnd;
    rozozi::GenericReaderTraits readerEnd;
    std::vector<char> storage;
    volatile rozozi::BufferPointer reader;
    volatile rozozi::BufferPointer writer;
};

}  // namespace audio
