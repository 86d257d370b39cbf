#include "ROzozi/DQ7/Basics/GenericReaderTraits.h"

namespace rozozi {

unsigned int GenericReaderTraits::Peek(uint32_t position, uint32_t available, const char* storage,
                                       char* destination, unsigned int n, bool all) const {
    if (all && available < n)
        return 0;
    const uint32_t taken = available < n ? available : n;
    shape.CopyOut(storage, BufferPointer::Index(position), destination, taken);
    return taken;
}

unsigned int GenericReaderTraits::traits_consume(volatile BufferPointer& reader,
                                                 const volatile BufferPointer& writer,
                                                 const char* storage, char* destination,
                                                 unsigned int n, bool all) const {
    const uint32_t r = reader.value;
    const uint32_t taken =
        Peek(r, shape.Used(r, BufferPointer::Acquire(writer)), storage, destination, n, all);
    BufferPointer::Release(reader, shape.Advance(r, taken));
    return taken;
}

unsigned int GenericReaderTraits::traits_consume_begins(volatile BufferPointer& reader,
                                                        const volatile BufferPointer& writer,
                                                        const char* storage, char* destination,
                                                        unsigned int n, bool all) const {
    const uint32_t r = reader.value;
    return Peek(r, shape.Used(r, BufferPointer::Acquire(writer)), storage, destination, n, all);
}

bool GenericReaderTraits::traits_consume_commit(volatile BufferPointer& reader,
                                                const volatile BufferPointer& writer,
                                                unsigned int n) const {
    const uint32_t r = reader.value;
    if (shape.Used(r, BufferPointer::Acquire(writer)) < n)
        return false;
    BufferPointer::Release(reader, shape.Advance(r, n));
    return true;
}

unsigned int GenericReaderTraits::traits_put(volatile BufferPointer& reader,
                                             const volatile BufferPointer& writer,
                                             const char* storage, std::ostream& out,
                                             unsigned int n) const {
    const uint32_t r = reader.value;
    if (shape.Used(r, BufferPointer::Acquire(writer)) < n)
        return 0;
    const uint32_t size = shape.ElementSize();
    const uint32_t index = BufferPointer::Index(r);
    const uint32_t first = shape.FirstPart(index, n);
    out.write(storage + size_t(index) * size, std::streamsize(first) * size);
    if (first < n)
        out.write(storage, std::streamsize(n - first) * size);
    if (out.fail())
        return 0;
    BufferPointer::Release(reader, shape.Advance(r, n));
    return n;
}

}  // namespace rozozi
