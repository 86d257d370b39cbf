// The BER codec of the QSIG transfer operations, byte for byte, and the
// components as an independent DER reader (openssl asn1parse) sees them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "KIsdn/Qsig/CTOperation.h"
#include "tests/support/KChildProcess.h"
#include "tests/support/KTestEnvironment.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Runs any element's encode and keeps just the octets it reports. Extra arguments go through to
// encode, which is how the primitives get their tag. The buffer has no bound check, so a test
// element must fit in 256 octets.
template <typename Element, typename... Args>
Bytes Encoded(const Element& element, Args... args) {
    uint8_t buffer[256] = {};
    const int n = element.encode(buffer, args...);
    return Bytes(buffer, buffer + n);
}

// Reads the log afresh on each call, so it has to be called after the decode whose line is looked
// for.
std::string IsdnLog() {
    auto& env = rozozi::test::KTestEnvironment::Get();
    return rozozi::test::KTestEnvironment::ReadFile(env.LogFile("isdn"));
}

// Sets the digits only; typeOfNumber stays at its default, which the encoded form of a party
// number does not carry.
PartyNumber Number(const char* digits) {
    PartyNumber number;
    number.number.Set(digits);
    return number;
}

// Invoke id 5 is fixed and the kind of the redirection number stays presentationAllowedNumber, so
// the number comes out under 0xA0.
CTCompleteOperation Complete(uint32_t end, const char* digits, uint32_t status) {
    CTCompleteOperation op(5);
    op.argument.endDesignation.value = end;
    op.argument.redirectionNumber.numberScreened.partyNumber = Number(digits);
    op.argument.callStatus.value = status;
    return op;
}
}  // namespace

TEST(Asn1Integer, EncodesInTheFewestOctetsUpToFour) {
    struct Case {
        int32_t value;
        int tag;
        Bytes octets;
    };
    // The sizes change where the top bit would turn a positive value negative: 0x7FFF fits in two
    // octets, while 0x8000 needs a leading zero and takes three. 300 is 1 * 256 + 44, hence 01 2C.
    // Tag 3 replaces the universal 0x02 with the context tag 0x83.
    const Case cases[] = {
        {0, kUniversalTag, {0x02, 0x01, 0x00}},
        {127, kUniversalTag, {0x02, 0x01, 0x7F}},
        {300, kUniversalTag, {0x02, 0x02, 0x01, 0x2C}},
        {0x7FFF, kUniversalTag, {0x02, 0x02, 0x7F, 0xFF}},
        {0x8000, kUniversalTag, {0x02, 0x03, 0x00, 0x80, 0x00}},
        {0x800000, kUniversalTag, {0x02, 0x04, 0x00, 0x80, 0x00, 0x00}},
        {300, 3, {0x83, 0x02, 0x01, 0x2C}},
    };
    // Each case goes both ways. The last one shows that decode also takes an integer under a
    // context tag, without being told which.
    for (const Case& c : cases) {
        EXPECT_EQ(Encoded(Asn1Integer(c.value), c.tag), c.octets) << c.value;
        Asn1Integer decoded;
        EXPECT_EQ(decoded.decode(c.octets.data(), static_cast<int>(c.octets.size())),
                  static_cast<int>(c.octets.size()));
        EXPECT_EQ(decoded.value, c.value);
    }
}

TEST(Asn1Integer, RefusesMoreThanFourOctetsAndAnElementPastTheBuffer) {
    const Bytes five = {0x02, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05};
    // Starts at 9, a value neither input holds, so a refused decode that still wrote something
    // would show.
    Asn1Integer integer(9);
    EXPECT_EQ(integer.decode(five.data(), static_cast<int>(five.size())), 0);
    EXPECT_EQ(integer.value, 9);
    EXPECT_NE(IsdnLog().find("Can't decode ASN1 integer, length (5) > 4"), std::string::npos);
    // The header announces two content octets but only one follows, so the element would run past
    // the size given.
    const Bytes cut = {0x02, 0x02, 0x01};
    EXPECT_EQ(integer.decode(cut.data(), static_cast<int>(cut.size())), 0);
    EXPECT_EQ(integer.value, 9);
}

