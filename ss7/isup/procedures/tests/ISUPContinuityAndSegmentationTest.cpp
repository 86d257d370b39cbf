// The continuity check of a call, the continuity recheck and simple
// segmentation on the message thread, with the timers fired by hand.
#include "KIsupTestSupport.h"
#include "ss7/isup/STD/ISUPContentParameters.h"
#include "ss7/isup/STD/ISUPIndicatorParameters.h"
#include "ss7/isup/procedures/CallProcessingControl.h"
#include "ss7/isup/procedures/CircuitSupervisionControl.h"

using namespace isuptest;

namespace {

using Out = CallProcessingControlOutgoing;
using In = CallProcessingControlIncoming;
using Check = ContinuityCheckOutgoing;
using Segmentation = KSimpleSegmentationControl;
using RecheckOut = ContinuityRecheckSending;
using RecheckIn = ContinuityRecheckReception;

class ISUPContinuityTest : public KIsupFixture {
protected:
    ISUPContinuityTest() { Group("G1").mtpResumed = true; }

    void FromFarEnd(const ISUPMessage& message) {
        KIsupFixture::FromFarEnd(message);
        ASSERT_TRUE(Settle());
    }
    void FromFarEnd(SS7Message type, uint32_t id) {
        ISUPMessage message(type, Circuit(id));
        if (type == SS7Message::REL)
            message.AddParameter(std::make_unique<ISUPCauseInd>());
        if (type == SS7Message::ACM)
            message.AddParameter(std::make_unique<ISUPBackwardCallInd>());
        FromFarEnd(message);
    }
    void FromApplication(ISUPMessage& message) {
        manager.SendMessage(SS7_MODULE_ISUP, message.GetCircuit()->GetId(), &message);
        ASSERT_TRUE(Settle());
    }
    void FromApplication(SS7Message type, uint32_t id) {
        ISUPMessage message(type, Circuit(id));
        if (type == SS7Message::REL)
            message.AddParameter(std::make_unique<ISUPCauseInd>());
        FromApplication(message);
    }
    std::unique_ptr<ISUPMessage> Iam(uint32_t id, uint8_t continuityCheck = 0,
                                     bool segmented = false) {
        auto iam = std::make_unique<ISUPMessage>(SS7Message::IAM, Circuit(id));
        auto indicators = std::make_unique<ISUPNatureOfConnectionInd>();
        indicators->continuityCheck = continuityCheck;
        iam->AddParameter(std::move(indicators));
        iam->AddParameter(std::make_unique<ISUPForwardCallInd>());
        iam->AddParameter(std::make_unique<ISUPCallingPartyCategory>());
        iam->AddParameter(std::make_unique<ISUPTransmissionMediumRequirement>());
        iam->AddParameter(std::make_unique<ISUPCalledPartyNumber>());
        if (segmented) {
            auto optional = std::make_unique<ISUPOptionalForwardCallInd>();
            optional->simpleSegmentation = 1;
            iam->AddParameter(std::move(optional));
        }
        return iam;
    }
    // An ANM of the far end, announcing a segment when asked.
    ISUPMessage Anm(uint32_t id, bool segmented) {
        ISUPMessage anm(SS7Message::ANM, Circuit(id));
        auto optional = std::make_unique<ISUPOptionalBackwardCallInd>();
        optional->simpleSegmentation = segmented ? 1 : 0;
        anm.AddParameter(std::move(optional));
        return anm;
    }
    ISUPMessage Cot(uint32_t id, uint8_t result) {
        ISUPMessage cot(SS7Message::COT, Circuit(id));
        auto continuity = std::make_unique<ISUPContinuityInd>();
        continuity->continuity = result;
        cot.AddParameter(std::move(continuity));
        return cot;
    }
    ISUPMessage Sgm(uint32_t id) {
        ISUPMessage sgm(SS7Message::SGM, Circuit(id));
        auto uui = std::make_unique<ISUPUserToUserInf>();
        uui->content = {0x04, 0x41, 0x42};
        sgm.AddParameter(std::move(uui));
        return sgm;
    }
    // An outgoing call on the circuit that waits for its answer.
    void CallWaitingForAnswer(uint32_t id) {
        auto iam = Iam(id);
        FromApplication(*iam);
        FromFarEnd(SS7Message::ACM, id);
        ASSERT_EQ(Cpc(id).outgoing->state, Out::WaitForANM);
    }
    bool FireTimer(uint32_t id, tagIsupTimer timer) {
        const bool fired = Fire(Circuit(id).GetTimers()->Handle(timer));
        return Settle() && fired;
    }
    bool Running(uint32_t id, tagIsupTimer timer) {
        return Circuit(id).GetTimers()->IsRunning(timer);
    }
    CallProcessingControl& Cpc(uint32_t id) { return *Circuit(id).GetCPC(); }
    CircuitSupervisionControl& Csc(uint32_t id) { return *Circuit(id).GetCSC(); }
    std::vector<Delivered> To(uint32_t id) {
        std::vector<Delivered> found;
        for (const Delivered& d : application.Taken())
            if (d.object == id)
                found.push_back(d);
        return found;
    }
};

TEST_F(ISUPContinuityTest, AFailedContinuityCheckClearsTheCallWithACot) {
    auto iam = Iam(2, 1);
    FromApplication(*iam);
    EXPECT_EQ(Cpc(2).outgoing->state, Out::WaitForContinuityReport);
    EXPECT_EQ(Cpc(2).continuityOutgoing->state, Check::WaitForBackwardCheckTone);
    EXPECT_TRUE(Running(2, isupT24));
    EXPECT_TRUE(Running(2, isupT7));
    // A second start while the check runs changes nothing.
    const unsigned t24 = Circuit(2).GetTimers()->Handle(isupT24);
    Cpc(2).continuityOutgoing->Start();
    EXPECT_EQ(Lines("0x02 | Start received in invalid state(Wait For Backward Check Tone)"), 1);
    EXPECT_EQ(Circuit(2).GetTimers()->Handle(isupT24), t24);

    ASSERT_TRUE(FireTimer(2, isupT24));
    EXPECT_EQ(Lines("-> COT"), 1);
    EXPECT_EQ(Lines("\tContinuity indicators:00"), 1);
    EXPECT_EQ(Cpc(2).continuityOutgoing->state, Check::Idle);
    EXPECT_EQ(Cpc(2).outgoing->state, Out::Idle);
    EXPECT_FALSE(Running(2, isupT7));
    EXPECT_TRUE(Circuit(2).seizureMark);
    EXPECT_TRUE(To(2).empty());  // the application side is not told
    // The recheck procedures hear of the same T24 and ignore it.
    EXPECT_EQ(Lines("0x02 | T24Expired received in invalid state(Idle)"), 2);
}

TEST_F(ISUPContinuityTest, AReleaseDuringTheCheckStopsIt) {
    auto iam = Iam(3, 1);
    FromApplication(*iam);
    FromFarEnd(SS7Message::REL, 3);
    EXPECT_EQ(Cpc(3).continuityOutgoing->state, Check::Idle);
    EXPECT_FALSE(Running(3, isupT24));
    EXPECT_EQ(Cpc(3).outgoing->state, Out::WaitForReleaseComplete);
    EXPECT_EQ(Lines("0x03 | SetState = Wait For Backward Check Tone -> Idle"), 1);
    // With indicator 2 no check runs here: the clear writes the invalid
    // line of a check that never started.
    auto previous = Iam(4, 2);
    FromApplication(*previous);
    EXPECT_EQ(Cpc(4).outgoing->state, Out::WaitForContinuityReport);
    EXPECT_FALSE(Running(4, isupT24));
    FromApplication(SS7Message::REL, 4);
    EXPECT_EQ(Lines("0x04 | Stop received in invalid state(Idle)"), 1);
}

TEST_F(ISUPContinuityTest, TheIncomingCheckRunsUntilTheCot) {
    auto iam = Iam(5, 1);
    FromFarEnd(*iam);
    EXPECT_EQ(Cpc(5).incoming->state, In::WaitForContinuity);
    EXPECT_EQ(Cpc(5).continuityIncoming->state, ContinuityCheckIncoming::Wait);
    FromFarEnd(Cot(5, 1));
    EXPECT_EQ(Cpc(5).continuityIncoming->state, ContinuityCheckIncoming::Idle);
    EXPECT_EQ(Cpc(5).incoming->state, In::WaitForACM);
    EXPECT_FALSE(Running(5, isupT8));
}

TEST_F(ISUPContinuityTest, APeersRecheckIsAnsweredByItsRelease) {
    // The far end rechecks circuit 6 and reports success with a REL: the
    // recheck answers it with RLC; no reset follows.
    FromFarEnd(SS7Message::CCR, 6);
    EXPECT_EQ(Csc(6).recheckReception.GetState(), RecheckIn::WaitForREL);
    EXPECT_EQ(Csc(6).GetCheckIndicator(), 1);
    EXPECT_TRUE(Running(6, isupT36));
    EXPECT_EQ(Lines("0x06 | CCR received in invalid state(Idle)"), 1);  // recheck sending
    FromFarEnd(SS7Message::REL, 6);
    EXPECT_EQ(Csc(6).recheckReception.GetState(), RecheckIn::Idle);
    EXPECT_FALSE(Running(6, isupT36));
    EXPECT_EQ(Lines("-> RLC"), 1);
    EXPECT_EQ(Lines("0x06 | REL received: State(Wait For REL)"), 1);
    EXPECT_EQ(Lines("0x06 | REL received: State(Idle)"), 0);  // not call processing's
    EXPECT_EQ(Lines("-> RSC"), 0);
    EXPECT_TRUE(To(6).empty());

    // A failed check (COT 0) waits for the next CCR; none comes in T27:
    // the circuit is reset.
    FromFarEnd(SS7Message::CCR, 7);
    FromFarEnd(Cot(7, 0));
    EXPECT_EQ(Csc(7).recheckReception.GetState(), RecheckIn::WaitForCCR);
    EXPECT_EQ(Csc(7).GetCheckIndicator(), 2);
    EXPECT_FALSE(Running(7, isupT36));
    EXPECT_EQ(Cpc(7).incoming->state, In::Idle);
    ASSERT_TRUE(FireTimer(7, isupT27));
    EXPECT_EQ(Csc(7).recheckReception.GetState(), RecheckIn::Idle);
    EXPECT_EQ(Lines("-> RSC"), 1);

    // No result at all: T36 resets the circuit.
    FromFarEnd(SS7Message::CCR, 8);
    ASSERT_TRUE(FireTimer(8, isupT36));
    EXPECT_EQ(Csc(8).recheckReception.GetState(), RecheckIn::Idle);
    EXPECT_EQ(Lines("-> RSC"), 2);
}

TEST_F(ISUPContinuityTest, ALocalRecheckRepeatsUntilThePeerSendsItsOwnCcr) {
    FromApplication(SS7Message::CCR, 9);
    EXPECT_EQ(Csc(9).recheckReception.GetState(), RecheckIn::WaitForCCR);
    EXPECT_EQ(Csc(9).recheckSending.GetState(), RecheckOut::WaitForTimeOut);
    EXPECT_TRUE(Running(9, isupT27));
    EXPECT_TRUE(Running(9, isupT25));
    EXPECT_EQ(Lines("-> CCR"), 0);
    ASSERT_TRUE(FireTimer(9, isupT25));
    EXPECT_EQ(Lines("-> CCR"), 1);  // the application's CCR itself
    EXPECT_EQ(Csc(9).recheckSending.GetState(), RecheckOut::WaitForBackwardCheckTone);
    // No tone comes: each T24 sends a failed COT and waits T26.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(FireTimer(9, isupT24));
        EXPECT_EQ(Lines("\tContinuity indicators:00"), attempt);
        EXPECT_EQ(Csc(9).recheckSending.GetState(), RecheckOut::WaitForTimeOut);
        EXPECT_EQ(Csc(9).GetCheckIndicator(), 3);  // 2 on the request, then 3 for good
        ASSERT_TRUE(FireTimer(9, isupT26));
        EXPECT_EQ(Lines("-> CCR"), attempt + 1);
    }
    // The far end's CCR ends this side's attempts and starts its own check.
    FromFarEnd(SS7Message::CCR, 9);
    EXPECT_EQ(Csc(9).recheckSending.GetState(), RecheckOut::Idle);
    EXPECT_FALSE(Running(9, isupT24));
    EXPECT_EQ(Csc(9).recheckReception.GetState(), RecheckIn::WaitForREL);
    EXPECT_FALSE(Running(9, isupT27));
    EXPECT_TRUE(Running(9, isupT36));
    EXPECT_TRUE(To(9).empty());  // nothing of a recheck reaches the application
}

