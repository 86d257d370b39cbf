#pragma once
// The GSM 7-bit default alphabet of 3GPP TS 23.038 against ISO-8859-1, and the
// hexadecimal digits of PDU texts.

#include <array>
#include <cstdint>

namespace PDU {

extern const char lookup_HEX[17];

// Indexed by an ISO-8859-1 byte: a GSM code (0..127); 256 + code for a
// character of the extension table (sent after the escape 0x1B); minus the
// code for an approximation.
extern const std::array<int32_t, 256> lookup_ascii8to7;

// Indexed by a GSM 7-bit code: its ISO-8859-1 byte ("?" for the Greek
// capitals, 0x1B for the escape itself).
extern const std::array<int32_t, 128> lookup_ascii7to8;

constexpr int32_t kGsmEscape = 0x1B;
constexpr int32_t kGsmExtension = 256;

// The ISO-8859-1 byte of a character of the extension table, "?" for the
// codes that ISO-8859-1 cannot show (the euro sign among them).
char GsmExtensionToLatin1(uint8_t code);

// True when the ISO-8859-1 byte needs the escape (two septets).
inline bool IsGsmExtended(uint8_t latin1) {
    return lookup_ascii8to7[latin1] >= kGsmExtension;
}

// A nibble as an upper-case hexadecimal digit.
inline char ToHex(unsigned nibble) {
    return lookup_HEX[nibble & 0x0F];
}

// A hexadecimal digit (either case) as its value; any other character is 0.
int ToBinary(char digit);

}  // namespace PDU