TEST(Asn1Primitives, RefusalsKeepTheValue) {
    // Two content octets, although the value 1 would fit in one: the length alone gets it refused.
    const Bytes enumerated = {0x0A, 0x02, 0x00, 0x01};
    Asn1Enumerated e(3);
    EXPECT_EQ(e.decode(enumerated.data(), 4), 0);
    EXPECT_EQ(e.value, 3u);
    EXPECT_NE(IsdnLog().find("Error decoding Asn1Enumerated, length != 1"), std::string::npos);

    // One digit more than the 20 allowed: a header announcing 21, then resize fills up to 2 + 21 =
    // 23 octets with '7'.
    Bytes longString = {0x12, 21};
    longString.resize(23, '7');
    Asn1NumericString s;
    s.Set("123");
    // Unlike the enumerated above, an overlong string still answers its full size, 23, while the
    // old value stays. A caller that steps by the answer can therefore go on to the next element,
    // and cannot tell from it that the digits were dropped.
    EXPECT_EQ(s.decode(longString.data(), static_cast<int>(longString.size())), 23);
    EXPECT_STREQ(s.value, "123");
    EXPECT_NE(IsdnLog().find("Error decoding Asn1NumericString, encodedData[1]=21 > 20"),
              std::string::npos);

    Asn1Boolean b;
    b.value = 1;
    // True is written as 0xFF, the only form DER allows, though the member holds 1.
    EXPECT_EQ(Encoded(b, kUniversalTag), (Bytes{0x01, 0x01, 0xFF}));
    const Bytes oid = {0x06, 0x03, 0x2B, 0x0C, 0x09};
    Asn1ObjectId id;
    EXPECT_EQ(id.decode(oid.data(), 5), 5);
    EXPECT_EQ(id.value, 9u);
}

TEST(QsigTypes, FacilityExtensionAndPartyNumbers) {
    // A default extension has both entities at 0: two elements of three octets each, which make
    // the length of 6.
    EXPECT_EQ(Encoded(NetworkFacilityExtension()),
              (Bytes{0xAA, 0x06, 0x80, 0x01, 0x00, 0x82, 0x01, 0x00}));
    EXPECT_EQ(Encoded(Number("42")), (Bytes{0x80, 0x02, '4', '2'}));
    struct Case {
        Bytes octets;
        const char* digits;
    };
    // Every choice of ECMA-165, and a tag that is none.
    const Case cases[] = {
        {{0x80, 0x02, '4', '2'}, "42"},                          // unknown
        {{0xA1, 0x06, 0x0A, 0x01, 0x02, 0x12, 0x01, '5'}, "5"},  // public, national
        {{0xA1, 0x06, 0x02, 0x01, 0x02, 0x12, 0x01, '5'}, "5"},  // public, type as integer
        {{0x83, 0x01, '9'}, "9"},                                // data
        {{0x84, 0x02, '7', '3'}, "73"},                          // telex
        {{0xA5, 0x06, 0x0A, 0x01, 0x01, 0x12, 0x01, '6'}, "6"},  // private, level 2 regional
        {{0x88, 0x03, '1', '2', '3'}, "123"},                    // national standard
        {{0x86, 0x01, '9'}, ""},                                 // [6]: no choice
    };
    // The digits also serve as the expected verdict: a case with none must be refused with 0, the
    // others must cover all their octets. The type of number is not compared, only that it does
    // not disturb the digits.
    for (const Case& c : cases) {
        PartyNumber number;
        const int n = number.decode(c.octets.data(), static_cast<int>(c.octets.size()));
        EXPECT_EQ(n, *c.digits ? static_cast<int>(c.octets.size()) : 0) << c.digits;
        EXPECT_STREQ(number.number.value, c.digits);
    }
    EXPECT_NE(IsdnLog().find("Can't decode PartyNumber"), std::string::npos);
}