TEST_F(ISUPContinuityTest, ASegmentedAnswerWaitsForItsSegment) {
    CallWaitingForAnswer(10);
    FromFarEnd(Anm(10, true));
    EXPECT_TRUE(To(10).empty());
    EXPECT_EQ(Cpc(10).segmentationOutgoing->state, Segmentation::WaitForSS);
    EXPECT_TRUE(Running(10, isupT34));
    EXPECT_EQ(Cpc(10).outgoing->state, Out::Answered);
    // The SGM's user-to-user information joins the held ANM.
    FromFarEnd(Sgm(10));
    ASSERT_EQ(To(10).size(), 1u);
    EXPECT_EQ(To(10)[0].type, SS7Message::ANM);
    EXPECT_EQ(To(10)[0].parameters, 2u);
    EXPECT_EQ(Cpc(10).segmentationOutgoing->state, Segmentation::Idle);
    EXPECT_FALSE(Running(10, isupT34));

    // Without its segment the ANM goes on when T34 runs out.
    CallWaitingForAnswer(11);
    FromFarEnd(Anm(11, true));
    ASSERT_TRUE(FireTimer(11, isupT34));
    ASSERT_EQ(To(11).size(), 1u);
    EXPECT_EQ(To(11)[0].type, SS7Message::ANM);
    EXPECT_EQ(To(11)[0].parameters, 1u);
    EXPECT_EQ(Cpc(11).segmentationOutgoing->state, Segmentation::Idle);
    // A second expiry finds nothing to wait for.
    Cpc(11).segmentationOutgoing->T34Expired();
    EXPECT_EQ(Lines("0x0b | T34Expired received in invalid state(Idle)"), 1);
    EXPECT_EQ(To(11).size(), 1u);

    // An unsegmented ANM goes at once; an SGM nothing announced is dropped.
    CallWaitingForAnswer(12);
    FromFarEnd(Anm(12, false));
    EXPECT_EQ(To(12).size(), 1u);
    FromFarEnd(Sgm(12));
    EXPECT_EQ(Lines("SPRC::DiscardMsg[0x38]-CID[0x0C]"), 1);
    EXPECT_EQ(To(12).size(), 1u);
    EXPECT_EQ(Circuit(12).GetCurrentMessage(), nullptr);
}

