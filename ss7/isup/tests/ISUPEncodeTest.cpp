// Encoded messages checked octet for octet.
#include <gtest/gtest.h>

#include <functional>

#include "ISUPTestSupport.h"
#include "ROzozi/KBaseException.h"
#include "ss7/isup/STD/ISUPContentParameters.h"
#include "ss7/isup/STD/ISUPIndicatorParameters.h"
#include "ss7/isup/STD/ISUPNumberParameters.h"

using namespace isuptest;

namespace {

struct BodyCase {
    const char* name;
    SS7Message type;
    std::function<void(ISUPMessage&)> build;
    const char* expected;  // the SIF from the type code on
};
void PrintTo(const BodyCase& c, std::ostream* os) {
    *os << '"' << c.name << '"';
}

void EndOnly(ISUPMessage& m) {
    m.AddParameter(std::make_unique<ISUPEndOfOptionalParametersInd>());
}

std::function<void(ISUPMessage&)> Override(const char* text, bool withEnd = true) {
    return [text, withEnd](ISUPMessage& m) {
        if (withEnd)
            EndOnly(m);
        m.SetOverrideText(text);
    };
}

class BodyEncodeTest : public testing::TestWithParam<BodyCase> {};

TEST_P(BodyEncodeTest, EncodesTheBodyOctetForOctet) {
    const BodyCase& c = GetParam();
    ISUPMessage message(c.type);
    c.build(message);
    TxProtocolMsg tx;
    int result = message.Encode(tx);
    EXPECT_EQ(ToHex(tx.Sif()), ToHex(Hex(c.expected)));
    EXPECT_EQ(result, static_cast<int>(Hex(c.expected).size()));
    EXPECT_FALSE(tx.HasCircuit());
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, BodyEncodeTest,
    testing::Values(
        BodyCase{"IamFromOverridesWithLeftover", SS7Message::IAM,
                 Override("6=00,7=6001,9=0a,2=00,4=83102143,a=83132143,f0=0102"),
                 "01 00 60 01 0A 00 02 06 04 83 10 21 43 0A 04 83 13 21 43 F0 02 01 02 00"},
        BodyCase{"IamWithoutOptionalPart", SS7Message::IAM,
                 Override("6=00,7=6001,9=0a,2=00,4=83102143"),
                 "01 00 60 01 0A 00 02 00 04 83 10 21 43"},
        BodyCase{"IamLeftoversInAscendingOrder", SS7Message::IAM,
                 Override("f1=aa,6=00,7=6001,9=0a,2=00,4=8310,f0=bb"),
                 "01 00 60 01 0A 00 02 04 02 83 10 F0 01 BB F1 01 AA 00"},
        BodyCase{"AnmEmpty", SS7Message::ANM, EndOnly, "09 00"},
        BodyCase{"AnmOverrideOnly", SS7Message::ANM, Override("29=01"), "09 01 29 01 01 00"},
        BodyCase{"AnmOverrideWithoutEnd", SS7Message::ANM, Override("29=01", false),
                 "09 01 29 01 01"},
        BodyCase{"AnmOverrideNotCarriedOpensNoOptionalPart", SS7Message::ANM, Override("f0=01"),
                 "09 00"},
        BodyCase{"RelCauseOverride", SS7Message::REL, Override("12=8090", false),
                 "0C 02 00 02 80 90"},
        BodyCase{"RelCauseObject", SS7Message::REL,
                 [](ISUPMessage& m) {
                     auto cause = std::make_unique<ISUPCauseInd>();
                     cause->location = 2;
                     cause->causeValue = 16;
                     cause->diagnostics = {1, 2, 3};
                     m.AddParameter(std::move(cause));
                 },
                 "0C 02 00 02 82 90"},
        BodyCase{"AcmFixedBackwardCallIndicators", SS7Message::ACM,
                 [](ISUPMessage& m) {
                     auto bci = std::make_unique<ISUPBackwardCallInd>();
                     bci->chargeIndicator = 2;
                     bci->calledPartyStatus = 1;
                     bci->isdnAccess = 1;
                     m.AddParameter(std::move(bci));
                 },
                 "06 06 10 00"},
        BodyCase{"AcmWrongSizeOverrideFallsBackToObject", SS7Message::ACM,
                 [](ISUPMessage& m) {
                     m.AddParameter(std::make_unique<ISUPBackwardCallInd>());
                     m.SetOverrideText("11=01");
                 },
                 "06 00 00 00"},
        BodyCase{"AcmOverrideReplacesObject", SS7Message::ACM,
                 [](ISUPMessage& m) {
                     m.AddParameter(std::make_unique<ISUPBackwardCallInd>());
                     m.SetOverrideText("11=1614");
                 },
                 "06 16 14 00"}),
    [](const testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.name); });