// ECMA-164: the two choices without a number are IMPLICIT NULL; the
// constructed form an older peer writes is read as well, and what is no
// choice of the type is refused.
TEST(QsigTypes, PresentedNumberScreenedChoices) {
    struct Case {
        Bytes octets;
        int covered;  // 0: refused
        uint32_t kind;
        const char* digits;
    };
    // In the cases with a number, the contents are three octets of number and three of screening
    // indicator, so 6 plus the header gives 8 covered. The refused cases carry 0 and no digits
    // merely to fill the fields.
    const Case cases[] = {
        {{0x81, 0x00}, 2, PresentedNumberScreened::presentationRestricted, ""},
        {{0x82, 0x00}, 2, PresentedNumberScreened::numberNotAvailableDueToInterworking, ""},
        {{0xA1, 0x00}, 2, PresentedNumberScreened::presentationRestricted, ""},
        {{0xA2, 0x00}, 2, PresentedNumberScreened::numberNotAvailableDueToInterworking, ""},
        {{0xA0, 0x06, 0x80, 0x01, '4', 0x0A, 0x01, 0x00},
         8,
         PresentedNumberScreened::presentationAllowedNumber,
         "4"},
        {{0xA3, 0x06, 0x80, 0x01, '5', 0x0A, 0x01, 0x03},
         8,
         PresentedNumberScreened::presentationRestrictedNumber,
         "5"},
        {{0x80, 0x01, '4'}, 0, 0, ""},  // a number is never primitive
        {{0x83, 0x01, '5'}, 0, 0, ""},
        {{0x84, 0x00}, 0, 0, ""},  // no such choice
        {{0x05, 0x00}, 0, 0, ""},
        {{0x81, 0x02}, 0, 0, ""},  // runs past the buffer
    };
    for (const Case& c : cases) {
        PresentedNumberScreened number;
        EXPECT_EQ(number.decode(c.octets.data(), static_cast<int>(c.octets.size())), c.covered)
            << testing::PrintToString(c.octets);
        // After a refusal the kind and digits are not part of what is checked, so only the answer
        // of 0 counts.
        if (c.covered == 0)
            continue;
        EXPECT_EQ(number.kind, c.kind);
        EXPECT_STREQ(number.numberScreened.partyNumber.number.value, c.digits);
    }
    // One object serves for both kinds, since encode goes by kind and writes nothing of
    // numberScreened for these two.
    PresentedNumberScreened restricted;
    restricted.kind = PresentedNumberScreened::presentationRestricted;
    EXPECT_EQ(Encoded(restricted), (Bytes{0x81, 0x00}));
    restricted.kind = PresentedNumberScreened::numberNotAvailableDueToInterworking;
    EXPECT_EQ(Encoded(restricted), (Bytes{0x82, 0x00}));
}

// What libpri sends when it transfers two calls by joining them: primaryEnd,
// the redirection number restricted, alerting.
TEST(CTOperation, CompleteInvokeOfLibpriDecodes) {
    // The outer length 0x10 is 16: three octets each for invoke id and opcode, then a 10-octet
    // sequence. Its 8 octets of contents are the end designation (3), the empty choice 0x81 (2)
    // and the call status (3).
    const Bytes octets = {0xA1, 0x10, 0x02, 0x01, 0x01, 0x02, 0x01, 0x0C, 0x30,
                          0x08, 0x0A, 0x01, 0x00, 0x81, 0x00, 0x0A, 0x01, 0x01};
    CTCompleteOperation decoded;
    // An assertion that ends the test, because the fields below mean nothing if the component was
    // not covered whole.
    ASSERT_EQ(decoded.decode(octets.data(), static_cast<int>(octets.size())),
              static_cast<int>(octets.size()));
    EXPECT_EQ(decoded.argument.endDesignation.value, 0u);
    EXPECT_EQ(decoded.argument.redirectionNumber.kind,
              PresentedNumberScreened::presentationRestricted);
    EXPECT_EQ(decoded.argument.callStatus.value, 1u);
}

TEST(CTOperation, CompleteInvokeByteForByteAndBack) {
    // Lengths from the inside out: the number choice takes 2 + 6 = 8 octets, the sequence holds 3
    // + 8 + 3 = 14 (0x0E), and the invoke holds 3 + 3 + 16 = 22 (0x16).
    const Bytes octets = {0xA1, 0x16, 0x02, 0x01, 0x05, 0x02, 0x01, 0x0C,  // invoke 5, opcode 12
                          0x30, 0x0E, 0x0A, 0x01, 0x01,                    // secondaryEnd
                          0xA0, 0x06, 0x80, 0x01, '7', 0x0A, 0x01, 0x00,   // allowed "7"
                          0x0A, 0x01, 0x01};                               // alerting
    EXPECT_EQ(Encoded(Complete(1, "7", 1)), octets);
    CTCompleteOperation decoded;
    EXPECT_EQ(decoded.decode(octets.data(), static_cast<int>(octets.size())),
              static_cast<int>(octets.size()));
    EXPECT_EQ(decoded.invokeId.value, 5);
    EXPECT_EQ(decoded.opcode.value, opCallTransferComplete);
    EXPECT_EQ(decoded.argument.endDesignation.value, 1u);
    EXPECT_STREQ(decoded.argument.redirectionNumber.numberScreened.partyNumber.number.value, "7");
    EXPECT_EQ(decoded.argument.callStatus.value, 1u);
}

