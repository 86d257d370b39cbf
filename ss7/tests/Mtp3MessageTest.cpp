#include <gtest/gtest.h>

#include "ROzozi/KBaseException.h"
#include "ss7/isup/RxProtocolMsg.h"
#include "ss7/mtp3/MTP3Msg.h"
#include "KSs7TestLogging.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Encoded(const MTP3RoutingLabel& label) {
    Bytes out(4);
    EXPECT_EQ(label.Encode(out.data()), 4);
    return out;
}

}  // namespace

TEST(Mtp3Label, EncodesQ704LayoutAndDecodesBack) {
    struct Case {
        KPointCode dpc, opc;
        uint8_t sls;
        Bytes octets;
        uint8_t decodedSls;
    } cases[] = {
        {{"d", 2, 100, 5}, {"o", 1, 2, 3}, 7, {0x25, 0xD3, 0x04, 0x72}, 7},
        {{}, {}, 0, {0, 0, 0, 0}, 0},
        {{}, {}, 17, {0, 0, 0, 0x10}, 1},                // only the low 4 bits of the SLS
        {{"", 9, 0, 15}, {}, 0, {0x07, 0x08, 0, 0}, 0},  // 3-bit groups masked
        {{"", 7, 255, 7}, {"", 7, 255, 7}, 15, {0xFF, 0xFF, 0xFF, 0xFF}, 15},
    };
    for (const Case& c : cases) {
        const MTP3RoutingLabel label(c.dpc, c.opc, c.sls);
        SCOPED_TRACE(ToString(label).c_str());
        EXPECT_EQ(Encoded(label), c.octets);
        const MTP3RoutingLabel back(c.octets.data());
        EXPECT_EQ(back.dpc, KPointCode("", c.dpc.first & 7, c.dpc.middle, c.dpc.last & 7));
        EXPECT_EQ(back.opc, KPointCode("", c.opc.first & 7, c.opc.middle, c.opc.last & 7));
        EXPECT_EQ(back.sls, c.decodedSls);
        EXPECT_EQ(back.dpc.name, "");
    }
    EXPECT_EQ(KPointCode("", 2, 100, 5).Code(), 4901u);
    EXPECT_EQ(KPointCode("", 1, 2, 3).Code(), 2067u);
    MTP3RoutingLabel label;
    EXPECT_THROW(label.Decode(nullptr), KBaseException);
}

TEST(Mtp3Label, PointCodesCompareByNumbersAndPrintWithTheirName) {
    EXPECT_EQ(KPointCode("a", 1, 2, 3), KPointCode("b", 1, 2, 3));
    EXPECT_NE(KPointCode("a", 1, 2, 3), KPointCode("a", 1, 2, 4));
    EXPECT_TRUE(KPointCode("", 2, 0, 0) > KPointCode("", 1, 255, 7));
    EXPECT_FALSE(KPointCode("", 1, 255, 7) > KPointCode("", 2, 0, 0));
    EXPECT_FALSE(KPointCode("", 1, 2, 3) > KPointCode("", 1, 2, 3));
    EXPECT_EQ(ToString(KPointCode("SP1", 1, 2, 3)), "SP1(1.2.3)");
    EXPECT_EQ(ToDashedString(KPointCode("SP1", 2, 100, 5)), "2-100-5");
    const MTP3RoutingLabel label({"B", 2, 100, 5}, {"A", 1, 2, 3}, 9);
    EXPECT_EQ(ToString(label), "opc:A(1.2.3) dpc:B(2.100.5) sls:9");
}

TEST(Mtp3Message, HeaderDecodingByLength) {
    const uint8_t payload[] = {0xB5, 0x25, 0xD3, 0x04, 0x72, 0x11};
    tagMTP3ServiceIndicator si{};
    tagMTP3NetworkIndicator ni{};
    MTP3RoutingLabel label;
    EXPECT_EQ(DecodeHeader(nullptr, 5, &si, &ni, &label), 0u);
    EXPECT_EQ(DecodeHeader(payload, 0, &si, &ni, &label), 0u);
    EXPECT_EQ(DecodeHeader(payload, 3, &si, &ni, &label), 1u);
    EXPECT_EQ(si, mtp3siISUP);
    EXPECT_EQ(ni, mtp3niNational);
    EXPECT_EQ(DecodeHeader(payload, 5, &si, &ni, nullptr), 1u);
    EXPECT_EQ(DecodeHeader(payload, 5, &si, &ni, &label), 5u);
    EXPECT_EQ(label.dpc, KPointCode("", 2, 100, 5));

    auto whole = MTP3Msg::FromRawData(payload, sizeof payload);
    EXPECT_EQ(whole->dataOffset, 5u);
    EXPECT_EQ(whole->SifLength(), 1u);
    auto shortOne = MTP3Msg::FromRawData(payload, 4);
    EXPECT_EQ(shortOne->dataOffset, 1u);
    EXPECT_EQ(shortOne->label.opc, KPointCode());
    EXPECT_EQ(MTP3Msg::FromRawData(payload, 0)->dataOffset, 0u);
}

