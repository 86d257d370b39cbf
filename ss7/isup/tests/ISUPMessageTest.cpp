// The message object: its parameter list, copies, type validity, and every
// message type encoded and decoded back.
#include <gtest/gtest.h>

#include "ISUPTestSupport.h"
#include "ss7/isup/STD/ISUPContentParameters.h"
#include "ss7/isup/STD/ISUPMessageTable.h"
#include "ss7/isup/STD/ISUPNumberParameters.h"

using namespace isuptest;

namespace {

std::unique_ptr<ISUPCauseInd> Cause(uint8_t value) {
    auto cause = std::make_unique<ISUPCauseInd>();
    cause->causeValue = value;
    return cause;
}

TEST(MessageType, ValidForTheCodedTypesOnly) {
    const std::vector<uint32_t> valid = {1,  2,  5,  6,  7,  8,  9,  12, 13, 14, 16,
                                         17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
                                         31, 32, 33, 41, 42, 43, 44, 45, 47, 56};
    for (uint32_t type = 0; type < 256; ++type) {
        bool expected = std::find(valid.begin(), valid.end(), type) != valid.end();
        EXPECT_EQ(ISUPMessage::IsValid(type), expected) << type;
        EXPECT_EQ(FindMessageRow(static_cast<SS7Message>(type)) != nullptr, expected) << type;
    }
}

TEST(MessageParameters, FirstOfTwoWithTheSameCodeIsTheOneFoundAndRemoved) {
    ISUPMessage message(SS7Message::REL);
    message.AddParameter(Cause(16));
    message.AddParameter(Cause(17));
    EXPECT_EQ(message.Get<ISUPCauseInd>()->causeValue, 16);
    message.RemoveParameter(SS7Parameter::CauseIndicators);
    EXPECT_EQ(message.Get<ISUPCauseInd>()->causeValue, 17);
    message.RemoveParameter(SS7Parameter::CauseIndicators);
    EXPECT_EQ(message.Get<ISUPCauseInd>(), nullptr);
    message.RemoveParameter(SS7Parameter::CauseIndicators);
    EXPECT_TRUE(message.Parameters().empty());
}

TEST(MessageParameters, SecondRecordOfACodeIsNotEncoded) {
    ISUPMessage message(SS7Message::REL);
    message.AddParameter(Cause(16));
    message.AddParameter(Cause(17));
    TxProtocolMsg tx;
    message.Encode(tx);
    EXPECT_EQ(ToHex(tx.Sif()), "0C 02 00 02 80 90");
}

TEST(MessageCopy, LeavesOutTheCompatibilityInformation) {
    ISUPMessage message(SS7Message::IAM);
    message.AddParameter(std::make_unique<ISUPParameterCompatibilityInf>());
    auto called = std::make_unique<ISUPCalledPartyNumber>();
    called->digits = "555";
    message.AddParameter(std::move(called));
    message.AddParameter(std::make_unique<ISUPMessageCompatibilityInf>());
    message.SetOverrideText("0a=01");
    ISUPMessage copy(message);
    ASSERT_EQ(copy.Parameters().size(), 1u);
    EXPECT_EQ(copy.Get<ISUPCalledPartyNumber>()->digits, "555");
    EXPECT_NE(copy.Get<ISUPCalledPartyNumber>(), message.Get<ISUPCalledPartyNumber>());
    EXPECT_EQ(copy.GetOverrideText(), "0a=01");
    EXPECT_EQ(copy.GetType(), SS7Message::IAM);
}

TEST(MessageCopy, CopyParametersAppendsBehindExistingRecords) {
    ISUPMessage source(SS7Message::REL);
    source.AddParameter(Cause(31));
    ISUPMessage target(SS7Message::REL);
    target.AddParameter(Cause(16));
    target.CopyParameters(&source);
    ASSERT_EQ(target.Parameters().size(), 2u);
    EXPECT_EQ(target.Get<ISUPCauseInd>()->causeValue, 16);
    EXPECT_EQ(static_cast<ISUPCauseInd*>(target.Parameters()[1].get())->causeValue, 31);
}

TEST(MessageCircuit, ByIdentifierFromTheDirectory) {
    FakeDirectory directory(1, 2);
    ISUPCircuit& circuit = directory.Add(7, 40);
    EXPECT_EQ(ISUPMessage(SS7Message::BLO, 7, directory).GetCircuit(), &circuit);
    EXPECT_EQ(ISUPMessage(SS7Message::BLO, 8, directory).GetCircuit(), nullptr);
}

// Every coded type with every parameter it can carry: what is decoded from
// the encoded octets encodes to the same octets again.
class EveryMessageType : public testing::TestWithParam<uint32_t> {};

TEST_P(EveryMessageType, DecodesWhatItEncodes) {
    SS7Message type = static_cast<SS7Message>(GetParam());
    FakeDirectory directory(0x0100, 0x0200);
    ISUPCircuit& circuit = directory.Add(1, 0x0ABC);
    ISUPMessage sent(type, circuit);
    FillAllParameters(sent);
    TxProtocolMsg tx;
    int length = sent.Encode(tx);
    ASSERT_EQ(length, static_cast<int>(tx.SifLength()));

    // The far end's circuit of the same CIC, toward our point code.
    FakeDirectory farEnd(0x0200, 0x0100);
    ISUPCircuit& farCircuit = farEnd.Add(9, 0x0ABC);
    RxProtocolMsg rx = Received(tx);
    ASSERT_EQ(rx.GetCircuit(false, farEnd), &farCircuit);
    ISUPMessage received(static_cast<SS7Message>(rx.MessageType()), farCircuit);
    ASSERT_TRUE(received.Decode(rx)) << SS7MessageName(type) << ": " << ToHex(tx.Sif());
    const ISUPMessageRow& row = *FindMessageRow(type);
    // The optional part, when there is one, ends with its end octet.
    size_t carried = row.fixed.size() + row.variable.size() +
                     (row.optional.empty() ? 0 : row.optional.size() + 1);
    EXPECT_EQ(received.Parameters().size(), carried);

    TxProtocolMsg again;
    received.Encode(again);
    EXPECT_EQ(ToHex(again.Sif()), ToHex(tx.Sif())) << SS7MessageName(type);
}

INSTANTIATE_TEST_SUITE_P(Types, EveryMessageType,
                         testing::Values(1, 2, 5, 6, 7, 8, 9, 12, 13, 14, 16, 17, 18, 19, 20, 21,
                                         22, 23, 24, 25, 26, 27, 31, 32, 33, 41, 42, 43, 44, 45, 47,
                                         56),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return std::string(
                                 SS7MessageName(static_cast<SS7Message>(info.param)));
                         });

}  // namespace
