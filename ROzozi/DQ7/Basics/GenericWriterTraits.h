#pragma once
// The writer end of the lap-bit ring (see BufferPointer.h).

#include <istream>
#include <stdexcept>

#include "ROzozi/DQ7/Basics/BufferPointer.h"

namespace rozozi {

class GenericWriterTraits {
public:
    // Raised by users of the ring that find it full.
    struct BufferFull : std::runtime_error {
        BufferFull() : std::runtime_error("BufferFull") {}
    };

    explicit GenericWriterTraits(const BufferDescriptor& descriptor) : shape(descriptor) {}

    // All n elements or nothing.
    bool traits_provide(const volatile BufferPointer& reader, volatile BufferPointer& writer,
                        char* storage, const char* source, unsigned int n) const;
    // Copies n elements offset elements past the writer without publishing
    // them; returns n + offset, or 0 when they do not fit.
    unsigned int traits_provider_append(const volatile BufferPointer& reader,
                                        volatile BufferPointer& writer, char* storage,
                                        const char* source, unsigned int n,
                                        unsigned int offset) const;
    // Up to n elements from the stream; returns the elements it delivered.
    unsigned int traits_get(const volatile BufferPointer& reader, volatile BufferPointer& writer,
                            char* storage, std::istream& in, unsigned int n) const;

    const BufferDescriptor& Descriptor() const { return shape; }

private:
    BufferDescriptor shape;
};

}  // namespace rozozi