struct CircuitCase {
    const char* name;
    SS7Message type;
    std::function<void(ISUPMessage&)> build;
    const char* expected;  // the SIF after CIC and type
};
void PrintTo(const CircuitCase& c, std::ostream* os) {
    *os << '"' << c.name << '"';
}

class CircuitEncodeTest : public testing::TestWithParam<CircuitCase> {};

TEST_P(CircuitEncodeTest, EncodesTheParameterPartOctetForOctet) {
    const CircuitCase& c = GetParam();
    FakeDirectory directory(0x1234, 0x0567);
    ISUPMessage message(c.type, directory.Add(1, 0x123));
    c.build(message);
    TxProtocolMsg tx;
    message.Encode(tx);
    Bytes sif = ToBytes(tx.Sif());
    ASSERT_GE(sif.size(), 3u);
    EXPECT_EQ(sif[2], static_cast<uint8_t>(c.type));
    EXPECT_EQ(ToHex(std::span(sif).subspan(3)), ToHex(Hex(c.expected)));
}

template <class T, class Fill>
void Add(ISUPMessage& m, Fill fill) {
    auto record = std::make_unique<T>();
    fill(*record);
    m.AddParameter(std::move(record));
}

void RangeAndStatus(ISUPMessage& m) {
    Add<ISUPRangeAndStatus>(m, [](auto& p) {
        p.range = 3;
        p.status[0] = p.status[2] = 1;
    });
}

INSTANTIATE_TEST_SUITE_P(
    Circuits, CircuitEncodeTest,
    testing::Values(CircuitCase{"BloOneOctetZero", SS7Message::BLO, [](ISUPMessage&) {}, "00"},
                    CircuitCase{"GrsRangeOnly", SS7Message::GRS, RangeAndStatus, "02 00 01 03"},
                    CircuitCase{"CgbRangeAndStatus", SS7Message::CGB,
                                [](ISUPMessage& m) {
                                    Add<ISUPCircuitGroupSupervisionMsgTypeInd>(
                                        m, [](auto& p) { p.typeIndicator = 1; });
                                    RangeAndStatus(m);
                                },
                                "01 02 00 02 03 05"},
                    CircuitCase{"CqrPointersToBothParameters", SS7Message::CQR,
                                [](ISUPMessage& m) {
                                    Add<ISUPRangeAndStatus>(m, [](auto& p) { p.range = 1; });
                                    Add<ISUPCircuitStateInd>(m, [](auto& p) {
                                        p.count = 2;
                                        p.maintenanceBlockingState[0] = 1;
                                        p.callProcessingState[1] = 3;
                                        p.hardwareBlockingState[1] = 2;
                                    });
                                },
                                "03 04 00 01 01 02 01 2C"},
                    CircuitCase{"CpgAccessTransportBehindAPointer", SS7Message::CPG,
                                [](ISUPMessage& m) {
                                    Add<ISUPEventInf>(m, [](auto& p) { p.eventIndicator = 1; });
                                    Add<ISUPAccessTransport>(m, [](auto& p) {
                                        p.content = {0x41, 0x42};
                                    });
                                },
                                "01 01 03 02 41 42"},
                    CircuitCase{"CpgRedirectionNumberBehindAPointer", SS7Message::CPG,
                                [](ISUPMessage& m) {
                                    Add<ISUPEventInf>(m, [](auto&) {});
                                    Add<ISUPRedirectionNumber>(m,
                                                               [](auto& p) { p.digits = "12345"; });
                                },
                                "01 01 0C 05 81 10 21 43 05"},
                    CircuitCase{"CotOptionalPointerAlwaysZero", SS7Message::COT,
                                [](ISUPMessage& m) {
                                    Add<ISUPContinuityInd>(m, [](auto& p) { p.continuity = 1; });
                                },
                                "01 00"},
                    CircuitCase{"RlcEndOctetOnlyWithOptionalPart", SS7Message::RLC,
                                [](ISUPMessage& m) {
                                    EndOnly(m);
                                    Add<ISUPCauseInd>(m, [](auto& p) { p.causeValue = 31; });
                                },
                                "01 12 02 80 9F 00"},
                    CircuitCase{"FarEndOctetAfterOptionalPart", SS7Message::FAR,
                                [](ISUPMessage& m) {
                                    Add<ISUPFacilityInd>(m, [](auto& p) { p.facility = 2; });
                                    Add<ISUPUserToUserInd>(m, [](auto& p) {
                                        p.type = 0;
                                        p.networkDiscard = 1;
                                    });
                                    EndOnly(m);
                                },
                                "02 01 2A 01 00 00"}),
    [](const testing::TestParamInfo<CircuitCase>& info) { return std::string(info.param.name); });

