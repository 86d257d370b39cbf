// The group maintenance procedures on the message thread: group blocking
// received and sent, group reset received and sent, and the group query.
// Group G1 has CICs 1 to 31 on circuits 0 to 30; circuit 15 (timeslot 16)
// is not usable and starts locally blocked for hardware failure.
#include "KIsupTestSupport.h"
#include "ss7/isup/STD/ISUPIndicatorParameters.h"
#include "ss7/isup/procedures/CallProcessingControl.h"
#include "ss7/isup/procedures/CircuitSupervisionControl.h"

using namespace isuptest;

namespace {

constexpr unsigned kUnusable = 15;

class ISUPCircuitGroupProceduresTest : public KIsupFixture {
protected:
    ISUPCircuitGroupProceduresTest() { Group("G1").mtpResumed = true; }

    // A group message on the circuit: range and status (bits as given,
    // the rest 0) and, for CGB and CGU, the supervision type.
    ISUPMessage GroupMessage(SS7Message type, uint32_t id, unsigned range,
                             std::vector<unsigned> marked = {}, int typeIndicator = -1) {
        ISUPMessage message(type, Circuit(id));
        auto status = std::make_unique<ISUPRangeAndStatus>();
        status->range = uint8_t(range);
        for (unsigned at : marked)
            status->status[at] = 1;
        message.AddParameter(std::move(status));
        if (typeIndicator >= 0) {
            auto indicator = std::make_unique<ISUPCircuitGroupSupervisionMsgTypeInd>();
            indicator->typeIndicator = uint8_t(typeIndicator);
            message.AddParameter(std::move(indicator));
        }
        return message;
    }
    std::vector<unsigned> AllOf(unsigned range) {
        std::vector<unsigned> all;
        for (unsigned i = 0; i <= range; ++i)
            all.push_back(i);
        return all;
    }
    void FromApplication(ISUPMessage message) {
        manager.SendMessage(SS7_MODULE_ISUP, message.GetCircuit()->GetId(), &message);
    }
    std::vector<Delivered> Of(SS7Message type) {
        std::vector<Delivered> found;
        for (const Delivered& d : application.Taken())
            if (d.type == type)
                found.push_back(d);
        return found;
    }
    bool FireTimer(uint32_t id, tagIsupTimer timer) {
        return Fire(Circuit(id).GetTimers()->Handle(timer)) && Settle();
    }
    CircuitSupervisionControl& CSC(uint32_t id) { return *Circuit(id).GetCSC(); }
};

TEST_F(ISUPCircuitGroupProceduresTest, AReceivedCgbOutsideOneToThirtyOneIsNotAnswered) {
    struct Case {
        unsigned range;
        int typeIndicator;
    };
    for (const Case& c : {Case{0, 0}, Case{32, 0}, Case{0, 1}, Case{32, 1}}) {
        SCOPED_TRACE(testing::Message() << "range " << c.range << " type " << c.typeIndicator);
        FromFarEnd(GroupMessage(SS7Message::CGB, 0, c.range, {0, 1}, c.typeIndicator));
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Transfers(SS7Message::CGBA), 0);
        EXPECT_EQ(CSC(0).mgbr.GetState(), KGroupReception::Idle);
        EXPECT_EQ(CSC(0).hgbr.GetState(), KGroupReception::Idle);
        EXPECT_FALSE(CSC(1).blr.IsRemotelyMBlocked());
    }
    EXPECT_TRUE(application.Taken().empty());
}

