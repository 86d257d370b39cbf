/*
 * Tests the conversion classes one by one: GSM0338Encoder maps text to septets and packs them,
 * GSM0338Decoder reverses that, HexDecoder and UCS2Decoder read hexadecimal input, and Charset
 * converts between named codings. The table-driven cases fix the mapping in each direction, and a
 * loop over the Latin-1 codes checks that both directions agree. The remaining tests cover text
 * lengths, the exceptions of Charset and its independence from the process locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "gsm/Charset.h"
#include "gsm/GSM0338Decoder.h"
#include "gsm/GSM0338Encoder.h"
#include "gsm/HexDecoder.h"
#include "gsm/PduLookupTables.h"
#include "gsm/UCS2Decoder.h"

using namespace PDU;

namespace {

// Text is handed to the encoder with a closing NUL, which is not counted as a character: "Hello"
// gives 5 septets.
std::vector<char> WithNul(const std::string& text) {
    std::vector<char> data(text.begin(), text.end());
    data.push_back('\0');
    return data;
}

// Comparing bytes as hex digits keeps failure messages readable when the values are not printable.
std::string Hex(const std::vector<uint8_t>& bytes) {
    return Charset::EncodeNUMtoHEX(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<int>(bytes.size()));
}

std::string Latin1(const std::vector<char>& chars) {
    return std::string(chars.begin(), chars.end());
}

struct PackCase {
    std::string text;
    std::string packed;
    int septets;
};

class GsmPacking : public ::testing::TestWithParam<PackCase> {};
void PrintTo(const PackCase& c, std::ostream* os) {
    *os << c.packed;
}

TEST_P(GsmPacking, PacksSevenBitsPerCharacter) {
    const PackCase& c = GetParam();
    GSM0338Encoder encoder("iso8859-1", WithNul(c.text));
    EXPECT_EQ(encoder.HexEncoded(), c.packed);
    EXPECT_EQ(encoder.Count(), c.septets);
}

// Seven and eight "@" pack to the same seven zero octets, since 49 and 56 bits both need seven;
// Count is what tells them apart. "{" becomes septets 1B 28, packed as 1B and 28 shifted right by
// one, 14.
INSTANTIATE_TEST_SUITE_P(Texts, GsmPacking,
                         ::testing::Values(PackCase{"Hello", "C8329BFD06", 5},
                                           PackCase{"@@@@@@@", "00000000000000", 7},
                                           PackCase{"@@@@@@@@", "00000000000000", 8},
                                           PackCase{"{", "1B14", 2}, PackCase{"", "", 0},
                                           PackCase{"hellohello", "E8329BFD4697D9EC37", 10}));

struct SeptetCase {
    std::string latin1;
    std::vector<uint8_t> septets;
};

class Latin1ToGsm : public ::testing::TestWithParam<SeptetCase> {};
void PrintTo(const SeptetCase& c, std::ostream* os) {
    *os << Hex(std::vector<uint8_t>(c.latin1.begin(), c.latin1.end()));
}

TEST_P(Latin1ToGsm, MapsByTheAlphabetTable) {
    const SeptetCase& c = GetParam();
    EXPECT_EQ(Hex(GSM0338Encoder::ConvertISO88591toGSM(c.latin1.data(), c.latin1.size())),
              Hex(c.septets))
        << Hex(std::vector<uint8_t>(c.latin1.begin(), c.latin1.end()));
}

// Characters of the extension table, such as "{" or "[", give two septets, the first being the
// escape 0x1B. What has neither a code nor an approximation becomes 0x3F, "?".
INSTANTIATE_TEST_SUITE_P(
    Characters, Latin1ToGsm,
    ::testing::Values(
        SeptetCase{"@$\xA4\xA7\xBF\n\r", {0x00, 0x02, 0x24, 0x5F, 0x60, 0x0A, 0x0D}},
        SeptetCase{"\xA3\xA5\xE8\xE0\xFC\xC9\xDF_",
                   {0x01, 0x03, 0x04, 0x7F, 0x7E, 0x1F, 0x1E, 0x11}},
        SeptetCase{"\f^{}\\", {0x1B, 0x0A, 0x1B, 0x14, 0x1B, 0x28, 0x1B, 0x29, 0x1B, 0x2F}},
        SeptetCase{"[~]|", {0x1B, 0x3C, 0x1B, 0x3D, 0x1B, 0x3E, 0x1B, 0x40}},
        // Approximations: ç as Ç, ã as a, curly quotes, Windows-1252 bytes.
        SeptetCase{"\xE7\xE3\xC3\x93\x92\x96\xB2\xF7",
                   {0x09, 0x61, 0x41, 0x22, 0x27, 0x2D, 0x32, 0x2F}},
        SeptetCase{"\x8C\x9C\xFF\xD7", {0x4F, 0x6F, 0x79, 0x2A}},
        // Nothing near in the alphabet.
        SeptetCase{"\xA9\x01\x7F\x80\x0B\xFE\xF0", {0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F}},
        SeptetCase{"ab\0cd", {0x61, 0x62}}));

struct UnpackCase {
    std::vector<uint8_t> septets;
    std::string latin1;
};

class GsmToLatin1 : public ::testing::TestWithParam<UnpackCase> {};
void PrintTo(const UnpackCase& c, std::ostream* os) {
    *os << Hex(c.septets);
}

TEST_P(GsmToLatin1, MapsAndJoinsEscapes) {
    const UnpackCase& c = GetParam();
    EXPECT_EQ(Latin1(GSM0338Decoder::ConvertGSMtoISO88591(c.septets)), c.latin1);
}

// An escape and its code join into one character. An escape with a code that Latin-1 lacks gives a
// single "?", as does an escape at the very end. The codes 10, 18 and 1A are Greek capitals and
// give one "?" each.
INSTANTIATE_TEST_SUITE_P(Septets, GsmToLatin1,
                         ::testing::Values(UnpackCase{{0x1B, 0x3C, 0x41}, "[A"},
                                           UnpackCase{{0x1B, 0x65}, "?"},
                                           UnpackCase{{0x10, 0x18, 0x1A}, "???"},
                                           UnpackCase{{0x41, 0x1B}, "A?"},
                                           UnpackCase{{0x1B, 0x0A, 0x1B, 0x40}, "\f|"},
                                           UnpackCase{{0x00, 0x7F, 0x5F, 0x24}, "@\xE0\xA7\xA4"}));

// Takes each exact table entry through all four steps: map, pack, unpack, map back. Counting the
// round trips guards against a table change that would make the loop skip characters unnoticed.
TEST(GsmAlphabet, EveryLatin1CharacterOfTheAlphabetComesBackUnchanged) {
    int roundTrips = 0;
    for (int b = 1; b < 256; ++b) {
        int32_t entry = lookup_ascii8to7[b];
        if (entry < 0 || b == '?')
            continue;  // approximations change the character
        if (entry == 0x3F)
            continue;  // no GSM character
        std::string latin1(1, static_cast<char>(b));
        auto septets = GSM0338Encoder::ConvertISO88591toGSM(latin1.data(), 1);
        auto packed = GSM0338Encoder::EncodeStream8to7bits(septets);
        // The exact septet count is passed on, so fill bits cannot add a character to the result.
        auto unpacked = GSM0338Decoder::DecodeStream7to8bits(packed, 0, septets.size());
        EXPECT_EQ(Latin1(GSM0338Decoder::ConvertGSMtoISO88591(unpacked)), latin1) << b;
        ++roundTrips;
    }
    // 128 codes less the ten Greek capitals, the escape and "?" (which
    // stands for unknown characters too), plus nine extension characters.
    EXPECT_EQ(roundTrips, 128 - 10 - 1 - 1 + 9);
}

// The decoder takes the hex text, its octets, the octets of the header and, if known, the septet
// count. Six header octets are 48 bits, so the text starts after 7 septets. Without the count the
// spare bits of the last octet come out as "@".
TEST(GsmDecoder, SkipsTheHeaderSeptetsAndStopsAtTheLength) {
    // "@@@@@@@Hi": seven fill septets stand for a six-octet header.
    GSM0338Encoder encoder("iso8859-1", WithNul("@@@@@@@Hi"));
    EXPECT_EQ(Latin1(GSM0338Decoder(encoder.HexEncoded(), 8, 6).Characters()), "Hi");
    // Seven characters fill seven octets, which hold eight septets: the last
    // one is fill bits, not a character.
    GSM0338Encoder seven("iso8859-1", WithNul("{abcde"));
    EXPECT_EQ(Latin1(GSM0338Decoder(seven.HexEncoded(), 7, 0).Characters()), "{abcde@");
    EXPECT_EQ(Latin1(GSM0338Decoder(seven.HexEncoded(), 7, 0, 7).Characters()), "{abcde");
}

// The results are compared as std::string, so a NUL left at the end would fail the test.
TEST(GsmDecoder, DecodesToTheTextCodingWithoutTheTerminator) {
    GSM0338Encoder encoder("iso8859-1", WithNul("\xE9t\xE9"));
    std::string utf8 = GSM0338Decoder(encoder.HexEncoded(), 3, 0).Decode("utf-8");
    EXPECT_EQ(utf8, "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(GSM0338Decoder(encoder.HexEncoded(), 3, 0).Decode("iso8859-1"), "\xE9t\xE9");
}

struct HexCase {
    std::string hex;
    int octets;
    std::vector<uint8_t> bytes;
};

class HexDigits : public ::testing::TestWithParam<HexCase> {};
void PrintTo(const HexCase& c, std::ostream* os) {
    *os << c.hex << "_" << c.octets;
}

// The second argument sets how many octets come out, whatever the length of the text.
TEST_P(HexDigits, DecodesCaseInsensitiveAndResetsOnBadDigits) {
    const HexCase& c = GetParam();
    EXPECT_EQ(Hex(HexDecoder(c.hex, c.octets).Octets()), Hex(c.bytes));
}

// A bad digit clears what its octet has gathered so far: "XF" keeps the later F and gives 0F,
// while "FX" loses it and gives 00. A lone "A" stays the low half, and octets without digits are
// zero.
INSTANTIATE_TEST_SUITE_P(Texts, HexDigits,
                         ::testing::Values(HexCase{"XF", 1, {0x0F}}, HexCase{"FX", 1, {0x00}},
                                           HexCase{"aBc9", 2, {0xAB, 0xC9}},
                                           HexCase{"A", 2, {0x0A, 0x00}},
                                           HexCase{"0102", 1, {0x01}}));

// The second argument counts octets with the header included: 10 octets less 6 leave the two
// characters of "Ok".
TEST(Ucs2Decoder, KeepsSurrogatePairsAndSkipsTheHeader) {
    EXPECT_EQ(UCS2Decoder("D83DDE000041", 6, 0).Decode("utf-8"),
              "\xF0\x9F\x98\x80"
              "A");
    EXPECT_EQ(UCS2Decoder("0500030A0201004F006B", 10, 6).Decode("utf-8"), "Ok");
    EXPECT_EQ(UCS2Decoder("00E9", 2, 0).Decode("iso8859-1"), "\xE9");
}

// The target coding comes first and the source second. With equal names the text is copied only as
// far as the NUL, so "c" is dropped.
TEST(Charset, EqualNamesCopyUpToTheNul) {
    Charset copy("utf-8", "utf-8", {'a', 'b', '\0', 'c'});
    EXPECT_EQ(Latin1(copy.ConvertedText()), "ab");
    EXPECT_EQ(copy.HexEncoded(), "6162");
}

// A real conversion does not stop at the NUL but turns it into 0000. Count is in bytes: three
// characters of two bytes give 6.
TEST(Charset, ConvertsEveryByteIncludingTheNul) {
    Charset converted("UTF-16BE", "iso8859-1", {'A', '\xE9', '\0'});
    EXPECT_EQ(converted.HexEncoded(), "004100E90000");
    EXPECT_EQ(converted.Count(), 6);
}

// Expects the action to throw an E with exactly this text. Exceptions of another type are not
// caught here and fail the calling test.
template <typename E>
void ExpectThrowText(const std::function<void()>& action, const std::string& text) {
    try {
        action();
        ADD_FAILURE() << "no exception, expected " << text;
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()), text);
    }
}

TEST(Charset, ReportsConversionFailures) {
    ExpectThrowText<std::runtime_error>([] { Charset("NO-SUCH-CODING", "utf-8", {'a'}); },
                                        "not supported from utf-8 to NO-SUCH-CODING//TRANSLIT");
    // C3 announces a second byte that "(" cannot be, so the sequence is wrong and
    // std::invalid_argument is thrown. In the next case the input ends after C3, an incomplete
    // sequence, which is reported as std::runtime_error.
    ExpectThrowText<std::invalid_argument>(
        [] {
            Charset("iso8859-1", "utf-8", {'\xC3', '('});
        },
        "invalid multibyte chars");
    ExpectThrowText<std::runtime_error>(
        [] {
            Charset("iso8859-1", "utf-8", {'a', '\xC3'});
        },
        "invalid multibyte chars(NOT SUPORTED)");
    // 300 characters in UTF-16 take 600 bytes, beyond the result buffer.
    ExpectThrowText<std::runtime_error>(
        [] { Charset("UTF-16BE", "iso8859-1", std::vector<char>(300, 'a')); }, "unknown error");
}

TEST(GsmEncoder, TransliteratesWhatLatin1LacksNeverToAnEscape) {
    // The euro sign exists in the GSM extension table but not in Latin-1.
    GSM0338Encoder euro("utf-8", WithNul("\xE2\x82\xAC"));
    // Three septets fill 21 bits and so take three octets; the octets and the septet count are
    // passed separately.
    GSM0338Decoder decoded(euro.HexEncoded(), static_cast<int>(euro.Packed().size()), 0,
                           euro.Count());
    EXPECT_EQ(Latin1(decoded.Characters()), "EUR");
}

TEST(GsmEncoder, ResultDoesNotDependOnTheProcessLocale) {
    // Under the "C" locale iconv would turn L-stroke into "?"; the
    // conversions pin their own locale.
    std::string before = setlocale(LC_ALL, nullptr);
    for (const char* name : {"C", "POSIX", "C.UTF-8"}) {
        // setlocale returns null for a locale that is not installed, and without this check the
        // loop would test the previous locale again.
        ASSERT_NE(setlocale(LC_ALL, name), nullptr) << name;
        Charset converted("iso8859-1", "utf-8", {'\xC5', '\x81', 'x'});
        EXPECT_EQ(Latin1(converted.ConvertedText()), "Lx") << name;
    }
    setlocale(LC_ALL, before.c_str());
}

}  // namespace