TEST_F(ISUPContinuityTest, AHeldMessageGoesBeforeTheOneThatEndsTheWait) {
    CallWaitingForAnswer(13);
    FromFarEnd(Anm(13, true));
    FromFarEnd(SS7Message::REL, 13);
    const auto delivered = To(13);
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].type, SS7Message::ANM);
    EXPECT_EQ(delivered[1].type, SS7Message::REL);
    EXPECT_FALSE(Running(13, isupT34));
    EXPECT_EQ(Cpc(13).segmentationOutgoing->state, Segmentation::Idle);
}

TEST_F(ISUPContinuityTest, ASegmentedIamKeepsItsContinuityReportUntilTheSegment) {
    auto iam = Iam(14, 2, true);
    FromFarEnd(*iam);
    EXPECT_TRUE(To(14).empty());
    EXPECT_EQ(Cpc(14).incoming->state, In::WaitForContinuity);
    EXPECT_EQ(Cpc(14).segmentationIncoming->state, Segmentation::WaitForSS);
    FromFarEnd(Cot(14, 1));
    // The COT is kept; T34 goes on.
    EXPECT_EQ(Cpc(14).incoming->state, In::WaitForACM);
    EXPECT_EQ(Cpc(14).segmentationIncoming->state, Segmentation::WaitForSS);
    EXPECT_TRUE(Cpc(14).segmentationIncoming->HasContinuityReport());
    EXPECT_TRUE(Running(14, isupT34));
    FromFarEnd(Sgm(14));
    const auto delivered = To(14);
    ASSERT_EQ(delivered.size(), 1u);  // a continuity report is not passed on
    EXPECT_EQ(delivered[0].type, SS7Message::IAM);
    EXPECT_EQ(delivered[0].parameters, 7u);  // the IAM's six and the segment's
    EXPECT_FALSE(Cpc(14).segmentationIncoming->HasContinuityReport());
    EXPECT_EQ(Cpc(14).segmentationIncoming->state, Segmentation::Idle);
    // The call goes on from there.
    FromApplication(SS7Message::REL, 14);
    EXPECT_EQ(Cpc(14).incoming->state, In::WaitForRLC);
}

}  // namespace