TEST(Mtp3Message, SifAccessIsBoundsChecked) {
    auto msg = MTP3Msg::Create(MTP3RoutingLabel(), mtp3siTestMaintenance, 3);
    *msg->Byte(0) = 0x11;
    *msg->Byte(1) = 0xE0;
    *msg->Byte(2) = 0x0A;
    EXPECT_EQ(msg->DataDump(), "11 E0 0A");
    try {
        msg->Byte(3);
        FAIL() << "no exception";
    } catch (const KBaseException& e) {
        EXPECT_STREQ(e.what(), "Byte | Out of bounds offset: 3");
    }
    const uint8_t two[] = {1, 2};
    EXPECT_EQ(msg->SetData(two, 2), 2);
    EXPECT_EQ(msg->DataDump(), "01 02 0A");
    EXPECT_EQ(msg->SetData(two, 4), -1);
    auto empty = MTP3Msg::Create(MTP3RoutingLabel(), mtp3siManagement, 0);
    EXPECT_THROW(empty->Byte(0), KBaseException);
    EXPECT_EQ(empty->DataDump(), "");
}

TEST(Mtp3Message, SendingRewritesTheServiceInformationOctet) {
    // Spare bits 4-5 and the received network indicator are replaced.
    const uint8_t payload[] = {0x33, 0x25, 0xD3, 0x04, 0x72, 0x01};
    auto msg = MTP3Msg::FromRawData(payload, sizeof payload);
    EXPECT_EQ(msg->serviceIndicator, mtp3siSCCP);
    msg->networkIndicator = mtp3niNational;
    msg->EncodeSIOandLabel();
    EXPECT_EQ(Bytes(msg->Payload().begin(), msg->Payload().end()),
              (Bytes{0x83, 0x25, 0xD3, 0x04, 0x72, 0x01}));
    auto created =
        MTP3Msg::Create(MTP3RoutingLabel({"", 2, 100, 5}, {"", 1, 2, 3}, 7), mtp3siISUP, 2);
    EXPECT_EQ(Bytes(created->Payload().begin(), created->Payload().end()),
              (Bytes{0x85, 0x25, 0xD3, 0x04, 0x72, 0, 0}));
}

TEST(Mtp3Message, MeetsTheIsupCodecTypes) {
    // An ISUP payload (CIC 0x0123, type IAM 0x01) goes up as label + SIF.
    const uint8_t payload[] = {0x85, 0x25, 0xD3, 0x04, 0x72, 0x23, 0x01, 0x01};
    auto msg = MTP3Msg::FromRawData(payload, sizeof payload);
    RxProtocolMsg rx(msg->label.ToIsup(), msg->Sif());
    EXPECT_EQ(rx.Cic(), 0x0123);
    EXPECT_EQ(rx.MessageType(), 0x01);
    EXPECT_EQ(rx.Label().dpc.Value(), 4901);
    EXPECT_EQ(rx.Label().opc.Value(), 2067);
    EXPECT_EQ(rx.Label().sls, 7);
    const MTP3RoutingLabel back(rx.Label());
    EXPECT_EQ(back.dpc, KPointCode("", 2, 100, 5));
    EXPECT_EQ(back.opc, KPointCode("", 1, 2, 3));
    EXPECT_EQ(back.sls, 7);
}

TEST(Mtp3Message, CodeNamesFromTheirTables) {
    EXPECT_STREQ(GetStringMTP3ServiceIndicator(3), "SCCP");
    EXPECT_STREQ(GetStringMTP3ServiceIndicator(8), "Unknown value");
    EXPECT_STREQ(GetStringMTP3ServiceIndicator(10), "Satellite ISUP");
    EXPECT_STREQ(GetStringMTP3NetworkIndicator(2), "National");
    EXPECT_STREQ(GetStringMTP3NetworkIndicator(4), "Unknown value");
    EXPECT_STREQ(GetStringMTP3ManagementHC(0x14), "transfer-prohibited");
    EXPECT_STREQ(GetStringMTP3ManagementHC(0x99), "Unknown value");
    EXPECT_STREQ(GetStringMTP3TestHC(0x21), "signaling-link-test-acknowledgement");
    EXPECT_STREQ(GetStringMTP3Timer(Q704T17), "Q704T17");
    EXPECT_STREQ(GetStringMTP3Timer(7), "Unknown value");
}
