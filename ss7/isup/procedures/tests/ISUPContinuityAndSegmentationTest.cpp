// The continuity check of a call, the continuity recheck and simple
// segmentation on the message thread, with the timers fired by hand.
#include "KIsupTestSupport.h"
#include "ss7/isup/tests/ISUPTestSupport.h"
#include "ss7/isup/ISUPOverrideParam.h"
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
        if (type == SS7Message::ACM || type == SS7Message::CON)
            message.AddParameter(std::make_unique<ISUPBackwardCallInd>());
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
    // Continuity indicators 00, the check failed; no optional part.
    const uint16_t cic = Circuit(2).GetCic();
    EXPECT_EQ(SentSifs(SS7Message::COT, 2),
              std::vector<ss7test::Bytes>({{uint8_t(cic), uint8_t(cic >> 8), 0x05, 0x00, 0x00}}));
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

// The application side answers while the far end's check runs (its
// channel's ACM comes at once): the ACM is kept and goes out right after a
// passed COT, the answer later as an ANM. A failed COT clears the call and
// its kept ACM never goes out; an answer alone before the COT goes as a CON
// after it.
TEST_F(ISUPContinuityTest, AnAnswerGivenDuringTheIncomingCheckGoesOutAfterTheCot) {
    auto iam = Iam(5, 1);
    FromFarEnd(*iam);
    FromApplication(SS7Message::ACM, 5);
    EXPECT_EQ(Cpc(5).incoming->state, In::WaitForContinuity);
    EXPECT_TRUE(SentSifs(SS7Message::ACM, 5).empty());
    FromFarEnd(Cot(5, 1));
    EXPECT_EQ(SentSifs(SS7Message::ACM, 5).size(), 1u);
    EXPECT_EQ(Cpc(5).incoming->state, In::WaitForANM);
    EXPECT_TRUE(SentSifs(SS7Message::ANM, 5).empty());
    FromApplication(SS7Message::ANM, 5);
    EXPECT_EQ(SentSifs(SS7Message::ANM, 5).size(), 1u);
    EXPECT_EQ(Cpc(5).incoming->state, In::Answered);

    auto failing = Iam(6, 1);
    FromFarEnd(*failing);
    FromApplication(SS7Message::ACM, 6);
    FromFarEnd(Cot(6, 0));
    EXPECT_TRUE(SentSifs(SS7Message::ACM, 6).empty());
    EXPECT_NE(Cpc(6).incoming->state, In::WaitForANM);

    auto answered = Iam(7, 1);
    FromFarEnd(*answered);
    FromApplication(SS7Message::CON, 7);
    EXPECT_TRUE(SentSifs(SS7Message::CON, 7).empty());
    FromFarEnd(Cot(7, 1));
    EXPECT_EQ(SentSifs(SS7Message::CON, 7).size(), 1u);
    EXPECT_EQ(Cpc(7).incoming->state, In::Answered);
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
    EXPECT_EQ(Transfers(SS7Message::RLC, 6), 1);
    EXPECT_EQ(Lines("0x06 | REL received: State(Wait For REL)"), 1);
    EXPECT_EQ(Lines("0x06 | REL received: State(Idle)"), 0);  // not call processing's
    EXPECT_EQ(Transfers(SS7Message::RSC), 0);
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
    EXPECT_EQ(Transfers(SS7Message::RSC, 7), 1);

    // No result at all: T36 resets the circuit.
    FromFarEnd(SS7Message::CCR, 8);
    ASSERT_TRUE(FireTimer(8, isupT36));
    EXPECT_EQ(Csc(8).recheckReception.GetState(), RecheckIn::Idle);
    EXPECT_EQ(Transfers(SS7Message::RSC, 8), 1);
    EXPECT_EQ(Transfers(SS7Message::RSC), 2);
}

