/*
 * Encodes messages with PduCodec::Encode and checks both its results: the PDU strings it returns,
 * one per part, and the fields it writes back into the SmsSendInfo, such as length, total, index,
 * ref and scOctets. Short layouts are compared literally; otherwise ParseSubmit takes a PDU apart
 * so that a test can look at one field. The cases cover addresses, option bits, splitting, port
 * headers and refused input. Text that is refused gives an exception, while an unknown coding
 * gives an empty list.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "SmsTestSupport.h"
#include "gsm/PduCodec.h"

using PDU::PduCodec;
using smstest::ParseSubmit;
using smstest::SendInfo;
using smstest::Submit;

namespace {

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Octet by octet: 00 no service centre, 11 first octet, 00 message reference, the destination, 00
// protocol, 00 data coding, AA validity, 05 septets, the packed text. The character 0x1A, Ctrl-Z,
// closes the PDU.
TEST(PduEncode, SingleSevenBitMessageByteForByte) {
    std::string text = "Hello";
    SmsSendInfo info = SendInfo("5511987654321", text, 7);
    std::vector<std::string> pdus = PduCodec("iso8859-1", true).Encode(info);
    ASSERT_EQ(pdus.size(), 1u);
    EXPECT_EQ(pdus[0], "0011000D81551189674523F10000AA05C8329BFD06\x1A");
    EXPECT_EQ(info.scOctets, 0);
    // A message that fits one PDU has total and index 0, not 1.
    EXPECT_EQ(info.total, 0);
    EXPECT_EQ(info.index, 0);
    EXPECT_EQ(info.length, 5);
}

TEST(PduEncode, ServiceCentreComesFirstAndIsCounted) {
    std::string text = "Hi";
    SmsSendInfo info = SendInfo("5511987654321", text, 7);
    strcpy(info.sc, "5511");
    std::vector<std::string> pdus = PduCodec("iso8859-1", true).Encode(info);
    ASSERT_EQ(pdus.size(), 1u);
    EXPECT_EQ(pdus[0].substr(0, 12), "038155111100");
    // Counts the type octet 81 and two octets of digits, but not the length octet 03 itself.
    EXPECT_EQ(info.scOctets, 3);
}

// Shares its name with a type in another test source; the unnamed namespace keeps the two
// definitions apart when they are linked into one program.
struct AddressCase {
    std::string number;
    std::string field;  // digit count, type of address, semi-octets
};

class DestinationField : public ::testing::TestWithParam<AddressCase> {};
void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << c.number;
}

TEST_P(DestinationField, IsWrittenInSemiOctets) {
    std::string text = "x";
    SmsSendInfo info = SendInfo(GetParam().number, text, 7);
    auto pdus = PduCodec("iso8859-1", true).Encode(info);
    ASSERT_EQ(pdus.size(), 1u);
    EXPECT_EQ(ParseSubmit(pdus[0]).destination, GetParam().field);
}

// A leading "+" is not written as a digit but turns the type from 81 into 91. An odd number of
// digits is filled up with F, as in 21 FB for "12#". Twenty digits (0x14) is the longest number
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Numbers, DestinationField,
    ::testing::Values(AddressCase{"5511987654321", "0D81551189674523F1"},
                      AddressCase{"*123", "04811A32"}, AddressCase{"12#", "038121FB"},
                      AddressCase{"+5511987654321", "0D91551189674523F1"},
                      AddressCase{"12345678901234567890", "148121436587092143658709"}));

// The flag tells whether the number is tried as service centre or as destination.
class RefusedNumber : public ::testing::TestWithParam<std::pair<std::string, bool>> {};

TEST_P(RefusedNumber, IsRefusedNeverCut) {
    auto [number, asServiceCentre] = GetParam();
    std::string text = "x";
    // When the service centre is under test the destination is a valid number, so the exception
    // can come only from the service centre.
    SmsSendInfo info = SendInfo(asServiceCentre ? "5511" : number, text, 7);
    if (asServiceCentre)
        strcpy(info.sc, number.c_str());
    EXPECT_THROW(PduCodec("iso8859-1", true).Encode(info), std::invalid_argument) << number;
}

// Refused are 21 digits with or without "+", separators, letters, a "+" that is not in front, and
// a destination without digits. A shortened number could reach somebody else, so an exception is
// required instead of a cut.
INSTANTIATE_TEST_SUITE_P(Numbers, RefusedNumber,
                         ::testing::Values(std::pair{std::string("123456789012345678901"), false},
                                           std::pair{std::string("+123456789012345678901"), false},
                                           std::pair{std::string("55 11"), false},
                                           std::pair{std::string("12a4"), false},
                                           std::pair{std::string("1+2"), false},
                                           std::pair{std::string(""), false},
                                           std::pair{std::string("+"), false},
                                           std::pair{std::string("123456789012345678901"), true},
                                           std::pair{std::string("55-11"), true}));

// `first` and `dataCoding` are the octets expected in the PDU for the three options above them.
struct OptionCase {
    int coding;
    bool alert;
    bool confirm;
    int first;
    int dataCoding;
};

class SubmitOptions : public ::testing::TestWithParam<OptionCase> {};
void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << "coding" << c.coding << (c.alert ? "_alert" : "") << (c.confirm ? "_confirm" : "");
}

TEST_P(SubmitOptions, SetFirstOctetAndDataCoding) {
    const OptionCase& c = GetParam();
    std::string text = "ab";
    SmsSendInfo info = SendInfo("1234", text, c.coding);
    info.alert = c.alert;
    info.confirm = c.confirm;
    auto pdus = PduCodec("iso8859-1", true).Encode(info);
    ASSERT_EQ(pdus.size(), 1u);
    Submit s = ParseSubmit(pdus[0]);
    EXPECT_EQ(s.first, c.first);
    EXPECT_EQ(s.dataCoding, c.dataCoding);
    EXPECT_EQ(s.validity, "AA");
}

// `confirm` adds 0x20 to the first octet, 0x11 becoming 0x31. `alert` adds 0x10 to the data
// coding, so UCS-2 goes from 0x08 to 0x18. The codings 7, 8 and 16 give 0x00, 0x04 and 0x08.
INSTANTIATE_TEST_SUITE_P(Options, SubmitOptions,
                         ::testing::Values(OptionCase{7, false, false, 0x11, 0x00},
                                           OptionCase{7, true, false, 0x11, 0x10},
                                           OptionCase{16, true, false, 0x11, 0x18},
                                           OptionCase{8, false, true, 0x31, 0x04},
                                           OptionCase{16, false, true, 0x31, 0x08}));

// One septet more than a single message holds forces two parts, and with them the header flag:
// 0x31 + 0x40 = 0x71.
TEST(PduEncode, StatusReportRequestWithHeaderGives71) {
    std::string text(161, 'a');
    SmsSendInfo info = SendInfo("1234", text, 7);
    info.confirm = true;
    auto pdus = PduCodec("iso8859-1", true).Encode(info);
    ASSERT_EQ(pdus.size(), 2u);
    EXPECT_EQ(ParseSubmit(pdus[0]).first, 0x71);
}

struct SplitCase {
    // Becomes the end of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    int coding;
    std::string textCoding;
    std::string text;
    std::vector<std::string> parts;  // the text of each part, in the text coding
    // Header included: in septets for 7-bit text, the six octets counting as 7, and in octets
    // otherwise.
    std::vector<int> lengths;        // user-data length of each part
};

class Splitting : public ::testing::TestWithParam<SplitCase> {};
void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

// The same loop serves single and split messages; a single one must have no header and leaves the
// loop body early.
TEST_P(Splitting, PartsCarryTheirTextAndConcatenationHeader) {
    const SplitCase& c = GetParam();
    SmsSendInfo info = SendInfo("1234", c.text, c.coding, c.textCoding);
    auto pdus = PduCodec(c.textCoding, true).Encode(info);
    ASSERT_EQ(pdus.size(), c.parts.size());
    bool concatenated = c.parts.size() > 1;
    EXPECT_EQ(info.total, concatenated ? int(c.parts.size()) : 0);
    // Encode leaves index at the first part, even though it has already returned all the parts.
    EXPECT_EQ(info.index, concatenated ? 1 : 0);
    if (concatenated) {
        EXPECT_GE(info.ref, 1);
        // The header has one octet for the reference, so 256 is sent as 00; the mask further down
        // follows that.
        EXPECT_LE(info.ref, 256);
    }
    for (size_t i = 0; i < pdus.size(); ++i) {
        Submit s = ParseSubmit(pdus[i]);
        EXPECT_EQ(s.userDataLength, c.lengths[i]) << "part " << i;
        std::string text = s.Text(c.textCoding == "iso8859-1" ? "iso8859-1" : "utf-8");
        // Hex input travels as octets, so the decoded part is turned back into digits before it is
        // compared.
        if (c.textCoding == "hex")
            text = PduCodec::EncodeNUMtoHEX(text.data(), int(text.size()));
        EXPECT_EQ(text, c.parts[i]) << "part " << i;
        if (!concatenated) {
            EXPECT_EQ(s.headerOctets, 0);
            continue;
        }
        char header[32];
        // 05 octets follow, element 00 has 03 octets: the reference, the number of parts and the
        // part number, which starts at 1.
        snprintf(header, sizeof header, "050003%02X%02X%02X", info.ref & 0xFF, int(c.parts.size()),
                 int(i + 1));
        EXPECT_EQ(s.Header(), header) << "part " << i;
        EXPECT_EQ(s.first & 0x40, 0x40);
    }
}

// A brace takes two septets, an escape and a code, so these 200 characters need 304 + 48 = 352
// septets.
const std::string kBraces(152, '{');
const std::string kLetters(48, 'z');

// Behind a concatenation header a 7-bit part takes at most 152 septets here (7 + 152 = 0x9F), an
// 8-bit part 134 octets and a UCS-2 part 67 units, both making 140 octets with the header. Parts
// are not always filled: ElevenExtended is cut before its first bracket, and the second part of
// AllBraces ends at 96 septets. The lists therefore fix where the text is cut, not just the upper
// limit.
INSTANTIATE_TEST_SUITE_P(
    Texts, Splitting,
    ::testing::Values(
        SplitCase{
            "Seven160", 7, "iso8859-1", std::string(160, 'a'), {std::string(160, 'a')}, {0xA0}},
        SplitCase{"Seven161",
                  7,
                  "iso8859-1",
                  std::string(161, 'a'),
                  {std::string(152, 'a'), std::string(9, 'a')},
                  {0x9F, 0x10}},
        SplitCase{"SixExtended",
                  7,
                  "iso8859-1",
                  std::string(144, 'a') + std::string(6, '['),
                  {std::string(144, 'a') + std::string(6, '[')},
                  {156}},
        SplitCase{"ElevenExtended",
                  7,
                  "iso8859-1",
                  std::string(139, 'a') + std::string(11, ']'),
                  {std::string(139, 'a'), std::string(11, ']')},
                  {7 + 139, 7 + 22}},
        SplitCase{"AllBraces",
                  7,
                  "iso8859-1",
                  kBraces + kLetters,
                  {std::string(76, '{'), std::string(48, '{'), std::string(28, '{') + kLetters},
                  {7 + 152, 7 + 96, 7 + 104}},
        SplitCase{"Hex280", 8, "hex", Repeat("A5", 140), {Repeat("A5", 140)}, {0x8C}},
        SplitCase{"Hex282",
                  8,
                  "hex",
                  Repeat("A5", 141),
                  {Repeat("A5", 134), Repeat("A5", 7)},
                  {0x8C, 6 + 7}},
        SplitCase{"Ucs70", 16, "iso8859-1", std::string(70, 'u'), {std::string(70, 'u')}, {0x8C}},
        SplitCase{"Ucs71",
                  16,
                  "iso8859-1",
                  std::string(71, 'u'),
                  {std::string(67, 'u'), std::string(4, 'u')},
                  {0x8C, 6 + 8}},
        // An emoji takes a surrogate pair, two of the 70 units, and the pair
        // is never split between two parts.
        SplitCase{"UcsEmojiFits",
                  16,
                  "utf-8",
                  std::string(68, 'u') + "\xF0\x9F\x98\x80",
                  {std::string(68, 'u') + "\xF0\x9F\x98\x80"},
                  {140}},
        SplitCase{"UcsEmojiAtCut",
                  16,
                  "utf-8",
                  std::string(66, 'u') + "\xF0\x9F\x98\x80"
                                         "vvvvv",
                  {std::string(66, 'u'),
                   "\xF0\x9F\x98\x80"
                   "vvvvv"},
                  {6 + 132, 6 + 14}},
        // Transliteration makes three septets of the euro sign: the count
        // follows the converted text.
        SplitCase{"UtfEuroGrows",
                  7,
                  "utf-8",
                  std::string(158, 'e') + "\xE2\x82\xAC",
                  {std::string(152, 'e'), "eeeeeeEUR"},
                  {0x9F, 0x10}},
        // 8-bit data never cuts a UTF-8 character in two.
        SplitCase{"EightBitUtf8",
                  8,
                  "utf-8",
                  std::string(133, 'o') + "\xC3\xA9" + std::string(10, 'p'),
                  {std::string(133, 'o'), "\xC3\xA9" + std::string(10, 'p')},
                  {6 + 133, 6 + 12}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

// The brace counts twice in 7-bit coding because of its escape, and e-acute counts once although
// it is two bytes in UTF-8.
TEST(PduEncode, LengthCountsSeptetsForSevenBitAndCharactersForUtf8) {
    std::string text = "h\xC3\xA9{";  // 3 characters, 4 septets
    SmsSendInfo seven = SendInfo("1", text, 7, "utf-8");
    PduCodec("utf-8", true).Encode(seven);
    EXPECT_EQ(seven.length, 4);
    SmsSendInfo ucs = SendInfo("1", text, 16, "utf-8");
    auto pdus = PduCodec("utf-8", true).Encode(ucs);
    EXPECT_EQ(ucs.length, 3);
    ASSERT_EQ(pdus.size(), 1u);
    EXPECT_EQ(ParseSubmit(pdus[0]).userData, "006800E9007B");
}

TEST(PduEncode, EmojiTravelsAsSurrogatePair) {
    std::string text = "a\xF0\x9F\x98\x80";
    SmsSendInfo info = SendInfo("1", text, 16, "utf-8");
    auto pdus = PduCodec("utf-8", true).Encode(info);
    ASSERT_EQ(pdus.size(), 1u);
    Submit s = ParseSubmit(pdus[0]);
    EXPECT_EQ(s.userData, "0061D83DDE00");
    // The length counts octets, three units of two, although the text has two characters.
    EXPECT_EQ(s.userDataLength, 6);
}

TEST(PduEncode, InvalidUtf8IsRefused) {
    // In turn: a lead byte without its continuation, a sequence cut off at the end, a continuation
    // byte on its own, and a five-byte form that UTF-8 does not have.
    for (std::string text : {"ab\xC3(", "ab\xE2\x82", "\x80x", "\xF8\x88\x80\x80\x80"}) {
        SmsSendInfo info = SendInfo("1", text, 16, "utf-8");
        // Caught by hand so that the message can be compared; any other exception type escapes and
        // fails the test.
        try {
            PduCodec("utf-8", true).Encode(info);
            ADD_FAILURE() << "accepted invalid UTF-8";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "invalid UTF-8 text");
        }
        // -1 tells the caller that the text could not be counted.
        EXPECT_EQ(info.length, -1);
    }
}

// The port element is 05 with 04 octets: destination port 5000 = 0x1388, then source port 0. The
// flag for a header makes the first octet 0x11 + 0x40 = 0x51.
TEST(PduEncode, PortAddsItsHeader) {
    std::string text = "Hi";
    for (int coding : {7, 8, 16}) {
        SmsSendInfo info = SendInfo("1234", text, coding);
        info.port = 5000;
        auto pdus = PduCodec("iso8859-1", true).Encode(info);
        ASSERT_EQ(pdus.size(), 1u);
        Submit s = ParseSubmit(pdus[0]);
        EXPECT_EQ(s.first, 0x51);
        EXPECT_EQ(s.Header(), "06050413880000");
        // The header is 7 octets, 56 bits, which is exactly 8 septets with no fill bits. "Hi" then
        // takes 2 septets, 2 octets or 4 octets.
        int expectedLength = coding == 7 ? 8 + 2 : coding == 8 ? 7 + 2 : 7 + 4;
        EXPECT_EQ(s.userDataLength, expectedLength) << coding;
        EXPECT_EQ(s.Text(), "Hi") << coding;
    }
}

// Both elements stand behind one length octet, 0B, with the port first. The header's 12 octets
// take 14 septets and leave 146 of the 160, so 300 characters need three parts.
TEST(PduEncode, PortWithLongTextSharesOneHeaderWithConcatenation) {
    std::string text(300, 'p');
    SmsSendInfo info = SendInfo("1234", text, 7);
    info.port = 0x1234;
    auto pdus = PduCodec("iso8859-1", true).Encode(info);
    ASSERT_EQ(pdus.size(), 3u);
    std::string joined;
    for (size_t i = 0; i < pdus.size(); ++i) {
        Submit s = ParseSubmit(pdus[i]);
        char header[40];
        snprintf(header, sizeof header, "0B0504123400000003%02X03%02X", info.ref & 0xFF,
                 int(i + 1));
        EXPECT_EQ(s.Header(), header);
        // Together with the joined text this shows that no part is too long and that no character
        // is lost or doubled at a cut.
        EXPECT_LE(s.userDataLength, 160);
        joined += s.Text();
    }
    EXPECT_EQ(joined, text);
}

TEST(PduEncode, PortAtTheSingleLimitSplits) {
    // 153 septets fit one message alone, not with the 8 septets of a port.
    std::string text(153, 'q');
    SmsSendInfo info = SendInfo("1234", text, 7);
    EXPECT_EQ(PduCodec("iso8859-1", true).Encode(info).size(), 1u);
    info.port = 80;
    auto pdus = PduCodec("iso8859-1", true).Encode(info);
    ASSERT_EQ(pdus.size(), 2u);
    // With the port 153 + 8 = 161 septets are one too many. Once split, the joint header takes 14
    // septets and the first part is filled to 160.
    EXPECT_EQ(ParseSubmit(pdus[0]).userDataLength, 14 + 146);
}

// With the text coding "pdu" the text already is the PDU: the empty number is not refused, coding
// is set to 0, and only the closing 0x1A is added.
TEST(PduEncode, PduTextGoesOutAsItStands) {
    std::string text = "0011000481214300";
    SmsSendInfo info = SendInfo("", text, 7, "pdu");
    auto pdus = PduCodec("pdu", true).Encode(info);
    ASSERT_EQ(pdus.size(), 1u);
    EXPECT_EQ(pdus[0], text + "\x1A");
    EXPECT_EQ(info.coding, 0);
}

// No exception here, so a caller has to check for an empty list.
TEST(PduEncode, UnknownCodingGivesNoPdu) {
    std::string text = "x";
    SmsSendInfo info = SendInfo("1", text, 5);
    EXPECT_TRUE(PduCodec("iso8859-1", true).Encode(info).empty());
}

TEST(PduEncode, HexDataMustBeOctets) {
    // An odd number of digits, a letter that is no hex digit, and a space within an even number of
    // characters.
    for (std::string text : {"ABC", "0G", "12 4"}) {
        SmsSendInfo info = SendInfo("1", text, 8, "hex");
        EXPECT_THROW(PduCodec("hex", true).Encode(info), std::invalid_argument) << text;
    }
}

TEST(PduEncode, UnknownTextCodingThrowsTheConverterError) {
    std::string text = "x";
    SmsSendInfo info = SendInfo("1", text, 16, "no-such-coding");
    // std::runtime_error is not a base of std::invalid_argument, so this failure can be told apart
    // from refused text.
    EXPECT_THROW(PduCodec("no-such-coding", true).Encode(info), std::runtime_error);
}

}  // namespace
