// Circuit supervision of one circuit on the message thread: the stack's own
// acknowledgement queued behind waiting messages, the repetition of an
// unacknowledged BLO in virtual time, blocking and reset interplay.
#include "KIsupTestSupport.h"
#include "ss7/isup/procedures/CallProcessingControl.h"
#include "ss7/isup/procedures/CircuitSupervisionControl.h"

using namespace isuptest;

namespace {

class ISUPCircuitSupervisionTest : public KIsupFixture {
protected:
    explicit ISUPCircuitSupervisionTest(const std::string& yaml = kTwoGroups,
                                        bool manualTimers = true)
        : KIsupFixture(yaml, manualTimers) {
        Group("G1").mtpResumed = true;
    }
    void FromFarEnd(SS7Message type, uint32_t id) {
        KIsupFixture::FromFarEnd(ISUPMessage(type, Circuit(id)));
    }
    void FromApplication(SS7Message type, uint32_t id) {
        ISUPMessage message(type, Circuit(id));
        manager.SendMessage(SS7_MODULE_ISUP, id, &message);
    }
    // The first line of this test holding the text; -1 when none.
    long FirstLine(const std::string& text) const {
        const auto lines = rozozi::test::LogLines("ss7");
        for (size_t i = logBase; i < lines.size(); ++i)
            if ((lines[i] + " ").find(text) != std::string::npos)  // as Lines
                return long(i);
        return -1;
    }
    CircuitSupervisionControl& CSC(uint32_t id) { return *Circuit(id).GetCSC(); }
};

TEST_F(ISUPCircuitSupervisionTest, TheBlaGoesOutOnlyWhenTheQueuedAnswerIsHandled) {
    {
        // The thread is held while a BLO and then a UBL of another circuit
        // wait: the BLA that the BLO queues comes after the UBL.
        rozozi::KWriterMutex writer(stack.Lock());
        FromFarEnd(SS7Message::BLO, 4);
        FromFarEnd(SS7Message::UBL, 5);
    }
    ASSERT_TRUE(Settle());
    const long blo = FirstLine("0x04 | BLO received: State(Idle)");
    const long ubl = FirstLine("0x05 | UBL received: State(Idle)");
    const long bla = FirstLine("0x04 | BlockingResp received: State(Wait For Blocking Resp.)");
    ASSERT_GE(blo, 0);
    ASSERT_GE(ubl, 0);
    ASSERT_GE(bla, 0);
    EXPECT_LT(blo, ubl);
    EXPECT_LT(ubl, bla);
    EXPECT_EQ(Transfers(SS7Message::BLA, 4), 1);
    EXPECT_EQ(Transfers(SS7Message::UBA, 5), 1);  // not blocked: answered at once
    EXPECT_LT(FirstTransfer(SS7Message::UBA, 5), FirstTransfer(SS7Message::BLA, 4));
    const auto delivered = application.Taken();
    ASSERT_EQ(delivered.size(), 1u);  // the UBL on an unblocked circuit is not reported
    EXPECT_EQ(delivered[0].type, SS7Message::BLO);
    EXPECT_EQ(delivered[0].object, 4u);
    // A second BLO is answered at once and not reported again; the
    // application's own late BLA changes nothing.
    FromFarEnd(SS7Message::BLO, 4);
    FromApplication(SS7Message::BLA, 4);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Transfers(SS7Message::BLA, 4), 2);
    EXPECT_EQ(application.Taken().size(), 1u);
    EXPECT_EQ(Lines("0x04 | BlockingResp received in invalid state(Remotely Blocked)"), 1);
}

