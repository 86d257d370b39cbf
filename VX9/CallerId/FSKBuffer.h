#pragma once
// The bytes of one FSK caller-ID message, bounds-checked on every access: a
// received message that the decoder parses, or a message the generator
// builds. Every refusal raises rozozi::KException with its reason.

#include <cstdint>
#include <memory>

#include "ROzozi/kstring.h"

class FSKBuffer {
public:
    FSKBuffer() = default;
    explicit FSKBuffer(uint16_t n) { resize(n); }
    FSKBuffer(const FSKBuffer&) = delete;
    // Fresh empty storage of the other's capacity; the bytes are not copied.
    FSKBuffer& operator=(const FSKBuffer& other);

    // Grows the storage to n bytes (contents dropped), then empties it.
    void resize(uint16_t n);
    // Frees the storage.
    void flush();
    void assign(const unsigned char* bytes, uint16_t n);

    FSKBuffer& operator<<(unsigned char byte);
    FSKBuffer& operator<<(const rozozi::kstring& text);
    // The byte i places after the cursor, within the bytes stored.
    unsigned char operator[](unsigned i) const;
    // Moves the cursor on by n, at most to the end of the bytes stored.
    FSKBuffer& operator+=(unsigned n);
    // The byte i places after the start.
    unsigned char at(unsigned i) const;
    // The byte at the cursor.
    unsigned char operator*() const;
    FSKBuffer& operator++();
    // Count n, cursor after them.
    void setCount(uint16_t n);
    // The cursor back to the start; the bytes stay.
    void rewind() { cursor = 0; }
    // The two's complement of the 8-bit sum of the bytes before the cursor.
    unsigned char getCheckSum() const;

    const unsigned char* data() const { return storage.get(); }
    uint16_t count() const { return stored; }
    uint16_t capacity() const { return allocated; }
    // The cursor's offset from the start.
    unsigned position() const { return static_cast<unsigned>(cursor); }

private:
    std::unique_ptr<unsigned char[]> storage;
    // Offset of the cursor; meaningful only with storage.
    size_t cursor = 0;
    uint16_t allocated = 0;
    uint16_t stored = 0;
};
