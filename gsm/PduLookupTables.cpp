#include "gsm/PduLookupTables.h"

namespace PDU {

const char lookup_HEX[17] = "0123456789ABCDEF";

namespace {

constexpr uint8_t kUnknown = 0x3F;  // "?"

// TS 23.038 6.2.1 default alphabet, as ISO-8859-1 bytes; 0 marks the Greek
// capitals that ISO-8859-1 lacks.
constexpr std::array<uint8_t, 128> kDefaultAlphabet = {
    0x40, 0xA3, 0x24, 0xA5, 0xE8, 0xE9, 0xF9, 0xEC, 0xF2, 0xC7, 0x0A, 0xD8, 0xF8, 0x0D, 0xC5, 0xE5,
    0x00, 0x5F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1B, 0xC6, 0xE6, 0xDF, 0xC9,
    0x20, 0x21, 0x22, 0x23, 0xA4, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0xA1, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0xC4, 0xD6, 0xD1, 0xDC, 0xA7,
    0xBF, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0xE4, 0xF6, 0xF1, 0xFC, 0xE0,
};

struct ExtensionRow {
    uint8_t code;
    uint8_t latin1;
};

// TS 23.038 6.2.1.1 extension table, the characters that ISO-8859-1 has.
constexpr ExtensionRow kExtension[] = {
    {0x0A, 0x0C}, {0x14, '^'}, {0x28, '{'}, {0x29, '}'}, {0x2F, '\\'},
    {0x3C, '['},  {0x3D, '~'}, {0x3E, ']'}, {0x40, '|'},
};

struct Approximation {
    uint8_t code;  // GSM code
    const char* latin1;
};

// ISO-8859-1 bytes without a GSM character, sent as the nearest one; the
// bytes 0x80-0x9F are read as their Windows-1252 characters.
constexpr Approximation kApproximations[] = {
    {0x07, "\xED"},
    {0x09, "\xE7"},
    {0x1F, "\xC8\xCA\xCB"},
    {0x20, "\xA0"},
    {0x21, "\xA6"},
    {0x22, "\x84\x93\x94\xA8"},
    {0x27, "\x60\x82\x8B\x91\x92\x98\x9B\xB4"},
    {0x2A, "\x95\xD7"},
    {0x2D, "\x96\x97\xAD"},
    {0x2F, "\xF7"},
    {0x31, "\xB9"},
    {0x32, "\xB2"},
    {0x33, "\xB3"},
    {0x3C, "\xAB"},
    {0x3E, "\xBB"},
    {0x41, "\xC0\xC1\xC2\xC3"},
    {0x44, "\xD0"},
    {0x49, "\xCC\xCD\xCE\xCF"},
    {0x4F, "\x8C\xD2\xD3\xD4\xD5"},  // 0x8C: the capital ligature OE
    {0x53, "\x8A"},
    {0x55, "\xD9\xDA\xDB"},
    {0x59, "\x9F\xDD"},
    {0x61, "\xE1\xE2\xE3"},
    {0x63, "\xA2"},
    {0x65, "\xEA\xEB"},
    {0x66, "\x83"},
    {0x69, "\xEE\xEF"},
    {0x6F, "\x9C\xF3\xF4\xF5"},
    {0x73, "\x9A"},
    {0x75, "\xB5\xFA\xFB"},
    {0x79, "\xFD\xFF"},
};

constexpr std::array<int32_t, 256> BuildLatin1ToGsm() {
    std::array<int32_t, 256> table{};
    for (int32_t& entry : table)
        entry = kUnknown;
    for (int code = 0; code < 128; ++code) {
        uint8_t latin1 = kDefaultAlphabet[code];
        if (code == kGsmEscape || (latin1 == 0 && code != 0))
            continue;
        table[latin1] = code;
    }
    for (const ExtensionRow& row : kExtension)
        table[row.latin1] = kGsmExtension + row.code;
    for (const Approximation& row : kApproximations) {
        for (const char* c = row.latin1; *c; ++c)
            table[static_cast<uint8_t>(*c)] = -row.code;
    }
    return table;
}

constexpr std::array<int32_t, 128> BuildGsmToLatin1() {
    std::array<int32_t, 128> table{};
    for (int code = 0; code < 128; ++code) {
        uint8_t latin1 = kDefaultAlphabet[code];
        table[code] = (latin1 == 0 && code != 0) ? kUnknown : latin1;
    }
    return table;
}

}  // namespace

const std::array<int32_t, 256> lookup_ascii8to7 = BuildLatin1ToGsm();
const std::array<int32_t, 128> lookup_ascii7to8 = BuildGsmToLatin1();

char GsmExtensionToLatin1(uint8_t code) {
    for (const ExtensionRow& row : kExtension) {
        if (row.code == code)
            return static_cast<char>(row.latin1);
    }
    return static_cast<char>(kUnknown);
}

int ToBinary(char digit) {
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    return 0;
}

}  // namespace PDU