TEST_F(ISUPContinuityTest, ALocalRecheckRepeatsUntilThePeerSendsItsOwnCcr) {
    FromApplication(SS7Message::CCR, 9);
    EXPECT_EQ(Csc(9).recheckReception.GetState(), RecheckIn::WaitForCCR);
    EXPECT_EQ(Csc(9).recheckSending.GetState(), RecheckOut::WaitForTimeOut);
    EXPECT_TRUE(Running(9, isupT27));
    EXPECT_TRUE(Running(9, isupT25));
    EXPECT_EQ(Transfers(SS7Message::CCR), 0);
    ASSERT_TRUE(FireTimer(9, isupT25));
    EXPECT_EQ(Transfers(SS7Message::CCR, 9), 1);  // the application's CCR itself
    EXPECT_EQ(Csc(9).recheckSending.GetState(), RecheckOut::WaitForBackwardCheckTone);
    // No tone comes: each T24 sends a failed COT and waits T26.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(FireTimer(9, isupT24));
        const auto cots = SentSifs(SS7Message::COT, 9);
        ASSERT_EQ(cots.size(), size_t(attempt));
        ASSERT_EQ(cots.back().size(), 5u);
        EXPECT_EQ(cots.back()[3], 0x00);  // continuity indicators: failed
        EXPECT_EQ(Csc(9).recheckSending.GetState(), RecheckOut::WaitForTimeOut);
        EXPECT_EQ(Csc(9).GetCheckIndicator(), 3);  // 2 on the request, then 3 for good
        ASSERT_TRUE(FireTimer(9, isupT26));
        EXPECT_EQ(Transfers(SS7Message::CCR, 9), attempt + 1);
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

// The sending side of simple segmentation: what SegmentMessage leaves in the
// circuit's current message and in the segment it prepares.
class ISUPSegmentingTest : public ISUPContinuityTest {
protected:
    static constexpr unsigned kLongest = TxProtocolMsg::kLongestSif;

    static std::string Encoded(const ISUPMessage& message) {
        TxProtocolMsg tx;
        message.Encode(tx);
        return ToHex(tx.Sif());
    }
    template <class T>
    static void Add(ISUPMessage& message, size_t octets, uint8_t fill) {
        if (octets == 0)
            return;
        auto parameter = std::make_unique<T>();
        parameter->content.assign(octets, fill);
        message.AddParameter(std::move(parameter));
    }
    static std::string Repeat(const std::string& text, size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i)
            out += (i ? " " : "") + text;
        return out;
    }
    ISUPMessage& Current(uint32_t id) { return *Circuit(id).GetCurrentMessage(); }
};

TEST_F(ISUPSegmentingTest, WhatDoesNotFitOneSignalUnitMovesIntoTheSegment) {
    // The bare messages: an IAM with its mandatory parameters, an ANM and a
    // CPG with none but their own.
    auto bare = [&](SS7Message type, uint32_t id) {
        std::unique_ptr<ISUPMessage> message =
            type == SS7Message::IAM ? Iam(id) : std::make_unique<ISUPMessage>(type, Circuit(id));
        if (type == SS7Message::CPG)
            message->AddParameter(std::make_unique<ISUPEventInf>());
        return message;
    };
    const unsigned iamBase = CallProcessingControl::GetSIF(*bare(SS7Message::IAM, 1));
    ASSERT_GT(iamBase, 0u);
    // A user-to-user information of n octets takes n + 2.
    const size_t iamFits = kLongest - iamBase - 2;
    // An access transport one octet too long for an IAM that also carries
    // its optional forward call indicators (3 octets).
    const size_t iamTooLong = kLongest - iamBase - 3 - 2 + 1;
    ASSERT_LE(iamFits, 255u);
    ASSERT_LE(iamTooLong, 255u);

    enum Where { None, InMessage, InSegment };
    struct Case {
        const char* name;
        SS7Message type;
        size_t userToUser;
        size_t accessTransport;
        const char* overrides;  // the application's raw octets
        bool segmented;
        Where userToUserEnds;
        Where accessTransportEnds;
    };
    const std::string bigOverride =
        "20=" + std::string(2 * 200, '7') + ",03=" + std::string(2 * 100, '6') + ",29=01";
    const std::string leftovers =
        "F0=" + std::string(2 * 200, 'A') + ",F1=" + std::string(200, 'B');
    const Case cases[] = {
        {"exactly 272 octets", SS7Message::IAM, iamFits, 0, "", false, InMessage, None},
        {"one octet more", SS7Message::IAM, iamFits + 1, 0, "", true, InSegment, None},
        {"the user data is enough", SS7Message::ANM, 200, 100, "", true, InSegment, InMessage},
        {"both must go", SS7Message::IAM, 4, iamTooLong, "", true, InSegment, InSegment},
        {"a segment too long loses the user data", SS7Message::IAM, 255, iamTooLong, "", true, None,
         InSegment},
        {"raw octets move as records would", SS7Message::CPG, 10, 0, bigOverride.c_str(), true,
         InSegment, InMessage},
        {"nothing that can move", SS7Message::IAM, 0, 0, leftovers.c_str(), true, None, None},
        {"a release is never split", SS7Message::REL, 255, 255, "", false, InMessage, InMessage},
    };
    uint32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto message = bare(c.type, id);
        if (c.type == SS7Message::REL)
            message->AddParameter(std::make_unique<ISUPCauseInd>());
        Add<ISUPUserToUserInf>(*message, c.userToUser, 0x55);
        Add<ISUPAccessTransport>(*message, c.accessTransport, 0x66);
        message->SetOverrideText(c.overrides);
        Circuit(id).SetCurrentMessage(std::move(message));
        auto& cpc = Cpc(id);
        cpc.segmentMessage = std::make_unique<ISUPMessage>(SS7Message::SGM, Circuit(id));
        cpc.SegmentMessage();
        ISUPMessage& current = Current(id);
        const ISUPOverrideParam overrides(current.GetOverrideText().c_str());
        auto where = [&](SS7Parameter code) {
            if (current.GetParameter(code) || overrides.ParameterExists(uint8_t(code)))
                return InMessage;
            if (cpc.segmentMessage && cpc.segmentMessage->GetParameter(code))
                return InSegment;
            return None;
        };
        ASSERT_EQ(cpc.segmentMessage != nullptr, c.segmented);
        EXPECT_EQ(where(SS7Parameter::UserToUserInformation), c.userToUserEnds);
        EXPECT_EQ(where(SS7Parameter::AccessTransport), c.accessTransportEnds);
        if (c.type != SS7Message::REL) {
            EXPECT_EQ(cpc.IsSSISet() || overrides.ParameterExists(0x29), c.segmented);
        }
        if (c.segmented && c.userToUserEnds != None) {
            // What the segment carries is what the message would have sent.
            const auto* uui = cpc.segmentMessage->Get<ISUPUserToUserInf>();
            EXPECT_EQ(uui->content.size(), c.overrides[0] ? 200u : c.userToUser);
            EXPECT_EQ(uui->content[0], c.overrides[0] ? 0x77 : 0x55);
        }
        // Whatever went into two messages fits two signal units, unless
        // nothing could be moved.
        if (c.segmented && (c.userToUserEnds == InSegment || c.accessTransportEnds == InSegment)) {
            EXPECT_LE(CallProcessingControl::GetSIF(current), kLongest);
            EXPECT_LE(CallProcessingControl::GetSIF(*cpc.segmentMessage), kLongest);
        }
        ++id;
    }
    // The raw optional backward call indicators got the segment bit beside
    // their own, and only the moved entry left the text.
    EXPECT_EQ(std::string(Current(6).GetOverrideText()),
              "03=" + std::string(2 * 100, '6') + ",29=05");
    EXPECT_EQ(CallProcessingControl::GetSIF(Current(8)), 0u);
}