// ECMA-178: basic call information and a redirection name may stand before
// the call status.
TEST(CTOperation, CompleteWithBasicCallInformationStillYieldsTheCallStatus) {
    // The contents add up to 3 + 8 + 4 + 5 + 3 = 23 (0x17). The name uses the tag 0x80, the same
    // octet that marks an unknown party number, so a decoder must not take "Bob" for digits. The
    // status is 1, so a decoder that stopped early and left it at 0 would be caught.
    const Bytes arg = {0x30, 0x17, 0x0A, 0x01, 0x00, 0xA0, 0x06, 0x80, 0x01, '8',
                       0x0A, 0x01, 0x00, 0x40, 0x02, 0x04, 0x00,  // basic call information
                       0x80, 0x03, 'B', 'o', 'b',                 // name, presentation allowed
                       0x0A, 0x01, 0x01};
    CTCompleteArg decoded;
    EXPECT_EQ(decoded.decode(arg.data(), static_cast<int>(arg.size())), static_cast<int>(arg.size()));
    EXPECT_EQ(decoded.callStatus.value, 1u);
    EXPECT_STREQ(decoded.redirectionNumber.numberScreened.partyNumber.number.value, "8");
}

TEST(CTOperation, ArgumentsRoundTrip) {
    // The three fields get values that differ from each other, so two numbers swapped on the way
    // would show both in the octets and after decoding.
    SsctInitiateOperationApdu ssct(7);
    ssct.argument.reroutingNumber = Number("2001");
    ssct.argument.transferredAddress.addressScreened.partyNumber = Number("1000");
    ssct.argument.awaitConnect.value = 1;
    const Bytes octets = Encoded(ssct);
    // The sequence holds 6 octets for "2001", 11 for the screened "1000" and 3 for the boolean, 20
    // in all (0x14). With its header and the 6 octets of id and opcode the invoke holds 28 (0x1C).
    EXPECT_EQ(octets, (Bytes{0xA1, 0x1C, 0x02, 0x01, 0x07, 0x02, 0x01, 0x63, 0x30, 0x14, 0x80,
                             0x04, '2', '0', '0', '1', 0xA0, 0x09, 0x80, 0x04, '1', '0', '0', '0',
                             0x0A, 0x01, 0x00, 0x01, 0x01, 0xFF}));
    SsctInitiateOperationApdu back;
    ASSERT_EQ(back.decode(octets.data(), static_cast<int>(octets.size())),
              static_cast<int>(octets.size()));
    EXPECT_STREQ(back.argument.reroutingNumber.number.value, "2001");
    EXPECT_STREQ(back.argument.transferredAddress.addressScreened.partyNumber.number.value, "1000");
    EXPECT_EQ(back.argument.awaitConnect.value, 1);

    // The shortest argument here: a restricted number has no contents, so the sequence holds just
    // 81 00 and the invoke 3 + 3 + 4 = 10 octets.
    CTUpdateOperation update(3);
    update.argument.redirectionNumber.kind = PresentedNumberScreened::presentationRestricted;
    EXPECT_EQ(Encoded(update),
              (Bytes{0xA1, 0x0A, 0x02, 0x01, 0x03, 0x02, 0x01, 0x0D, 0x30, 0x02, 0x81, 0x00}));

    SubaddressTransferOperation sub(4);
    // Set to the kind that is not the default, so the comparison after decoding proves the choice
    // was read from the octets.
    sub.argument.redirectionSubaddress.kind = PartySubaddress::nSAPSubaddress;
    sub.argument.redirectionSubaddress.information.Set("50");
    const Bytes subOctets = Encoded(sub);
    SubaddressTransferOperation subBack;
    ASSERT_GT(subBack.decode(subOctets.data(), static_cast<int>(subOctets.size())), 0);
    EXPECT_EQ(subBack.argument.redirectionSubaddress.kind, PartySubaddress::nSAPSubaddress);
    EXPECT_STREQ(subBack.argument.redirectionSubaddress.information.value, "50");

    // A return result is laid out differently from an invoke: the opcode 7 sits inside a sequence
    // with the result instead of directly after the invoke id. The inner sequence holds 4 + 5 = 9
    // octets, the outer one 3 + 11 = 14, the component 3 + 16 = 19 (0x13).
    CTIdentifyResult result(9);
    result.result.callIdentity.Set("12");
    result.result.reroutingNumber = Number("300");
    EXPECT_EQ(Encoded(result),
              (Bytes{0xA2, 0x13, 0x02, 0x01, 0x09, 0x30, 0x0E, 0x02, 0x01, 0x07, 0x30, 0x09, 0x12,
                     0x02, '1', '2', 0x80, 0x03, '3', '0', '0'}));
}

