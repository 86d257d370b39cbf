#include "VX9/CallerId/FSKBuffer.h"

#include <cstring>

#include "ROzozi/KBaseException.h"

FSKBuffer& FSKBuffer::operator=(const FSKBuffer& other) {
    if (this == &other)
        return *this;
    flush();
    if (other.allocated)
        resize(other.allocated);
    return *this;
}

void FSKBuffer::resize(uint16_t n) {
    if (!storage || allocated < n) {
        storage = std::make_unique<unsigned char[]>(n ? n : 1);
        allocated = n;
    }
    stored = 0;
    cursor = 0;
}

void FSKBuffer::flush() {
    storage.reset();
    cursor = 0;
    allocated = 0;
    stored = 0;
}

void FSKBuffer::assign(const unsigned char* bytes, uint16_t n) {
    resize(n);
    if (n)
        std::memcpy(storage.get(), bytes, n);
    stored = n;
    cursor = n;
}

FSKBuffer& FSKBuffer::operator<<(unsigned char byte) {
    if (!storage || stored >= allocated)
        KTHROW("Maximum buffer size of %d exceeded", static_cast<int>(allocated));
    storage[cursor++] = byte;
    ++stored;
    return *this;
}

FSKBuffer& FSKBuffer::operator<<(const rozozi::kstring& text) {
    for (char c : text)
        *this << static_cast<unsigned char>(c);
    return *this;
}

// Reading stays within the bytes stored: a parameter that runs past them
// must never reach an earlier message's bytes.
unsigned char FSKBuffer::operator[](unsigned i) const {
    if (!storage || cursor + i >= stored)
        KTHROW("Maximum relative offset exceeded");
    return storage[cursor + i];
}

FSKBuffer& FSKBuffer::operator+=(unsigned n) {
    if (cursor + n > stored)
        KTHROW("Maximum buffer size of %d exceeded", static_cast<int>(allocated));
    cursor += n;
    return *this;
}

unsigned char FSKBuffer::at(unsigned i) const {
    if (!storage || i >= allocated)
        KTHROW("Maximum absolute offset exceeded");
    return storage[i];
}

unsigned char FSKBuffer::operator*() const {
    if (!storage)
        KTHROW("Buffer empty (NULL)");
    return storage[cursor];
}

FSKBuffer& FSKBuffer::operator++() {
    if (stored + 1 >= allocated)
        KTHROW("Maximum buffer size of %d exceeded", static_cast<int>(allocated));
    ++cursor;
    return *this;
}

void FSKBuffer::setCount(uint16_t n) {
    if (n > allocated)
        KTHROW("Maximum buffer size of %d exceeded (%d)", static_cast<int>(allocated),
               static_cast<int>(n));
    stored = n;
    cursor = n;
}

unsigned char FSKBuffer::getCheckSum() const {
    unsigned char sum = 0;
    for (size_t i = 0; storage && i < cursor; ++i)
        sum = static_cast<unsigned char>(sum + storage[i]);
    return static_cast<unsigned char>(-sum);
}