TEST_F(ISUPCircuitGroupProceduresTest, ARangeThirtyOneCgbIsAcknowledgedWithItsOwnParameters) {
    FromFarEnd(GroupMessage(SS7Message::CGB, 0, 31, AllOf(31), 0));
    ASSERT_TRUE(Settle());
    // The CGBA (1A) carries the CGB's (18) parameter octets.
    EXPECT_EQ(Lines("[opc:(2.100.5) dpc:(1.2.3) sls:1] cic=0001 <- CGB "), 1);
    // Type indicator 00, then range and status: 1F FF FF FF FF.
    EXPECT_EQ(SentHex(SS7Message::CGBA, 0), "01 00 1A 00 02 00 05 1F FF FF FF FF");
    EXPECT_EQ(CSC(0).mgbr.GetState(), KGroupReception::Idle);
    for (uint32_t id : {0u, 14u, 16u, 30u})
        EXPECT_TRUE(CSC(id).blr.IsRemotelyMBlocked()) << id;
    // The application side gets the whole group's picture: every usable
    // circuit blocked, the unusable one left out.
    const auto cgbs = Of(SS7Message::CGB);
    ASSERT_EQ(cgbs.size(), 1u);
    EXPECT_EQ(cgbs[0].object, 0u);
    EXPECT_EQ(cgbs[0].range, 30);
    EXPECT_EQ(cgbs[0].typeIndicator, 0);
    std::vector<uint8_t> picture(31, 1);
    picture[kUnusable] = 0;
    EXPECT_EQ(cgbs[0].status, picture);

    // A CGU of two circuits lifts those two; the picture lists the others.
    FromFarEnd(GroupMessage(SS7Message::CGU, 0, 1, {0, 1}, 0));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Transfers(SS7Message::CGUA, 0), 1);
    EXPECT_FALSE(CSC(0).blr.IsRemotelyMBlocked());
    EXPECT_FALSE(CSC(1).blr.IsRemotelyMBlocked());
    EXPECT_TRUE(CSC(2).blr.IsRemotelyMBlocked());
    const auto cgus = Of(SS7Message::CGU);
    ASSERT_EQ(cgus.size(), 1u);
    std::vector<uint8_t> unblocked(31, 0);
    unblocked[0] = unblocked[1] = 1;
    EXPECT_EQ(cgus[0].status, unblocked);
}

TEST_F(ISUPCircuitGroupProceduresTest, AHardwareCgbBlocksRemotelyAndAGrsBetweenDropsTheAnswer) {
    FromFarEnd(GroupMessage(SS7Message::CGB, 2, 2, {0, 2}, 1));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Transfers(SS7Message::CGBA, 2), 1);
    EXPECT_TRUE(CSC(2).hrb.IsRemotelyHBlocked());
    EXPECT_FALSE(CSC(3).hrb.IsRemotelyHBlocked());
    EXPECT_TRUE(CSC(4).hrb.IsRemotelyHBlocked());
    const auto cgbs = Of(SS7Message::CGB);
    ASSERT_EQ(cgbs.size(), 1u);
    EXPECT_EQ(cgbs[0].typeIndicator, 1);
    std::vector<uint8_t> picture(31, 0);
    picture[2] = picture[4] = picture[kUnusable] = 1;  // hardware counts the unusable one
    EXPECT_EQ(cgbs[0].status, picture);

    // A GRS processed before the queued CGBA returns HGBR to Idle: the
    // CGBA is not sent.
    {
        rozozi::KWriterMutex writer(stack.Lock());
        FromFarEnd(GroupMessage(SS7Message::CGB, 10, 1, {0, 1}, 1));
        FromFarEnd(GroupMessage(SS7Message::GRS, 10, 1));
    }
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Transfers(SS7Message::CGBA), 1);
    EXPECT_EQ(Lines("0x0a | BlockingResp received in invalid state(Idle)"), 1);
    EXPECT_FALSE(CSC(10).hrb.IsRemotelyHBlocked());
    EXPECT_EQ(Transfers(SS7Message::GRA, 10), 1);
}

