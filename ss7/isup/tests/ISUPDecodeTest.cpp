// Received messages read into records: layouts, well-formedness and the
// search of the optional part.
#include <gtest/gtest.h>

#include "ISUPTestSupport.h"
#include "ROzozi/KBaseException.h"
#include "ss7/isup/STD/ISUPContentParameters.h"
#include "ss7/isup/STD/ISUPIndicatorParameters.h"
#include "ss7/isup/STD/ISUPNumberParameters.h"

using namespace isuptest;

namespace {

std::vector<SS7Parameter> Codes(const ISUPMessage& message) {
    std::vector<SS7Parameter> codes;
    for (const auto& parameter : message.Parameters())
        codes.push_back(parameter->GetCode());
    return codes;
}

// A network message: CIC 0x0001, then the given octets from the type on.
RxProtocolMsg Network(const char* fromType) {
    Bytes sif = Hex("01 00");
    Bytes rest = Hex(fromType);
    sif.insert(sif.end(), rest.begin(), rest.end());
    return RxProtocolMsg(Label(1, 2), sif);
}

TEST(BodyDecode, InitialAddressGivesItsRecordsInTableOrder) {
    RxProtocolMsg rx = RxProtocolMsg::FromBody(
        Hex("01 00 60 01 0A 00 02 06 04 83 10 21 43 0A 04 83 13 21 43 F0 02 01 02 00"));
    ISUPMessage message(SS7Message::IAM);
    EXPECT_TRUE(message.DecodeInitialAddress(rx));
    using P = SS7Parameter;
    EXPECT_EQ(
        Codes(message),
        (std::vector<P>{P::NatureOfConnectionIndicators, P::ForwardCallIndicators,
                        P::CallingPartyCategory, P::TransmissionMediumRequirement,
                        P::CalledPartyNumber, P::CallingPartyNumber, P::EndOfOptionalParameters}));
    auto* called = message.Get<ISUPCalledPartyNumber>();
    EXPECT_EQ(called->digits, "123");
    EXPECT_EQ(called->natureOfAddress, 3);
    EXPECT_EQ(called->numberPlan, 1);
    auto* calling = message.Get<ISUPCallingPartyNumber>();
    EXPECT_EQ(calling->digits, "123");
    EXPECT_EQ(calling->screening, 3);
    EXPECT_EQ(message.Get<ISUPForwardCallInd>()->isupPreference, 1);
    EXPECT_EQ(message.Get<ISUPCallingPartyCategory>()->category, 10);
}

TEST(BodyDecode, ReleaseGivesItsCause) {
    RxProtocolMsg rx = RxProtocolMsg::FromBody(Hex("0C 02 00 02 80 90"));
    ISUPMessage message(SS7Message::REL);
    EXPECT_TRUE(message.DecodeRelease(rx));
    ASSERT_EQ(message.Parameters().size(), 1u);
    EXPECT_EQ(message.Get<ISUPCauseInd>()->causeValue, 16);
    EXPECT_EQ(message.Get<ISUPCauseInd>()->location, 0);
}

TEST(BodyDecode, OptionalPointerPastTheEndIsMalformedAndKeepsTheCause) {
    RxProtocolMsg rx = RxProtocolMsg::FromBody(Hex("0C 02 10 02 80 90"));
    ISUPMessage message(SS7Message::REL);
    EXPECT_FALSE(message.DecodeRelease(rx));
    ASSERT_NE(message.Get<ISUPCauseInd>(), nullptr);
    EXPECT_EQ(message.Get<ISUPCauseInd>()->causeValue, 16);
}

struct WellFormedCase {
    const char* name;
    SS7Message type;
    const char* fromType;
    bool wellFormed;
    size_t records;
};
void PrintTo(const WellFormedCase& c, std::ostream* os) {
    *os << '"' << c.name << '"';
}

class WellFormedTest : public testing::TestWithParam<WellFormedCase> {};

TEST_P(WellFormedTest, JudgesTheMessage) {
    const WellFormedCase& c = GetParam();
    RxProtocolMsg rx = Network(c.fromType);
    ISUPMessage message(c.type);
    EXPECT_EQ(message.Decode(rx), c.wellFormed);
    EXPECT_EQ(message.Parameters().size(), c.records);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, WellFormedTest,
    testing::Values(
        WellFormedCase{"AnmWithoutOptionalPart", SS7Message::ANM, "09 00", true, 0},
        WellFormedCase{"AcmUnknownParameterSkipped", SS7Message::ACM,
                       "06 00 00 01 F0 02 AA BB 29 01 01 00", true, 3},
        WellFormedCase{"AcmFixedPartCutShort", SS7Message::ACM, "06 00", false, 0},
        WellFormedCase{"VariableParameterRunningPastTheEnd", SS7Message::REL, "0C 02 00 05 80 90",
                       false, 0},
        WellFormedCase{"VariableParameterOfLengthZero", SS7Message::GRS, "17 01 00", true, 1},
        WellFormedCase{"CgbWithoutItsStatusOctets", SS7Message::CGB, "18 00 01 01 09", false, 2},
        WellFormedCase{"CgbWithItsStatus", SS7Message::CGB, "18 00 01 03 09 FF 03", true, 2},
        WellFormedCase{"BlockingWithAndWithoutTrailingOctet", SS7Message::BLO, "13", true, 0},
        WellFormedCase{"CotPlainForm", SS7Message::COT, "05 01", true, 1},
        WellFormedCase{"SamMissingItsNumber", SS7Message::SAM, "02 02 00 05 01", false, 0},
        WellFormedCase{"OptionalLengthPastTheEndIsAbsent", SS7Message::ANM, "09 01 29 05 01", true,
                       0}),
    [](const testing::TestParamInfo<WellFormedCase>& info) {
        return std::string(info.param.name);
    });

TEST(NetworkDecode, MessageEndingAfterItsTypeRaisesOutOfBounds) {
    RxProtocolMsg rx = Network("09");
    ISUPMessage message(SS7Message::ANM);
    try {
        message.DecodeAnswer(rx);
        FAIL() << "no exception";
    } catch (const KBaseException& e) {
        EXPECT_STREQ(e.what(), "Byte | Out of bounds offset: 3");
    }
}

TEST(NetworkDecode, PointerTargetOutsideTheMessageRaisesOutOfBounds) {
    RxProtocolMsg rx = Network("0C 09 00");
    ISUPMessage message(SS7Message::REL);
    try {
        message.DecodeRelease(rx);
        FAIL() << "no exception";
    } catch (const KBaseException& e) {
        EXPECT_STREQ(e.what(), "Byte | Out of bounds offset: 12");
    }
}

TEST(NetworkDecode, OnlyTheFirstOfTwoRedirectionNumbersIsDecoded) {
    RxProtocolMsg rx = Network("06 00 00 01 0C 03 01 10 01 0C 03 01 10 02 00");
    ISUPMessage message(SS7Message::ACM);
    EXPECT_TRUE(message.Decode(rx));
    int redirections = 0;
    for (const auto& parameter : message.Parameters())
        redirections += parameter->GetCode() == SS7Parameter::RedirectionNumber;
    EXPECT_EQ(redirections, 1);
    EXPECT_EQ(message.Get<ISUPRedirectionNumber>()->digits, "10");
}

TEST(NetworkDecode, InitialAddressOfACircuitUpdatesItsNatureOfConnection) {
    FakeDirectory directory(1, 2);
    ISUPCircuit& circuit = directory.Add(3, 1);
    RxProtocolMsg rx = Network("01 15 00 00 0A 00 02 00 03 81 10 01");
    ISUPMessage message(SS7Message::IAM, circuit);
    EXPECT_TRUE(message.Decode(rx));
    EXPECT_EQ(circuit.natureOfConnection.satellite, 1);
    EXPECT_EQ(circuit.natureOfConnection.continuityCheck, 1);
    EXPECT_EQ(circuit.natureOfConnection.echoControlDevice, 1);
    EXPECT_EQ(message.Get<ISUPCalledPartyNumber>()->digits, "1");
}

TEST(NetworkDecode, UnrecognizedMessageReadsItsCompatibilityInformation) {
    RxProtocolMsg rx = Network("41 01 38 03 0A 55 66 00");
    ISUPMessage message(SS7Message::APM);
    EXPECT_TRUE(message.DecodeUnrecognizedMsg(rx));
    auto* mci = message.Get<ISUPMessageCompatibilityInf>();
    ASSERT_NE(mci, nullptr);
    EXPECT_EQ(mci->releaseCall, 1);
    EXPECT_EQ(mci->discardMessage, 1);
    EXPECT_EQ(mci->transitAtIntermediateExchange + mci->sendNotification + mci->passOnNotPossible +
                  mci->interworkingBitF + mci->interworkingBitG,
              0);
    EXPECT_EQ(mci->furtherOctets, Hex("55 66"));
}

// The optional part 0x29 0x01 0x04 0x00 of an ANM (SIF index 4 on).
class OptionalPartSearch : public testing::Test {
protected:
    OptionalPartSearch() : rx(Network("09 01 29 01 04 00")) { rx.ReadOptionalPointer(); }
    RxProtocolMsg rx;
};

TEST_F(OptionalPartSearch, FindsParametersAndTheEndOctetByCode) {
    EXPECT_EQ(rx.FindParameter(0x29), std::optional<unsigned>(4));
    EXPECT_EQ(rx.FindParameter(0), std::optional<unsigned>(7));
    EXPECT_EQ(rx.FindParameter(0x12), std::nullopt);
}

TEST_F(OptionalPartSearch, FindsParametersByPosition) {
    EXPECT_EQ(rx.FindParameterPos(0), std::optional<unsigned>(4));
    EXPECT_EQ(rx.FindParameterPos(1), std::optional<unsigned>(7));
    EXPECT_EQ(rx.FindParameterPos(2), std::nullopt);
}

TEST(OptionalPart, SearchWithoutOptionalPartFindsNothing) {
    RxProtocolMsg rx = Network("09 00 29 01 04");
    rx.ReadOptionalPointer();
    EXPECT_EQ(rx.FindParameter(0x29), std::nullopt);
    EXPECT_EQ(rx.FindParameterPos(0), std::nullopt);
}

TEST(CopyAddrToArray, WritesTwoCharactersPerOctetLowNibbleFirst) {
    struct Case {
        const char* octets;
        bool includeLastHigh;
        const char* digits;
    } cases[] = {
        {"21 43 05", false, "12345"},
        {"21 43 05", true, "123450"},
        {"0A", false, ":"},
        {"0A", true, ":0"},
        {"", true, ""},
    };
    for (const Case& c : cases) {
        Bytes octets = Hex(c.octets);
        EXPECT_EQ(RxProtocolMsg::CopyAddrToArray(octets.data(), octets.size(), c.includeLastHigh),
                  c.digits)
            << c.octets;
    }
}

TEST(CircuitLookup, ComparesTheTwelveBitsOfTheCic) {
    FakeDirectory directory(0x0100, 0x0200);
    directory.Add(1, 0x123);
    directory.Add(2, 0xF123);
    // The spare upper bits set by the far end do not make another circuit.
    RxProtocolMsg rx(Label(0x0200, 0x0100), Hex("23 F1 13"));
    EXPECT_EQ(rx.Cic(), 0x123);
    EXPECT_EQ(rx.GetCID(false, directory), 1);
}

TEST(CircuitLookup, NoCircuitForOtherPointCodesOrPassiveLinks) {
    FakeDirectory directory(0x0100, 0x0200);
    directory.Add(1, 0x23);
    EXPECT_EQ(RxProtocolMsg(Label(0x0200, 0x0300), Hex("23 00 13")).GetCID(false, directory), -1);
    EXPECT_EQ(RxProtocolMsg(Label(0x0200, 0x0100), Hex("23 00 13")).GetCID(true, directory), -1);
    EXPECT_EQ(RxProtocolMsg(Label(0x0200, 0x0100), Hex("23 00 13")).GetCID(false, directory), 1);
}

TEST(CircuitLookup, MessageTooShortForACicRaisesOutOfBounds) {
    FakeDirectory directory(1, 2);
    RxProtocolMsg rx(Label(2, 1), Hex("23"));
    EXPECT_THROW(rx.GetCircuit(false, directory), KBaseException);
}

}  // namespace
