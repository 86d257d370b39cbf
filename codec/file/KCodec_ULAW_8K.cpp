/*
 * Converts between the caller's A-law bytes and the mu-law bytes of a wave file. Two 256-entry
 * tables, built at start-up from the 128-entry magnitude tables, turn each conversion into one
 * lookup. Encoding uses the A-law to mu-law table and decoding the reverse one; the file methods
 * go through the scratch buffer, which must hold len bytes.
 */
#include "codec/file/KCodec_ULAW_8K.h"

#include "codec/file/KCodec_ALAW_8K.h"

namespace {

// G.711 conversions of the 7-bit magnitudes, mu-law to A-law (codes from 1).
constexpr uint8_t kULawToALaw[128] = {
    1,   1,   2,   2,   3,   3,   4,   4,   5,   5,   6,   6,   7,   7,   8,   8,   9,   10,  11,
    12,  13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  27,  29,  31,  33,  34,
    35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  46,  48,  49,  50,  51,  52,  53,  54,  55,
    56,  57,  58,  59,  60,  61,  62,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,
    76,  77,  78,  79,  80,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,
    96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114,
    115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128};

// A-law to mu-law.
constexpr uint8_t kALawToULaw[128] = {
    1,   3,   5,   7,   9,   11,  13,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,
    27,  28,  29,  30,  31,  32,  32,  33,  33,  34,  34,  35,  35,  36,  37,  38,  39,  40,  41,
    42,  43,  44,  45,  46,  47,  48,  48,  49,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,
    59,  60,  61,  62,  63,  64,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,
    77,  78,  79,  80,  80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,
    95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113,
    114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127};

// The top bit is the sign and picks the branch. The XOR on the index clears that bit and undoes
// A-law's bit inversion, leaving 0 to 127; the outer XOR puts the sign back in mu-law form. For a
// = 0xD5 the index is 0, the entry 1 and the result 0xFF ^ 1 = 0xFE; for a = 0x55 it is 0x7E.
std::array<uint8_t, 256> BuildALawToULaw() {
    std::array<uint8_t, 256> table{};
    for (int a = 0; a < 256; ++a) {
        table[a] = (a & 0x80) ? static_cast<uint8_t>(0xFF ^ kALawToULaw[a ^ 0xD5])
                              : static_cast<uint8_t>(0x7F ^ kALawToULaw[a ^ 0x55]);
    }
    return table;
}

// Entries count from 1, hence the subtraction before the A-law inversion is applied. Both 0xFF and
// 0xFE (indexes 0 and 1, entry 1) become 0xD5, so the conversion loses detail: 0xFF comes back
// from a round trip as 0xFE.
std::array<uint8_t, 256> BuildULawToALaw() {
    std::array<uint8_t, 256> table{};
    for (int u = 0; u < 256; ++u) {
        table[u] = (u & 0x80) ? static_cast<uint8_t>(0xD5 ^ (kULawToALaw[0xFF ^ u] - 1))
                              : static_cast<uint8_t>(0x55 ^ (kULawToALaw[0x7F ^ u] - 1));
    }
    return table;
}

void Map(const std::array<uint8_t, 256>& table, const unsigned char* src, unsigned char* dst,
         unsigned len) {
    // Each byte is read before its place is written, so src and dst may be the same buffer.
    for (unsigned i = 0; i < len; ++i)
        dst[i] = table[src[i]];
}

}  // namespace

// These are filled during static initialisation, so a static object of another source file must
// not rely on them in its constructor.
const std::array<uint8_t, 256> KCodec_ULAW_8K::aLaw_uLaw = BuildALawToULaw();
const std::array<uint8_t, 256> KCodec_ULAW_8K::uLaw_aLaw = BuildULawToALaw();

KCodec_ULAW_8K::KCodec_ULAW_8K()
    : KWaveFileCodec(8000, 1.0, {true, true, true, true}, LawTemplate(7)) {}

int KCodec_ULAW_8K::Encode(unsigned char* src, unsigned char* dst, unsigned len) {
    Map(aLaw_uLaw, src, dst, len);
    return static_cast<int>(len);
}

int KCodec_ULAW_8K::Decode(unsigned char* src, unsigned char* dst, unsigned len) {
    Map(uLaw_aLaw, src, dst, len);
    return static_cast<int>(len);
}

int KCodec_ULAW_8K::EncodeToFile(unsigned char* src, unsigned char* scratch, FILE* file,
                                 unsigned len) {
    if (file == nullptr || scratch == nullptr)
        return 0;
    // Converting into scratch leaves the caller's A-law bytes as they were.
    Map(aLaw_uLaw, src, scratch, len);
    return static_cast<int>(std::fwrite(scratch, 1, len, file));
}

int KCodec_ULAW_8K::DecodeFromFile(unsigned char* dst, unsigned char* scratch, FILE* file,
                                   unsigned len) {
    if (file == nullptr || scratch == nullptr)
        return 0;
    auto got = static_cast<unsigned>(std::fread(scratch, 1, len, file));
    // Only the bytes that arrived are converted; after a short read the rest of dst is untouched.
    Map(uLaw_aLaw, scratch, dst, got);
    return static_cast<int>(got);
}

bool KCodec_ULAW_8K::CheckFeatures(unsigned char* format, unsigned len) {
    return CheckByteFormat("mu-law", format, len);
}