TEST_F(ISUPCircuitGroupProceduresTest, AGrsIsAnsweredWithTheLocalBlockingsAndResetsIdleCircuits) {
    CSC(3).bls.SetState(BlockingUnblockingMessageSending::LocallyBlocked);
    CSC(4).bls.SetState(BlockingUnblockingMessageSending::WaitForBLA);
    CSC(5).hlb.SetState(HardwareFailureOrientedLocallyBlocking::LocallyBlocked);
    CSC(7).bls.SetState(BlockingUnblockingMessageSending::WaitForUBA);
    CSC(8).hrb.SetState(HardwareFailureOrientedRemotelyBlocking::RemotelyBlocked);
    CSC(9).blr.SetState(BlockingUnblockingMessageReception::RemotelyBlocked);
    FromFarEnd(GroupMessage(SS7Message::GRS, 0, 30));
    ASSERT_TRUE(Settle());
    // GRA 29: range 30 (1E) and bits 3, 4, 5 and 15: 38 80 00 00.
    EXPECT_EQ(SentHex(SS7Message::GRA, 0), "01 00 29 02 00 05 1E 38 80 00 00");
    EXPECT_EQ(CSC(0).cgrr.GetState(), CircuitGroupResetReception::Idle);
    // Every idle circuit not blocked here gets an RSC; 3, 4, 5, 7 and 15
    // do not.
    std::vector<uint32_t> reset;
    for (const Delivered& d : Of(SS7Message::RSC))
        reset.push_back(d.object);
    std::vector<uint32_t> expected;
    for (uint32_t id = 0; id < 31; ++id)
        if (id != 3 && id != 4 && id != 5 && id != 7 && id != kUnusable)
            expected.push_back(id);
    EXPECT_EQ(reset, expected);
    // The far end's hardware blocking is forgotten, its maintenance
    // blocking and this exchange's own blockings stay.
    EXPECT_FALSE(CSC(8).hrb.IsRemotelyHBlocked());
    EXPECT_TRUE(CSC(9).blr.IsRemotelyMBlocked());
    EXPECT_TRUE(CSC(3).bls.IsLocallyMBlocked());
    EXPECT_TRUE(CSC(5).hlb.IsLocallyHBlocked());

    // Range 0 and range 32 are discarded without a GRA.
    for (unsigned range : {0u, 32u}) {
        FromFarEnd(GroupMessage(SS7Message::GRS, 0, range));
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Transfers(SS7Message::GRA), 1) << range;
    }
}

// Q.764 2.10.3.2: a GRS over a circuit with an answered call: call
// processing tells the application (RSC) and waits for its release
// response; the GRA leaves only once that call's reset is complete, and
// only once.
TEST_F(ISUPCircuitGroupProceduresTest, AGraWaitsForTheCallsOfTheRangeToBeReset) {
    Circuit(2).callDirection = ISUPCircuit::kIncomingCall;
    Circuit(2).seizureMark = false;
    Circuit(2).GetCPC()->incoming->state = CallProcessingControlIncoming::Answered;
    FromFarEnd(GroupMessage(SS7Message::GRS, 0, 3));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Circuit(2).GetCPC()->incoming->state,
              CallProcessingControlIncoming::WaitForGroupResetComplete);
    ASSERT_EQ(Of(SS7Message::RSC).size(), 4u);  // every circuit of the range
    EXPECT_EQ(Transfers(SS7Message::GRA), 0);
    EXPECT_EQ(CSC(0).cgrr.GetState(), CircuitGroupResetReception::WaitForGroupResetComplete);

    FromApplication(ISUPMessage(SS7Message::RLC, Circuit(2)));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(SentHex(SS7Message::GRA, 0), "01 00 29 02 00 02 03 00");  // range 3, none blocked
    EXPECT_EQ(CSC(0).cgrr.GetState(), CircuitGroupResetReception::Idle);
    EXPECT_EQ(Circuit(2).GetCPC()->incoming->state, CallProcessingControlIncoming::Idle);
    EXPECT_EQ(Circuit(2).callDirection, ISUPCircuit::kNoCall);
    EXPECT_EQ(Transfers(SS7Message::RLC), 0);
}

