/*
 * Copies elements into a ring that a reader drains, either from memory or straight from a stream.
 * Each method takes the writer position, checks the free space against the reader position, fills
 * storage, and where it publishes, moves the writer last. The methods are const and keep no
 * positions: both pointers belong to the caller.
 */
#include "ROzozi/DQ7/Basics/GenericWriterTraits.h"

namespace rozozi {

bool GenericWriterTraits::traits_provide(const volatile BufferPointer& reader,
                                         volatile BufferPointer& writer, char* storage,
                                         const char* source, unsigned int n) const {
    const uint32_t w = writer.value;
    if (shape.Free(BufferPointer::Acquire(reader), w) < n)
        return false;
    shape.CopyIn(storage, BufferPointer::Index(w), source, n);
    // Released only after the copy, so a reader that sees the new position also finds the elements
    // in place.
    BufferPointer::Release(writer, shape.Advance(w, n));
    return true;
}

unsigned int GenericWriterTraits::traits_provider_append(const volatile BufferPointer& reader,
                                                         volatile BufferPointer& writer,
                                                         char* storage, const char* source,
                                                         unsigned int n,
                                                         unsigned int offset) const {
    const uint32_t w = writer.value;
    if (shape.Free(BufferPointer::Acquire(reader), w) < n + offset)
        return 0;
    // The writer stays put, so the result can serve as the next call's offset: appending 3
    // elements at offset 0 gives 3, then 2 more at offset 3 gives 5.
    shape.CopyIn(storage, BufferPointer::Index(shape.Advance(w, offset)), source, n);
    return n + offset;
}

unsigned int GenericWriterTraits::traits_get(const volatile BufferPointer& reader,
                                             volatile BufferPointer& writer, char* storage,
                                             std::istream& in, unsigned int n) const {
    const uint32_t w = writer.value;
    if (shape.Free(BufferPointer::Acquire(reader), w) < n)
        return 0;
    const uint32_t size = shape.ElementSize();
    const uint32_t index = BufferPointer::Index(w);
    const uint32_t first = shape.FirstPart(index, n);
    in.read(storage + size_t(index) * size, std::streamsize(first) * size);
    std::streamsize delivered = in.gcount();
    // The wrapped part is read only if the first part came in full; otherwise a gap would lie
    // between the two.
    if (delivered == std::streamsize(first) * size && first < n) {
        in.read(storage, std::streamsize(n - first) * size);
        delivered += in.gcount();
    }
    // Only whole elements are published: 20 bytes delivered with an element size of 8 count as 2.
    const auto count = static_cast<uint32_t>(delivered / size);
    BufferPointer::Release(writer, shape.Advance(w, count));
    return count;
}

}  // namespace rozozi