TEST(CircuitEncode, BlockingCarriesSioLabelCicAndTypeBehindEachOther) {
    FakeDirectory directory(0x1234, 0x0567);
    ISUPCircuit& circuit = directory.Add(1, 0x123);
    ISUPMessage message(SS7Message::BLO, circuit);
    TxProtocolMsg tx;
    EXPECT_EQ(message.EncodeBlocking(tx), 4);
    uint8_t label[4];
    circuit.GetLabel().Encode(label);
    Bytes expected = {0x85, label[0], label[1], label[2], label[3], 0x23, 0x01, 0x13, 0x00};
    EXPECT_EQ(ToHex(tx.Payload()), ToHex(expected));
}

TEST(CircuitEncode, LabelCarriesGroupPointCodesAndCicAsLinkSelection) {
    FakeDirectory directory(4901, 2067);
    ISUPMessage message(SS7Message::RSC, directory.Add(7, 0x127));
    TxProtocolMsg tx;
    message.Encode(tx);
    // DPC 2-100-5, OPC 1-2-3, SLS 7 (the low bits of CIC 0x127).
    EXPECT_EQ(ToHex(tx.Payload().subspan(1, 4)), "25 D3 04 72");
}

TEST(CircuitEncode, SecondEncodeReplacesTheFirst) {
    FakeDirectory directory(1, 2);
    ISUPCircuit& circuit = directory.Add(1, 5);
    TxProtocolMsg tx;
    ISUPMessage rel(SS7Message::REL, circuit);
    rel.SetOverrideText("12=8090");
    rel.Encode(tx);
    ISUPMessage ubl(SS7Message::UBL, circuit);
    EXPECT_EQ(ubl.Encode(tx), 4);
    EXPECT_EQ(ToHex(tx.Sif()), "05 00 14 00");
}

TEST(EncodeRefusal, MessageWithoutCircuitWhereOneIsNeeded) {
    ISUPMessage message(SS7Message::BLO);
    TxProtocolMsg tx;
    EXPECT_THROW(message.Encode(tx), KBaseException);
}

TEST(EncodeRefusal, MissingMandatoryParameter) {
    ISUPMessage rel(SS7Message::REL);
    TxProtocolMsg tx;
    try {
        rel.Encode(tx);
        FAIL() << "encoded a REL without cause";
    } catch (const KBaseException& e) {
        EXPECT_STREQ(e.what(), "Encode | Mandatory parameter missing: Cause indicators");
    }
}

TEST(EncodeRefusal, MessageLongerThanASignalUnitIsRefused) {
    // Two entries of 255 octets cannot share 272 octets.
    std::string big(510, 'a');
    ISUPMessage iam(SS7Message::IAM);
    iam.SetOverrideText("6=00,7=6001,9=0a,2=00,4=8310,f0=" + big + ",f1=" + big);
    TxProtocolMsg tx;
    EXPECT_THROW(iam.Encode(tx), KBaseException);
    EXPECT_LE(tx.Sif().size(), TxProtocolMsg::kCapacity);
}

TEST(EncodeRefusal, UserDataLongerThanOneLengthOctetIsRefused) {
    FakeDirectory directory(1, 2);
    ISUPMessage usr(SS7Message::USR, directory.Add(1, 5));
    auto uui = std::make_unique<ISUPUserToUserInf>();
    uui->content.assign(256, 0x11);
    usr.AddParameter(std::move(uui));
    TxProtocolMsg tx;
    EXPECT_THROW(usr.Encode(tx), KBaseException);
}

TEST(CopyAddrFromArray, PacksTwoDigitsPerOctetLowNibbleFirst) {
    struct Case {
        const char* digits;
        const char* octets;
    } cases[] = {{"12345", "21 43 05"}, {"1234", "21 43"}, {"", ""}, {":;<=>?", "BA DC FE"}};
    for (const Case& c : cases) {
        TxProtocolMsg tx;
        tx.Init(0);
        int n = tx.CopyAddrFromArray(c.digits);
        EXPECT_EQ(ToHex(tx.Sif().subspan(1)), c.octets) << c.digits;
        EXPECT_EQ(n, static_cast<int>(Hex(c.octets).size())) << c.digits;
    }
}

}  // namespace