TEST_F(ISUPCircuitGroupProceduresTest, AGroupResetSentRepeatsUntilAMatchingGra) {
    CSC(1).bls.SetState(BlockingUnblockingMessageSending::LocallyBlocked);
    CSC(2).blr.SetState(BlockingUnblockingMessageReception::RemotelyBlocked);
    FromApplication(GroupMessage(SS7Message::GRS, 0, 3));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Transfers(SS7Message::GRS, 0), 1);
    EXPECT_FALSE(CSC(1).bls.IsLocallyMBlocked());  // lifted without a UBL
    EXPECT_EQ(Transfers(SS7Message::UBL), 0);
    EXPECT_EQ(CSC(0).cgrs.GetState(), CircuitGroupResetSending::WaitForGRA);
    // A GRA of another range is discarded; T22 repeats the saved GRS.
    FromFarEnd(GroupMessage(SS7Message::GRA, 0, 2));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(CSC(0).cgrs.GetState(), CircuitGroupResetSending::WaitForGRA);
    ASSERT_TRUE(FireTimer(0, isupT22));
    EXPECT_EQ(Transfers(SS7Message::GRS, 0), 2);
    ASSERT_NE(Circuit(0).GetCurrentMessage(), nullptr);
    EXPECT_EQ(Circuit(0).GetCurrentMessage()->GetType(), SS7Message::GRS);
    // The matching GRA sets the far end's maintenance blocking per circuit.
    FromFarEnd(GroupMessage(SS7Message::GRA, 0, 3, {3}));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(CSC(0).cgrs.GetState(), CircuitGroupResetSending::Idle);
    EXPECT_FALSE(CSC(2).blr.IsRemotelyMBlocked());
    EXPECT_TRUE(CSC(3).blr.IsRemotelyMBlocked());
    EXPECT_FALSE(Circuit(0).GetTimers()->IsRunning(isupT22));
    EXPECT_FALSE(Circuit(0).GetTimers()->IsRunning(isupT23));
    EXPECT_EQ(Of(SS7Message::GRA).size(), 1u);
}

TEST_F(ISUPCircuitGroupProceduresTest, ACqmIsAnsweredWithThisExchangesCircuitStates) {
    // Range 0: one state octet, idle (call state 3 in bits 3-4): 0C.
    FromFarEnd(GroupMessage(SS7Message::CQM, 0, 0));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(SentHex(SS7Message::CQR, 0), "01 00 2B 03 04 00 01 00 01 0C");
    EXPECT_TRUE(application.Taken().empty());  // a CQM is not reported

    // Range 2: locally and remotely maintenance blocked, hardware blocked.
    CSC(0).bls.SetState(BlockingUnblockingMessageSending::LocallyBlocked);
    CSC(1).blr.SetState(BlockingUnblockingMessageReception::RemotelyBlocked);
    CSC(2).hlb.SetState(HardwareFailureOrientedLocallyBlocking::LocallyBlocked);
    CSC(2).hrb.SetState(HardwareFailureOrientedRemotelyBlocking::RemotelyBlocked);
    FromFarEnd(GroupMessage(SS7Message::CQM, 0, 2));
    ASSERT_TRUE(Settle());
    const auto answers = SentSifs(SS7Message::CQR, 0);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], (ss7test::Bytes{0x01, 0x00, 0x2B, 0x03, 0x04, 0x00, 0x01, 0x02, 0x03,
                                          0x0D, 0x0E, 0x3C}));
    // Range 32 is discarded.
    FromFarEnd(GroupMessage(SS7Message::CQM, 0, 32));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Transfers(SS7Message::CQR), 2);
}

