// Parameter records in their content octets, and back.
#include <gtest/gtest.h>

#include "ISUPTestSupport.h"
#include "ss7/isup/ISUPParameterCodec.h"
#include "ss7/isup/STD/ISUPContentParameters.h"
#include "ss7/isup/STD/ISUPIndicatorParameters.h"
#include "ss7/isup/STD/ISUPNumberParameters.h"

using namespace isuptest;

namespace {

// The parameter as an optional one in a message of the given type: code,
// length, content.
Bytes Optional(const ISUPParameter& parameter, SS7Message type = SS7Message::IAM,
               const Bytes& override = {}) {
    TxProtocolMsg tx;
    tx.Init(static_cast<uint8_t>(type));
    const ISUPParameterRow& row = *FindParameterRow(static_cast<uint32_t>(parameter.GetCode()));
    ISUPParameterCodec::Encode(tx, row, &parameter, ISUPForm::Optional, override);
    return ToBytes(tx.Sif().subspan(1));
}

// Decodes one optional parameter from code-length-content octets carried in
// a body of the given type.
template <class T>
std::unique_ptr<T> DecodeOptional(const Bytes& parameter, SS7Message type = SS7Message::IAM,
                                  bool* wellFormed = nullptr) {
    Bytes body = {static_cast<uint8_t>(type), 0x01};
    body.insert(body.end(), parameter.begin(), parameter.end());
    RxProtocolMsg rx = RxProtocolMsg::FromBody(body);
    rx.ReadOptionalPointer();
    auto decoded =
        ISUPParameterCodec::Decode(rx, *FindParameterRow(ToOctet(T::kCode)), ISUPForm::Optional);
    if (wellFormed)
        *wellFormed = decoded.wellFormed;
    return std::unique_ptr<T>(static_cast<T*>(decoded.parameter.release()));
}

TEST(NumberParameter, CalledPartyNumberPacksDigitsAndOddEven) {
    ISUPCalledPartyNumber called;
    called.digits = "1234";
    EXPECT_EQ(ToHex(Optional(called)), "04 04 01 10 21 43");
    called.digits = "12345";
    EXPECT_EQ(ToHex(Optional(called)), "04 05 81 10 21 43 05");
    auto decoded = DecodeOptional<ISUPCalledPartyNumber>(Hex("04 05 81 10 21 43 05"));
    EXPECT_EQ(decoded->digits, "12345");
    EXPECT_EQ(decoded->natureOfAddress, 1);
    EXPECT_EQ(decoded->numberPlan, 1);
}

TEST(NumberParameter, CallingPartyNumberHeaderFields) {
    ISUPCallingPartyNumber calling;
    calling.digits = "1234";
    calling.presentation = 1;
    calling.screening = 3;
    calling.numberIncomplete = 1;
    EXPECT_EQ(ToHex(Optional(calling)), "0A 04 01 97 21 43");
}

TEST(NumberParameter, EmptyDigitsSendNoAddressOctet) {
    ISUPConnectedNumber connected;
    EXPECT_EQ(ToHex(Optional(connected)), "21 02 01 10");
}

TEST(NumberParameter, HeaderOnlyGivesNoDigits) {
    auto decoded = DecodeOptional<ISUPRedirectingNumber>(Hex("0B 02 04 26"));
    EXPECT_EQ(decoded->natureOfAddress, 4);
    EXPECT_EQ(decoded->numberPlan, 2);
    EXPECT_EQ(decoded->presentation, 1);
    EXPECT_EQ(decoded->digits, "");
}

TEST(NumberParameter, MoreSignalsThanTheRecordHoldsAreRefused) {
    Bytes parameter = {0x0A, 0xFF, 0x01, 0x10};
    parameter.insert(parameter.end(), 253, 0x11);
    bool wellFormed = true;
    auto decoded = DecodeOptional<ISUPCallingPartyNumber>(parameter, SS7Message::IAM, &wellFormed);
    EXPECT_FALSE(wellFormed);
    EXPECT_TRUE(decoded->digits.empty());
}

TEST(NumberParameter, SubsequentNumberHasAOneOctetHeader) {
    ISUPSubsequentNumber subsequent;
    subsequent.digits = "789";
    EXPECT_EQ(ToHex(Optional(subsequent)), "05 03 80 87 09");
    EXPECT_EQ(DecodeOptional<ISUPSubsequentNumber>(Hex("05 03 80 87 09"))->digits, "789");
}

TEST(CauseIndicators, SendsTwoOctetsWhateverTheDiagnostics) {
    ISUPCauseInd cause;
    cause.location = 2;
    cause.causeValue = 16;
    cause.diagnostics = {1, 2, 3};
    EXPECT_EQ(ToHex(Optional(cause)), "12 02 82 90");
    auto decoded = DecodeOptional<ISUPCauseInd>(Hex("12 04 E4 95 0A 0B"));
    EXPECT_EQ(decoded->location, 4);
    EXPECT_EQ(decoded->codingStandard, 3);
    EXPECT_EQ(decoded->causeValue, 21);
    EXPECT_EQ(decoded->diagnostics, Hex("0A 0B"));
}

struct RangeCase {
    SS7Message type;
    uint8_t range;
    const char* content;
};

TEST(RangeAndStatus, StatusOctetsOnlyInTheTypesThatCarryThem) {
    const RangeCase cases[] = {
        {SS7Message::CGB, 3, "03 05"},
        {SS7Message::CQM, 3, "03"},
        {SS7Message::GRA, 8, "08 55 01"},
        {SS7Message::GRS, 8, "08"},
        {SS7Message::CGUA, 30, "1E 55 55 55 55"},
    };
    for (const RangeCase& c : cases) {
        ISUPRangeAndStatus rs;
        rs.range = c.range;
        for (unsigned i = 0; i <= c.range; i += 2)
            rs.status[i] = 1;
        Bytes expected = {0x16, static_cast<uint8_t>(Hex(c.content).size())};
        Bytes content = Hex(c.content);
        expected.insert(expected.end(), content.begin(), content.end());
        EXPECT_EQ(ToHex(Optional(rs, c.type)), ToHex(expected)) << SS7MessageName(c.type);
        auto decoded = DecodeOptional<ISUPRangeAndStatus>(expected, c.type);
        EXPECT_EQ(decoded->range, c.range);
        bool carriesStatus = ISUPRangeAndStatus::HasStatus(c.type);
        for (unsigned i = 0; i <= c.range; ++i)
            EXPECT_EQ(decoded->status[i], carriesStatus ? rs.status[i] : 0) << i;
    }
}

TEST(FixedSizeOverride, UsedOnlyWhenItHasTheContentSize) {
    ISUPTransmissionMediumRequirement tmr;
    tmr.value = 3;
    EXPECT_EQ(ToHex(Optional(tmr, SS7Message::IAM, Hex("07 08"))), "02 01 03");
    EXPECT_EQ(ToHex(Optional(tmr, SS7Message::IAM, Hex("07"))), "02 01 07");
    ISUPRedirectionInf ri;
    EXPECT_EQ(ToHex(Optional(ri, SS7Message::IAM, Hex("A3 B4"))), "13 02 A3 B4");
}

TEST(VariableOverride, ReplacesTheWholeContent) {
    ISUPCauseInd cause;
    EXPECT_EQ(ToHex(Optional(cause, SS7Message::REL, Hex("80 09 00"))), "12 03 80 09 00");
}

TEST(EndOfOptionalParameters, IsTheSingleOctetZero) {
    EXPECT_EQ(ToHex(Optional(ISUPEndOfOptionalParametersInd())), "00");
}

TEST(OctetStrings, ZeroOctetsAreCarried) {
    ISUPAccessTransport at;
    at.content = Hex("41 42 00 43");
    EXPECT_EQ(ToHex(Optional(at)), "03 04 41 42 00 43");
    EXPECT_EQ(DecodeOptional<ISUPAccessTransport>(Hex("03 04 41 42 00 43"))->content, at.content);
}

TEST(UserToUserIndicators, NetworkDiscardOnlyInAResponse) {
    ISUPUserToUserInd request;
    request.networkDiscard = 1;
    request.service2 = 3;
    EXPECT_EQ(ToHex(Optional(request)), "2A 01 18");
    request.type = 1;
    EXPECT_EQ(ToHex(Optional(request)), "2A 01 99");
    auto decoded = DecodeOptional<ISUPUserToUserInd>(Hex("2A 01 80"));
    EXPECT_EQ(decoded->networkDiscard, 0);
    decoded = DecodeOptional<ISUPUserToUserInd>(Hex("2A 01 81"));
    EXPECT_EQ(decoded->networkDiscard, 1);
}

TEST(IndicatorFields, WiderThanTheirBitsAreMaskedNotSpilled) {
    ISUPNatureOfConnectionInd nci;
    nci.satellite = 0xFF;
    EXPECT_EQ(ToHex(Optional(nci)), "06 01 03");
}

TEST(ParameterCompatibility, TwoEntriesGiveFourOctets) {
    ISUPParameterCompatibilityInf pci;
    ISUPParameterCompatibilityEntry entry;
    entry.parameterCode = 0x39;
    entry.releaseCall = 1;
    pci.entries.push_back(entry);
    entry.parameterCode = 0x2B;
    entry.discardParameter = 1;
    entry.interworkingBitA = 1;
    pci.entries.push_back(entry);
    EXPECT_EQ(ToHex(Optional(pci)), "39 04 39 82 2B 92");
}

TEST(ParameterCompatibility, ExtendedInstructionsKeepTheirFurtherOctets) {
    auto pci = DecodeOptional<ISUPParameterCompatibilityInf>(Hex("39 07 0A 02 01 05 83 0B 84"));
    ASSERT_EQ(pci->entries.size(), 2u);
    EXPECT_EQ(pci->entries[0].parameterCode, 0x0A);
    EXPECT_EQ(pci->entries[0].releaseCall, 1);
    EXPECT_EQ(pci->entries[0].interworkingBitA, 1);
    EXPECT_EQ(pci->furtherOctets, Hex("05 83"));
    EXPECT_EQ(pci->entries[1].parameterCode, 0x0B);
    EXPECT_EQ(pci->entries[1].discardParameter, 0);
    EXPECT_EQ(pci->entries[1].sendNotification, 1);
}

TEST(ParameterCompatibility, EntryCutShortIsMalformed) {
    bool wellFormed = true;
    DecodeOptional<ISUPParameterCompatibilityInf>(Hex("39 03 0A 02 01"), SS7Message::IAM,
                                                  &wellFormed);
    EXPECT_FALSE(wellFormed);
}

TEST(UserServiceInformation, EncodesOnlyTheOctetsItsFieldsNeed) {
    struct Case {
        uint8_t capability, rate, multiplier, layer1, layer2;
        const char* wire;
    } cases[] = {
        // Speech, 64 kbit/s, G.711 A-law: a network's usual three octets.
        {0x00, 0x10, 0, 3, 0, "1D 03 80 90 A3"},
        // Unrestricted digital, no layer protocol: octets 3 and 4 only.
        {0x08, 0x10, 0, 0, 0, "1D 02 88 90"},
        // Multirate: octet 4 opens its group and octet 4.1 closes it.
        {0x08, 0x18, 6, 0, 2, "1D 04 88 18 86 C2"},
    };
    for (const Case& c : cases) {
        ISUPUserServiceInf usi;
        usi.transferCapability = c.capability;
        usi.transferRate = c.rate;
        usi.rateMultiplier = c.multiplier;
        usi.layer1Protocol = c.layer1;
        usi.layer2Protocol = c.layer2;
        EXPECT_EQ(ToHex(Optional(usi)), c.wire);
    }
}

TEST(UserServiceInformation, DecodesTheOctetsTheExtensionBitsAnnounce) {
    struct Case {
        const char* wire;
        uint8_t capability, rate, multiplier, layer1, layer2, layer3;
    } cases[] = {
        {"1D 03 80 90 A3", 0x00, 0x10, 0, 3, 0, 0},
        {"1D 03 90 90 A2", 0x10, 0x10, 0, 2, 0, 0},  // 3.1 kHz audio, mu-law
        {"1D 04 88 18 86 C2", 0x08, 0x18, 6, 0, 2, 0},
        // Layer 1 extension octets 5a and 5b are passed over.
        {"1D 06 88 90 21 0F 8B E2", 0x08, 0x10, 0, 1, 0, 2},
    };
    for (const Case& c : cases) {
        auto usi = DecodeOptional<ISUPUserServiceInf>(Hex(c.wire));
        ASSERT_NE(usi, nullptr) << c.wire;
        EXPECT_EQ(usi->transferCapability, c.capability) << c.wire;
        EXPECT_EQ(usi->transferRate, c.rate) << c.wire;
        EXPECT_EQ(usi->rateMultiplier, c.multiplier) << c.wire;
        EXPECT_EQ(usi->layer1Protocol, c.layer1) << c.wire;
        EXPECT_EQ(usi->layer2Protocol, c.layer2) << c.wire;
        EXPECT_EQ(usi->layer3Protocol, c.layer3) << c.wire;
    }
}

TEST(ParameterCodes, ValidForTheCodesWithAClass) {
    struct Case {
        uint32_t code;
        bool valid;
    } cases[] = {{0, true},   {1, false}, {2, true},  {13, false}, {42, true},
                 {43, false}, {56, true}, {57, true}, {58, false}, {255, false}};
    for (const Case& c : cases)
        EXPECT_EQ(ISUPParameter::IsValid(c.code), c.valid) << c.code;
}

}  // namespace