TEST_F(ISUPCircuitSupervisionTest, AnIamLiftsTheRemoteBlockingAndAResetKeepsTheLocalOne) {
    CSC(6).blr.SetState(BlockingUnblockingMessageReception::RemotelyBlocked);
    ISUPMessage iam(SS7Message::IAM, Circuit(6));
    iam.AddParameter(std::make_unique<ISUPNatureOfConnectionInd>());
    iam.AddParameter(std::make_unique<ISUPForwardCallInd>());
    iam.AddParameter(std::make_unique<ISUPCallingPartyCategory>());
    iam.AddParameter(std::make_unique<ISUPTransmissionMediumRequirement>());
    iam.AddParameter(std::make_unique<ISUPCalledPartyNumber>());
    // Through the far end's IAM: UBL to the application side, then the IAM.
    Circuit(6).SetCurrentMessage(std::make_unique<ISUPMessage>(iam));
    Circuit(6).GetCPC()->incoming->IAM();
    EXPECT_FALSE(CSC(6).blr.IsRemotelyMBlocked());
    auto delivered = application.Taken();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].type, SS7Message::UBL);
    EXPECT_EQ(delivered[1].type, SS7Message::IAM);

    // An RSC on a circuit blocked here for hardware failure keeps that
    // blocking; one blocked for maintenance announces it again with a BLO.
    CSC(7).hlb.SetState(HardwareFailureOrientedLocallyBlocking::LocallyBlocked);
    CSC(7).bls.SetState(BlockingUnblockingMessageSending::LocallyBlocked);
    FromFarEnd(SS7Message::RSC, 7);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Lines("0x07 | Blocking received in invalid state(Locally Blocked)"), 0);
    EXPECT_TRUE(CSC(7).hlb.IsLocallyHBlocked());
    EXPECT_EQ(CSC(7).bls.GetState(), BlockingUnblockingMessageSending::WaitForBLA);
    EXPECT_EQ(Transfers(SS7Message::BLO, 7), 1);
    EXPECT_EQ(Transfers(SS7Message::RLC, 7), 1);
    // A reset this exchange sends lifts every blocking without a message.
    FromApplication(SS7Message::RSC, 7);
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(CSC(7).IsLocallyBlocked());
    EXPECT_EQ(Transfers(SS7Message::UBL), 0);
    EXPECT_EQ(Transfers(SS7Message::RSC, 7), 1);
    EXPECT_TRUE(Circuit(7).GetTimers()->IsRunning(isupT16));
    EXPECT_TRUE(Circuit(7).GetTimers()->IsRunning(isupT17));
}

// On the process timer service in virtual time, T12 100 ms and T13 1 s.
class ISUPBlockingRepetitionTest : public ISUPCircuitSupervisionTest {
protected:
    ISUPBlockingRepetitionTest()
        : ISUPCircuitSupervisionTest(
              GroupsOf("    - G1: {Origin: A, Destination: B, Address: 127.0.0.1, Device: 0, "
                       "Link: 0, BaseCIC: 1, TimeslotMap: 0xFFFEFFFE}\n") +
                  "  Timers: {T12: 100, T13: 1000}\n",
              false) {}
    // BLOs sent after moving virtual time on by that much.
    int BlosAfter(uint64_t ms) {
        EXPECT_TRUE(ss7test::AdvanceTimers(ms));
        EXPECT_TRUE(Settle());
        return Transfers(SS7Message::BLO, 3);
    }
};

TEST_F(ISUPBlockingRepetitionTest, AnUnacknowledgedBloRepeatsEveryT12ThenEveryT13) {
    FromApplication(SS7Message::BLO, 3);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Transfers(SS7Message::BLO, 3), 1);
    // Every 100 ms until T13 runs out at 1 s: nine repetitions by 950 ms.
    int sent = BlosAfter(50);
    for (int step = 1; step <= 9; ++step)
        sent = BlosAfter(100);
    EXPECT_EQ(sent, 10);
    // At 1 s T13 expires with T12's last run: one BLO, and T12 stops for
    // good.
    sent = BlosAfter(100);
    EXPECT_EQ(sent, 11);
    EXPECT_FALSE(Circuit(3).GetTimers()->IsRunning(isupT12));
    // From then on, every T13 only.
    EXPECT_EQ(BlosAfter(900), sent);
    EXPECT_EQ(BlosAfter(100), sent + 1);
    EXPECT_EQ(CSC(3).bls.GetState(), BlockingUnblockingMessageSending::WaitForBLA);
}

}  // namespace