TEST_F(ISUPSegmentingTest, AnAnswerTooLongGoesAsTwoMessagesOctetForOctet) {
    // An incoming call that our application answers with user data that
    // does not fit beside its access transport.
    FromFarEnd(*Iam(4));
    ASSERT_EQ(Cpc(4).incoming->state, In::WaitForACM);
    ISUPMessage acm(SS7Message::ACM, Circuit(4));
    acm.AddParameter(std::make_unique<ISUPBackwardCallInd>());
    FromApplication(acm);
    ASSERT_EQ(Cpc(4).incoming->state, In::WaitForANM);
    ISUPMessage answer(SS7Message::ANM, Circuit(4));
    Add<ISUPUserToUserInf>(answer, 255, 0x55);
    auto access = std::make_unique<ISUPAccessTransport>();
    access->content = {0x91, 0x92, 0x93, 0x94, 0x95};
    answer.AddParameter(std::move(access));
    answer.AddParameter(std::make_unique<ISUPEndOfOptionalParametersInd>());
    FromApplication(answer);
    const uint16_t cic = Circuit(4).GetCic();
    char cicText[8];
    snprintf(cicText, sizeof cicText, "%02X %02X", cic & 0xFF, cic >> 8);
    // ANM: pointer, optional backward call indicators with bit C, access
    // transport, end. SGM: pointer, user-to-user information, end.
    EXPECT_EQ(Encoded(Current(4)),
              std::string(cicText) + " 09 01 29 01 04 03 05 91 92 93 94 95 00");
    ASSERT_NE(Cpc(4).segmentMessage, nullptr);
    EXPECT_EQ(Encoded(*Cpc(4).segmentMessage),
              std::string(cicText) + " 38 01 20 FF " + Repeat("55", 255) + " 00");
    // Both as built go to the network.
    EXPECT_EQ(SentHex(SS7Message::ANM, 4), Encoded(Current(4)));
    EXPECT_EQ(SentHex(SS7Message::SGM, 4), Encoded(*Cpc(4).segmentMessage));
}

}  // namespace
