#pragma once
// The reader end of the lap-bit ring (see BufferPointer.h).

#include <ostream>
#include <stdexcept>

#include "ROzozi/DQ7/Basics/BufferPointer.h"

namespace rozozi {

class GenericReaderTraits {
public:
    // Raised by users of the ring that find it empty.
    struct BufferEmpty : std::runtime_error {
        BufferEmpty() : std::runtime_error("BufferEmpty") {}
    };

    explicit GenericReaderTraits(const BufferDescriptor& descriptor) : shape(descriptor) {}

    // all: exactly n elements or none; otherwise what is there, up to n.
    unsigned int traits_consume(volatile BufferPointer& reader,
                                const volatile BufferPointer& writer, const char* storage,
                                char* destination, unsigned int n, bool all) const;
    // As traits_consume, but the reader stays (a peek).
    unsigned int traits_consume_begins(volatile BufferPointer& reader,
                                       const volatile BufferPointer& writer, const char* storage,
                                       char* destination, unsigned int n, bool all) const;
    bool traits_consume_commit(volatile BufferPointer& reader, const volatile BufferPointer& writer,
                               unsigned int n) const;
    // Exactly n elements to the stream; nothing moves when the stream fails.
    unsigned int traits_put(volatile BufferPointer& reader, const volatile BufferPointer& writer,
                            const char* storage, std::ostream& out, unsigned int n) const;

    const BufferDescriptor& Descriptor() const { return shape; }

private:
    unsigned int Peek(uint32_t position, uint32_t available, const char* storage, char* destination,
                      unsigned int n, bool all) const;

    BufferDescriptor shape;
};

}  // namespace rozozi