TEST_F(ISUPCircuitGroupProceduresTest, AQueryReportsOneStatusBytePerCircuitAndCorrects) {
    CSC(1).blr.SetState(BlockingUnblockingMessageReception::RemotelyBlocked);
    FromApplication(GroupMessage(SS7Message::CQM, 0, 2));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Transfers(SS7Message::CQM, 0), 1);
    EXPECT_TRUE(Circuit(0).GetTimers()->IsRunning(isupT28));
    // The far end: circuit 0 idle and blocked by itself; circuit 1 idle and
    // not blocked; circuit 2 idle.
    ISUPMessage cqr = GroupMessage(SS7Message::CQR, 0, 2);
    auto states = std::make_unique<ISUPCircuitStateInd>();
    states->count = 3;
    for (unsigned i = 0; i < 3; ++i)
        states->callProcessingState[i] = 3;
    states->maintenanceBlockingState[0] = 1;
    cqr.AddParameter(std::move(states));
    FromFarEnd(cqr);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(CSC(0).cqs.GetState(), CircuitGroupQuerySending::Idle);
    EXPECT_FALSE(Circuit(0).GetTimers()->IsRunning(isupT28));
    EXPECT_TRUE(CSC(0).blr.IsRemotelyMBlocked());
    EXPECT_FALSE(CSC(1).blr.IsRemotelyMBlocked());
    std::vector<Delivered> reports;
    for (const Delivered& d : application.Taken())
        if (d.operation == SS7OP_CHANNEL_STATUS)
            reports.push_back(d);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].object, 0u);
    EXPECT_EQ(reports[0].data, (std::vector<uint8_t>{0x16, 0, 0}));

    // A CQR of range 32 is discarded and T28 decides: the whole group is
    // reset with a GRS of range 30 from its first circuit (a GRS carries
    // no status octets).
    FromApplication(GroupMessage(SS7Message::CQM, 0, 2));
    ASSERT_TRUE(Settle());
    ISUPMessage wide = GroupMessage(SS7Message::CQR, 0, 32);
    wide.AddParameter(std::make_unique<ISUPCircuitStateInd>());
    FromFarEnd(wide);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(CSC(0).cqs.GetState(), CircuitGroupQuerySending::WaitForCQR);
    ASSERT_TRUE(FireTimer(0, isupT28));
    EXPECT_EQ(SentHex(SS7Message::GRS, 0), "01 00 17 02 00 01 1E");
    EXPECT_EQ(CSC(0).cgrs.GetState(), CircuitGroupResetSending::WaitForGRA);
}

// The call part of the comparison, one position per row: this exchange's
// call direction against the far end's call processing state. A call here
// that the far end does not have is reset (an RSC, which clears it towards
// the application side); a transient state leaves the circuit alone.
TEST_F(ISUPCircuitGroupProceduresTest, AQueryAnswerOfNoCallResetsTheCircuitsWithACall) {
    struct Row {
        uint32_t here;
        uint8_t far;  // 0 transient, 1 incoming busy, 2 outgoing busy, 3 idle
        uint8_t status;
        bool reset;
    } rows[] = {
        {ISUPCircuit::kIncomingCall, 3, 0x00, true},  {ISUPCircuit::kOutgoingCall, 3, 0x00, true},
        {ISUPCircuit::kIncomingCall, 0, 0x00, false}, {ISUPCircuit::kIncomingCall, 2, 0x05, false},
        {ISUPCircuit::kOutgoingCall, 1, 0x03, false}, {ISUPCircuit::kNoCall, 3, 0x00, false},
    };
    const uint8_t range = uint8_t(std::size(rows) - 1);
    for (uint32_t i = 0; i <= range; ++i)
        Circuit(i).callDirection = rows[i].here;
    FromApplication(GroupMessage(SS7Message::CQM, 0, range));
    ASSERT_TRUE(Settle());
    ISUPMessage cqr = GroupMessage(SS7Message::CQR, 0, range);
    auto states = std::make_unique<ISUPCircuitStateInd>();
    states->count = uint8_t(range + 1);
    for (uint32_t i = 0; i <= range; ++i)
        states->callProcessingState[i] = rows[i].far;
    cqr.AddParameter(std::move(states));
    FromFarEnd(cqr);
    ASSERT_TRUE(Settle());
    std::vector<uint8_t> expected;
    for (uint32_t i = 0; i <= range; ++i) {
        SCOPED_TRACE(i);
        expected.push_back(rows[i].status);
        EXPECT_EQ(Transfers(SS7Message::RSC, i), rows[i].reset ? 1 : 0);
        // The reset clears a call through call processing (the case against
        // libss7 shows it); the others keep theirs.
        if (!rows[i].reset) {
            EXPECT_EQ(Circuit(i).callDirection, rows[i].here);
        }
    }
    std::vector<Delivered> reports;
    for (const Delivered& d : application.Taken())
        if (d.operation == SS7OP_CHANNEL_STATUS)
            reports.push_back(d);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].data, expected);
}