TEST(CTOperation, WrongTagsAreRefusedWithTheirLines) {
    // 0xA2 is the tag of a return result, while these operations expect the invoke tag 0xA1; the
    // invoke id inside is well formed, so the tag is what fails.
    const Bytes notInvoke = {0xA2, 0x03, 0x02, 0x01, 0x01};
    EXPECT_EQ(CTCompleteOperation().decode(notInvoke.data(), 5), 0);
    EXPECT_EQ(SsctInitiateOperationApdu().decode(notInvoke.data(), 5), 0);
    // 0x31 is a SET, one off the SEQUENCE tag 0x30 and also not the NULL that DummyArg reads.
    const Bytes notSequence = {0x31, 0x00};
    EXPECT_EQ(CTActiveArg().decode(notSequence.data(), 2), 0);
    EXPECT_EQ(DummyArg().decode(notSequence.data(), 2), 0);
    // Read once, after all four refusals, so one copy of the log must hold every line.
    const std::string log = IsdnLog();
    for (const char* line :
         {"Can't decode CTOperation, wrong tag!", "Can't decode SsctInitiateOperationApdu, wrong tag!.",
          "Can't decode CTActiveArg, wrong tag!", "Can't decode DummyArg, wrong tag"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

// An independent DER reader sees the tree the peer's stack must see.
TEST(CTOperation, ComponentsParseAsTheExpectedTree) {
    if (access("/usr/bin/openssl", X_OK) != 0)
        GTEST_SKIP() << "openssl is not installed";
    uint8_t buffer[256];
    // The extension takes 8 octets, which is where the invoke starts and why the second openssl
    // run gets the offset 8.
    int n = NetworkFacilityExtension().encode(buffer);
    n += Complete(0, "1234", 0).encode(buffer + n);
    const std::string path = rozozi::test::KTestEnvironment::Get().Root() + "/facility.der";
    // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
    // closed before openssl opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<char*>(buffer), n);
    // The extension and the invoke are two elements one after the other.
    rozozi::test::KChildProcess nfe({"/usr/bin/openssl", "asn1parse", "-inform", "DER", "-in", path});
    ASSERT_EQ(nfe.Wait(), 0) << nfe.Err();
    rozozi::test::KChildProcess invoke(
        {"/usr/bin/openssl", "asn1parse", "-inform", "DER", "-in", path, "-offset", "8"});
    ASSERT_EQ(invoke.Wait(), 0) << invoke.Err();
    // The first number on each row is the position counted from the invoke, d the depth, hl the
    // header length and l the contents. The digits at 15 take 2 + 4 octets, so the screening
    // indicator follows at 21.
    const std::string expected =
        "    0:d=0  hl=2 l=  25 cons: cont [ 1 ]        \n"
        "    2:d=1  hl=2 l=   1 prim: INTEGER           :05\n"
        "    5:d=1  hl=2 l=   1 prim: INTEGER           :0C\n"
        "    8:d=1  hl=2 l=  17 cons: SEQUENCE          \n"
        "   10:d=2  hl=2 l=   1 prim: ENUMERATED        :00\n"
        "   13:d=2  hl=2 l=   9 cons: cont [ 0 ]        \n"
        "   15:d=3  hl=2 l=   4 prim: cont [ 0 ]        \n"
        "   21:d=3  hl=2 l=   1 prim: ENUMERATED        :00\n"
        "   24:d=2  hl=2 l=   1 prim: ENUMERATED        :00\n";
    EXPECT_EQ(invoke.Out(), expected);
    // This run starts at the beginning of the file and may print more than the extension, so only
    // its first row is compared. 0xAA shows as constructed context tag 10.
    EXPECT_EQ(nfe.Out().substr(0, nfe.Out().find('\n') + 1),
              "    0:d=0  hl=2 l=   6 cons: cont [ 10 ]       \n");
}
