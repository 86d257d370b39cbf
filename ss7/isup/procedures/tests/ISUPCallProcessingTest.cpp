// Call processing of one circuit driven event by event on the message
// thread, with the timers fired by hand: the release phase, the echo
// control indication, events in states that do not expect them.
#include "KIsupTestSupport.h"
#include "ss7/isup/STD/ISUPNumberParameters.h"
#include "ss7/isup/TxProtocolMsg.h"
#include "ss7/isup/procedures/CallProcessingControl.h"
#include "ss7/mtp3/MTP3Msg.h"

using namespace isuptest;

namespace {

using Out = CallProcessingControlOutgoing;
using In = CallProcessingControlIncoming;

class ISUPCallProcessingTest : public KIsupFixture {
protected:
    // A message of the far end for the circuit, through the distribution.
    void FromFarEnd(SS7Message type, uint32_t id,
                    std::unique_ptr<ISUPParameter> parameter = nullptr) {
        ISUPMessage message(type, Circuit(id));
        if (parameter)
            message.AddParameter(std::move(parameter));
        if (type == SS7Message::REL)
            message.AddParameter(std::make_unique<ISUPCauseInd>());
        FromFarEnd(message);
    }
    void FromFarEnd(const ISUPMessage& message) {
        KIsupFixture::FromFarEnd(message);
        ASSERT_TRUE(Settle());
    }
    // A message of the application side.
    void FromApplication(ISUPMessage& message) {
        manager.SendMessage(SS7_MODULE_ISUP, message.GetCircuit()->GetId(), &message);
        ASSERT_TRUE(Settle());
    }
    void FromApplication(SS7Message type, uint32_t id) {
        ISUPMessage message(type, Circuit(id));
        if (type == SS7Message::ACM)
            message.AddParameter(std::make_unique<ISUPBackwardCallInd>());
        if (type == SS7Message::REL)
            message.AddParameter(std::make_unique<ISUPCauseInd>());
        FromApplication(message);
    }
    std::unique_ptr<ISUPMessage> Iam(uint32_t id, uint8_t echoControl = 0) {
        auto iam = std::make_unique<ISUPMessage>(SS7Message::IAM, Circuit(id));
        auto indicators = std::make_unique<ISUPNatureOfConnectionInd>();
        indicators->echoControlDevice = echoControl;
        iam->AddParameter(std::move(indicators));
        iam->AddParameter(std::make_unique<ISUPForwardCallInd>());
        iam->AddParameter(std::make_unique<ISUPCallingPartyCategory>());
        iam->AddParameter(std::make_unique<ISUPTransmissionMediumRequirement>());
        iam->AddParameter(std::make_unique<ISUPCalledPartyNumber>());
        return iam;
    }
    bool FireTimer(uint32_t id, tagIsupTimer timer) {
        const bool fired = Fire(Circuit(id).GetTimers()->Handle(timer));
        return Settle() && fired;
    }
    int OutState(uint32_t id) { return Circuit(id).GetCPC()->outgoing->state; }
    int InState(uint32_t id) { return Circuit(id).GetCPC()->incoming->state; }
};

TEST_F(ISUPCallProcessingTest, T1RepeatsTheReleaseUntilT5ResetsTheCircuit) {
    auto iam = Iam(2);
    FromApplication(*iam);
    ASSERT_EQ(OutState(2), Out::WaitForACM);
    FromApplication(SS7Message::REL, 2);
    ASSERT_EQ(OutState(2), Out::WaitForRLC);
    EXPECT_EQ(Transfers(SS7Message::REL, 2), 1);
    const unsigned t5 = Circuit(2).GetTimers()->Handle(isupT5);
    ASSERT_TRUE(FireTimer(2, isupT1));
    EXPECT_EQ(Transfers(SS7Message::REL, 2), 2);
    EXPECT_TRUE(Circuit(2).GetTimers()->IsRunning(isupT1));
    EXPECT_EQ(Circuit(2).GetTimers()->Handle(isupT5), t5);  // T5 keeps running
    // A REL from the far end meanwhile is answered and changes nothing.
    FromFarEnd(SS7Message::REL, 2);
    EXPECT_EQ(Transfers(SS7Message::RLC, 2), 1);
    EXPECT_EQ(OutState(2), Out::WaitForRLC);
    ASSERT_TRUE(FireTimer(2, isupT5));
    EXPECT_EQ(OutState(2), Out::Idle);
    EXPECT_FALSE(Circuit(2).GetTimers()->IsRunning(isupT1));
    // The circuit reset repeats its RSC every T17 only.
    EXPECT_EQ(Lines("0x02 | ResetAfterT5Expired received: State(Idle)"), 1);
    EXPECT_EQ(Transfers(SS7Message::RSC, 2), 1);
    EXPECT_TRUE(Circuit(2).GetTimers()->IsRunning(isupT17));
    EXPECT_FALSE(Circuit(2).GetTimers()->IsRunning(isupT16));
    EXPECT_TRUE(Circuit(2).seizureMark);
    EXPECT_TRUE(application.Taken().empty());
}

TEST_F(ISUPCallProcessingTest, TheIncomingSideAnswersWithTheEchoControlTheIamAskedFor) {
    for (uint8_t echo : {0, 1}) {
        const uint32_t id = 4 + echo;
        auto iam = Iam(id, echo);
        FromFarEnd(*iam);
        ASSERT_EQ(InState(id), In::WaitForACM);
        ASSERT_EQ(application.Taken().size(), size_t(echo + 1));
        EXPECT_EQ(Circuit(id).GetCPC()->echoControlRequested, echo == 1);
        ISUPMessage acm(SS7Message::ACM, Circuit(id));
        auto backward = std::make_unique<ISUPBackwardCallInd>();
        backward->echoControlDevice = 1 - echo;  // the application's guess is overwritten
        acm.AddParameter(std::move(backward));
        FromApplication(acm);
        EXPECT_EQ(InState(id), In::WaitForANM);
        EXPECT_EQ(Circuit(id).GetCurrentMessage()->Get<ISUPBackwardCallInd>()->echoControlDevice,
                  echo);
    }
}

TEST_F(ISUPCallProcessingTest, ReleaseAndReleaseCompleteOnAnIdleCircuit) {
    FromFarEnd(SS7Message::REL, 6);
    EXPECT_EQ(Transfers(SS7Message::RLC, 6), 1);
    EXPECT_EQ(InState(6), In::Idle);
    // With no call an RLC answers a reset or a recheck: not call
    // processing's. Both procedures are Idle.
    FromFarEnd(SS7Message::RLC, 6);
    EXPECT_EQ(Lines("0x06 | RLC received in invalid state(Idle)"), 2);
    EXPECT_TRUE(application.Taken().empty());
}

TEST_F(ISUPCallProcessingTest, AnEventItsStateDoesNotExpectChangesNothing) {
    auto iam = Iam(7);
    FromApplication(*iam);
    ASSERT_EQ(OutState(7), Out::WaitForACM);
    const int before = Lines("0x07 | SetState");
    FromFarEnd(SS7Message::ANM, 7);
    EXPECT_EQ(Lines("0x07 | ANM received: State(Wait For ACM)"), 1);
    EXPECT_EQ(Lines("0x07 | ANM received in invalid state(Wait For ACM)"), 1);
    EXPECT_EQ(OutState(7), Out::WaitForACM);
    // A CPG before the ACM is dropped, and its state is set again silently.
    auto event = std::make_unique<ISUPEventInf>();
    FromFarEnd(SS7Message::CPG, 7, std::move(event));
    EXPECT_EQ(Lines("SPRC::DiscardMsg[0x2C]-CID[0x07]"), 1);
    EXPECT_EQ(Lines("0x07 | SetState"), before);
    EXPECT_TRUE(application.Taken().empty());
    // The ACM, then a CPG announcing in-band information, passed on.
    FromFarEnd(SS7Message::ACM, 7, std::make_unique<ISUPBackwardCallInd>());
    EXPECT_EQ(OutState(7), Out::WaitForANM);
    event = std::make_unique<ISUPEventInf>();
    event->eventIndicator = 3;
    FromFarEnd(SS7Message::CPG, 7, std::move(event));
    ASSERT_EQ(application.Taken().size(), 1u);
    EXPECT_EQ(application.Taken()[0].type, SS7Message::CPG);
    // An SUS in "OGC Answered" from the network starts T6, whose expiry
    // releases towards the network.
    FromFarEnd(SS7Message::ANM, 7);
    ASSERT_EQ(OutState(7), Out::Answered);
    auto suspend = std::make_unique<ISUPSuspendResumeInd>();
    suspend->suspendResume = 1;
    FromFarEnd(SS7Message::SUS, 7, std::move(suspend));
    EXPECT_EQ(OutState(7), Out::Suspended);
    ASSERT_TRUE(FireTimer(7, isupT6));
    EXPECT_EQ(OutState(7), Out::WaitForRLC);
    EXPECT_EQ(Transfers(SS7Message::REL, 7), 1);
}

}  // namespace