TEST_F(ISUPCircuitGroupProceduresTest, AMaintenanceGroupBlockingRepeatsTheSavedCgb) {
    FromApplication(GroupMessage(SS7Message::CGB, 0, 30, {0, 1, 2}, 0));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Transfers(SS7Message::CGB, 0), 1);
    EXPECT_EQ(CSC(0).mgbs.GetState(), KGroupSending::WaitForCGBA);
    for (uint32_t id : {0u, 1u, 2u})
        EXPECT_EQ(CSC(id).bls.GetState(), BlockingUnblockingMessageSending::LocallyBlocked);
    EXPECT_FALSE(CSC(3).bls.IsLocallyMBlocked());
    // T18: the non-waiting HGBS writes its invalid-state line; the saved
    // CGB is current again and repeated.
    Circuit(0).SetCurrentMessage(std::make_unique<ISUPMessage>(SS7Message::RSC, Circuit(0)));
    ASSERT_TRUE(FireTimer(0, isupT18));
    EXPECT_EQ(Lines("0x00 | T18Expired received in invalid state(Idle)"), 1);
    EXPECT_EQ(Transfers(SS7Message::CGB, 0), 2);
    EXPECT_EQ(Circuit(0).GetCurrentMessage()->GetType(), SS7Message::CGB);
    // A CGBA with more than 32 bits set (range 40) is discarded.
    FromFarEnd(GroupMessage(SS7Message::CGBA, 0, 40, AllOf(40), 0));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(CSC(0).mgbs.GetState(), KGroupSending::WaitForCGBA);
    FromFarEnd(GroupMessage(SS7Message::CGBA, 0, 30, {0, 1}, 0));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(CSC(0).mgbs.GetState(), KGroupSending::Idle);
    EXPECT_FALSE(Circuit(0).GetTimers()->IsRunning(isupT19));
    EXPECT_TRUE(Of(SS7Message::CGBA).empty());  // the application side is not told
}

TEST_F(ISUPCircuitGroupProceduresTest, AHardwareGroupBlockingIsReportedWhenAcknowledgedAsAsked) {
    FromApplication(GroupMessage(SS7Message::CGU, 0, 30, {4}, 1));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(CSC(0).hgbs.GetState(), KGroupSending::WaitForCGUA);
    // A blocking request while waiting for CGUA replaces it.
    FromApplication(GroupMessage(SS7Message::CGB, 0, 30, {4, 5}, 1));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(CSC(0).hgbs.GetState(), KGroupSending::WaitForCGBA);
    EXPECT_FALSE(Circuit(0).GetTimers()->IsRunning(isupT20));
    EXPECT_FALSE(Circuit(0).GetTimers()->IsRunning(isupT21));
    EXPECT_TRUE(Circuit(0).GetTimers()->IsRunning(isupT18));
    EXPECT_TRUE(CSC(4).hlb.IsLocallyHBlocked());
    EXPECT_TRUE(CSC(5).hlb.IsLocallyHBlocked());
    FromFarEnd(GroupMessage(SS7Message::CGBA, 0, 30, {4, 5}, 1));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(CSC(0).hgbs.GetState(), KGroupSending::Idle);
    const auto cgbs = Of(SS7Message::CGB);
    ASSERT_EQ(cgbs.size(), 1u);
    EXPECT_EQ(cgbs[0].typeIndicator, 1);
    std::vector<uint8_t> picture(31, 0);
    picture[4] = picture[5] = picture[kUnusable] = 1;
    EXPECT_EQ(cgbs[0].status, picture);
}

}  // namespace
