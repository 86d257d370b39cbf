#pragma once
// The 7-bit sequence number of level 2: arithmetic modulo 128, kept in the
// low seven bits of one byte (the eighth bit is never changed by an
// assignment).

#include <cstdint>

class uint7 {
public:
    constexpr uint7() = default;
    constexpr uint7(int value) : bits(static_cast<uint8_t>(value & 0x7F)) {}  // NOLINT: implicit
    constexpr uint7& operator=(int value) {
        bits = static_cast<uint8_t>((bits & 0x80) | (value & 0x7F));
        return *this;
    }
    constexpr uint7& operator=(const uint7& other) { return *this = int(other.value()); }
    constexpr uint7(const uint7& other) = default;

    constexpr uint8_t value() const { return bits & 0x7F; }
    constexpr operator int() const { return value(); }  // NOLINT: plain number comparisons

    constexpr uint7 operator+(int n) const { return uint7(value() + n); }
    constexpr uint7 operator-(int n) const { return uint7(value() - n + 128 * 2); }
    constexpr uint7 operator+(uint7 n) const { return *this + int(n.value()); }
    constexpr uint7 operator-(uint7 n) const { return *this - int(n.value()); }
    constexpr bool operator==(uint7 other) const { return value() == other.value(); }
    constexpr bool operator!=(uint7 other) const { return !(*this == other); }
    constexpr bool operator==(int other) const { return value() == (other & 0x7F); }
    constexpr bool operator!=(int other) const { return !(*this == other); }

private:
    uint8_t bits = 0;
};
