/*
 * Converts between bytes and printable characters that carry six bits each. The Step methods
 * handle one full group, while CodeToUU and DecodeFromUU cut the data into groups. A short last
 * group is marked by its length alone: one byte travels as two characters, two bytes as three.
 */
#include "VX9/KUUEncDec.h"

#include <algorithm>

void KUUEncDec::StepCodeToUU(const unsigned char* b, unsigned char* c) {
    // The bytes 0x43 0x61 0x74 split into 16, 54, 5 and 52, which gives "0V%T".
    c[0] = static_cast<unsigned char>((b[0] >> 2) + 0x20);
    c[1] = static_cast<unsigned char>((((b[0] << 4) & 0x3F) | (b[1] >> 4)) + 0x20);
    c[2] = static_cast<unsigned char>((((b[1] << 2) & 0x3F) | (b[2] >> 6)) + 0x20);
    c[3] = static_cast<unsigned char>((b[2] & 0x3F) + 0x20);
}

void KUUEncDec::StepDecodeFromUU(const unsigned char* c, unsigned char* b) {
    // Characters are not checked. The casts and masks drop bits above the sixth, so 0x60 decodes
    // like a blank.
    auto v = [c](int i) { return static_cast<unsigned char>(c[i] - 0x20); };
    b[0] = static_cast<unsigned char>((v(0) << 2) | ((v(1) >> 4) & 0x03));
    b[1] = static_cast<unsigned char>((v(1) << 4) | ((v(2) >> 2) & 0x0F));
    b[2] = static_cast<unsigned char>((v(2) << 6) | (v(3) & 0x3F));
}

void KUUEncDec::CodeToUU(const unsigned char* bytes, int count, std::string* text) {
    text->clear();
    if (count <= 0) return;
    unsigned char group[4];
    int i = 0;
    for (; i + 3 <= count; i += 3) {
        StepCodeToUU(bytes + i, group);
        text->append(reinterpret_cast<char*>(group), 4);
    }
    int tail = count - i;
    if (tail > 0) {
        // Zeros fill the group, but only the characters that hold bits of real bytes are appended.
        unsigned char last[3] = {0, 0, 0};
        std::copy(bytes + i, bytes + count, last);
        StepCodeToUU(last, group);
        text->append(reinterpret_cast<char*>(group), tail + 1);
    }
}

int KUUEncDec::DecodeFromUU(const std::string* text, unsigned char* out, size_t capacity) {
    const auto* c = reinterpret_cast<const unsigned char*>(text->data());
    const size_t m = text->size();
    size_t written = 0;
    unsigned char bytes[3];
    for (size_t i = 0; i < m && written < capacity; i += 4) {
        size_t chars = std::min<size_t>(4, m - i);
        if (chars == 1) break;  // a lone character carries no whole byte
        unsigned char group[4] = {0x20, 0x20, 0x20, 0x20};
        std::copy(c + i, c + i + chars, group);
        StepDecodeFromUU(group, bytes);
        // Six characters give 3 bytes and then 1, four in all, unless capacity cuts the group
        // short.
        size_t n = std::min(chars - 1, capacity - written);
        std::copy(bytes, bytes + n, out + written);
        written += n;
    }
    return static_cast<int>(written);
}
