// LAPD against a scripted peer: establishment, the window, retransmission,
// timer recovery, the transmit queue and the refusal of bad frames.
#include <gtest/gtest.h>
#include <ostream>

#include "KLapdPeer.h"

using namespace isdntest;

namespace {
constexpr uint8_t kSabme = 0x7F;  // P 1
constexpr uint8_t kUaF1 = 0x73;
constexpr uint8_t kRR = 0x01;
constexpr uint8_t kRNR = 0x05;

class Lapd : public KLapdPeer {};

// The stack's I frame: command, N(S), N(R).
Bytes OurI(uint32_t ns, uint32_t nr, const Bytes& info) {
    Bytes frame = {0x00, 0x01, static_cast<uint8_t>(ns << 1), static_cast<uint8_t>(nr << 1)};
    frame.insert(frame.end(), info.begin(), info.end());
    return frame;
}
}  // namespace

TEST_F(Lapd, UserSideSendsSabmeAndReportsTheLinkOnUa) {
    Enable(ivUser);
    isdn.api.LinkActivateInd(kNai);
    EXPECT_EQ(NextFrame(), (Bytes{0x00, 0x01, 0x7F}));
    EXPECT_EQ(isdn.api.IsLinkUp(kNai), 0);
    FeedU(kUaF1, false);
    auto event = isdn.management.Wait(kPatienceMs);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->type, ISDN_DL_ESTABLISHED);
    EXPECT_EQ(event->nai, kNai);
    EXPECT_EQ(event->source, imQ931);
    EXPECT_EQ(isdn.api.IsLinkUp(kNai), 1);
    EXPECT_TRUE(isdn.LogHas("-> LAPD MSG SABME [C (P=1)] 00 01 7F"));
    EXPECT_TRUE(isdn.LogHas("<- LAPD MSG UA [R (F=1)] 00 01 73"));
    EXPECT_TRUE(isdn.LogHas("LAPD STT ESTABLISHED"));
}

TEST_F(Lapd, UaWithFinalBitClearDoesNotEstablish) {
    Enable(ivUser);
    isdn.api.LinkActivateInd(kNai);
    NextFrame();
    FeedU(0x63, false);  // UA F=0
    EXPECT_TRUE(Silent());
    EXPECT_EQ(isdn.management.Size(), 0u);
    EXPECT_EQ(isdn.api.IsLinkUp(kNai), 0);
}

TEST_F(Lapd, NetworkSideAnswersSabmeWithUaAndReportsTheLink) {
    Enable(ivNetwork);
    isdn.api.LinkActivateInd(kNai);
    EXPECT_EQ(NextFrame(), (Bytes{0x02, 0x01, 0x7F}));  // its own SABME, a network command
    FeedU(kSabme, true);                                // the user's SABME: 00 01 7F
    EXPECT_EQ(NextFrame(), (Bytes{0x00, 0x01, 0x73}));
    auto event = isdn.management.Wait(kPatienceMs);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->type, ISDN_DL_ESTABLISHED);
}

// Q.921 5.5.1.3: N200 retransmissions of SABME, then released; T203 in the
// released state starts establishment again.
TEST_F(Lapd, UnansweredSabmeIsRepeatedN200TimesThenTheLinkIsReleased) {
    Enable(ivUser);
    isdn.api.LinkActivateInd(kNai);
    EXPECT_EQ(NextFrame(), OurU(kSabme, true));
    for (int retry = 1; retry <= 3; ++retry) {
        Advance(1000);
        EXPECT_EQ(NextFrame(), OurU(kSabme, true)) << retry;
    }
    Advance(1000);
    EXPECT_TRUE(Silent());
    EXPECT_TRUE(isdn.LogHas("LAPD LOG No peer response"));
    EXPECT_TRUE(isdn.LogHas("LAPD STT RELEASED"));
    Advance(10000);
    EXPECT_EQ(NextFrame(), OurU(kSabme, true));
}

TEST_F(Lapd, WithWindowSevenTheEighthMessageWaitsForAnAcknowledgement) {
    Enable(ivUser);
    Establish();
    for (uint8_t n = 0; n < 8; ++n)
        Queue(Message(n));
    for (uint8_t n = 0; n < 7; ++n)
        EXPECT_EQ(NextFrame(), OurI(n, 0, Message(n))) << int(n);
    EXPECT_TRUE(Silent());
    FeedS(kRR, false, 1, false);
    EXPECT_EQ(NextFrame(), OurI(7, 0, Message(7)));
    EXPECT_TRUE(Silent());
}

TEST_F(Lapd, ReceivedIFrameIsAcknowledgedAndANewOneCarriesTheAcknowledgement) {
    Enable(ivUser);
    Establish();
    const Bytes releaseComplete = {0x08, 0x02, 0x00, 0x09, 0x5A};  // unknown call: no answer
    FeedI(0, 0, releaseComplete);
    EXPECT_EQ(NextFrame(), OurS(kRR, false, 1, false));
    FeedI(1, 0, releaseComplete, true);  // poll: RR with F 1
    EXPECT_EQ(NextFrame(), OurS(kRR, false, 2, true));
    Queue(Message(1));
    EXPECT_EQ(NextFrame(), OurI(0, 2, Message(1)));
}

// Q.931 answers a RELEASE on an unknown call at once: the RELEASE COMPLETE
// carries the acknowledgement, and no RR repeats it (it would hold the next
// frame back by a confirmation).
TEST_F(Lapd, AnAnswerSentAtOnceCarriesTheAcknowledgementAlone) {
    Enable(ivUser);
    Establish();
    const Bytes release = {0x08, 0x02, 0x00, 0x09, 0x4D};
    FeedI(0, 0, release);
    const Bytes answer = NextFrame();
    ASSERT_GE(answer.size(), 9u);
    EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 4), (Bytes{0x00, 0x01, 0x00, 0x02}));
    EXPECT_EQ(answer[8], 0x5A);  // RELEASE COMPLETE
    EXPECT_TRUE(Silent());
    // The next I frame of the peer is acknowledged by an RR again.
    FeedI(1, 1, {0x08, 0x02, 0x00, 0x09, 0x5A});
    EXPECT_EQ(NextFrame(), OurS(kRR, false, 2, false));
}

TEST_F(Lapd, IFrameWithAnNrOutsideTheWindowReestablishesTheLink) {
    Enable(ivUser);
    Establish();
    FeedI(0, 5, {0x08, 0x02, 0x00, 0x09, 0x5A});
    EXPECT_EQ(NextFrame(), OurU(kSabme, true));
    EXPECT_TRUE(isdn.LogHas("LAPD LOG Invalid N(R)"));
    EXPECT_TRUE(isdn.LogHas("LAPD STT ESTABLISHING"));
}

TEST_F(Lapd, OutOfSequenceIFrameIsRejectedOnce) {
    Enable(ivUser);
    Establish();
    const Bytes message = {0x08, 0x02, 0x00, 0x09, 0x5A};
    FeedI(1, 0, message);
    EXPECT_EQ(NextFrame(), OurS(0x09, false, 0, false));  // REJ N(R)=0
    FeedI(2, 0, message);
    EXPECT_EQ(NextFrame(), OurS(kRR, false, 0, false));  // already in reject recovery
    FeedI(0, 0, message);
    EXPECT_EQ(NextFrame(), OurS(kRR, false, 1, false));
}

// Q.921 5.6.7: T200 expiry polls; the answer decides what is sent again.
struct RecoveryCase {
    const char* name;
    uint32_t nr;
    bool retransmits;
};
// The case's name: what gtest prints for it goes into the test names that
// ctest reruns by, so it must not change from one run to the next.
void PrintTo(const RecoveryCase& c, std::ostream* os) {
    *os << c.name;
}
class LapdTimerRecovery : public KLapdPeer, public ::testing::WithParamInterface<RecoveryCase> {};

TEST_P(LapdTimerRecovery, RetransmitsFromTheAcknowledgedFrame) {
    const RecoveryCase& c = GetParam();
    Enable(ivUser);
    Establish();
    Queue(Message(0));
    Queue(Message(1));
    NextFrame();
    NextFrame();
    Advance(1000);
    EXPECT_EQ(NextFrame(), OurS(kRR, true, 0, true));  // poll
    EXPECT_TRUE(isdn.LogHas("LAPD STT TIMEOUT"));
    FeedS(kRR, false, c.nr, true);
    if (c.retransmits) {
        EXPECT_EQ(NextFrame(), OurI(1, 0, Message(1)));
    }
    EXPECT_TRUE(Silent());
    Queue(Message(2));  // back in ESTABLISHED: sent at once
    EXPECT_EQ(NextFrame(), OurI(2, 0, Message(2)));
}
INSTANTIATE_TEST_SUITE_P(Answers, LapdTimerRecovery,
                         ::testing::Values(RecoveryCase{"EverythingAcknowledged", 2, false},
                                           RecoveryCase{"FirstAcknowledged", 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Lapd, PeerBusyStopsIFramesUntilItIsReadyAgain) {
    Enable(ivUser);
    Establish();
    FeedS(kRNR, false, 0, false);
    Queue(Message(0));
    EXPECT_TRUE(Silent());
    EXPECT_EQ(isdn.api.IsRemoteFree(kNai), 0);
    FeedS(kRR, false, 0, false);
    Queue(Message(1));
    EXPECT_EQ(NextFrame(), OurI(0, 0, Message(0)));
    EXPECT_EQ(isdn.api.IsRemoteFree(kNai), 1);
}

TEST_F(Lapd, BusyUserAnswersRnrAndTakesTheRetransmissionLater) {
    Enable(ivUser);
    Establish();
    const Bytes message = {0x08, 0x02, 0x00, 0x09, 0x5A};
    isdn.api.HostBusyInd(0);
    FeedI(0, 0, message);
    EXPECT_EQ(NextFrame(), OurS(kRNR, false, 0, false));
    EXPECT_TRUE(isdn.LogHas("Local busy, dropping I frame..."));
    isdn.api.HostFreeInd(0);
    FeedI(0, 0, message);
    EXPECT_EQ(NextFrame(), OurS(kRR, false, 1, false));
}

TEST_F(Lapd, FullTransmitQueueRefusesTheMessageAndResetsTheLink) {
    Enable(ivUser);
    Establish();
    for (int n = 0; n < 119; ++n)
        Queue(Message(static_cast<uint8_t>(n)));
    EXPECT_EQ(NextFrame(false), OurI(0, 0, Message(0)));  // not confirmed: the rest wait
    EXPECT_TRUE(Silent());
    EXPECT_FALSE(isdn.LogHas("No room left on I queue"));
    Queue(Message(119));
    EXPECT_EQ(NextFrame(), OurU(kSabme, true));
    EXPECT_EQ(isdn.LogCount("No room left on I queue, resetting link!"), 1u);
    EXPECT_TRUE(isdn.LogHas("LAPD LOG TX queue overflow"));
}

TEST_F(Lapd, TransmitQueueWarningsReachTheUser) {
    Enable(ivUser);
    Establish();
    for (int n = 0; n < 60; ++n)
        Queue(Message(static_cast<uint8_t>(n)));
    auto on = isdn.management.Wait(kPatienceMs);
    ASSERT_TRUE(on.has_value());
    EXPECT_EQ(on->type, ISDN_QUEUE_WARNING_ON);
    for (int n = 0; n < 53; ++n)
        ASSERT_FALSE(NextMessage().empty()) << n;
    EXPECT_TRUE(drain.Drain());
    EXPECT_EQ(isdn.management.Size(), 0u);  // 7 still queued
    ASSERT_FALSE(NextMessage().empty());
    auto off = isdn.management.Wait(kPatienceMs);
    ASSERT_TRUE(off.has_value());
    EXPECT_EQ(off->type, ISDN_QUEUE_WARNING_OFF);
}

TEST_F(Lapd, DiscReleasesTheLinkWithUa) {
    Enable(ivUser);
    Establish();
    FeedU(0x53, true);  // DISC P=1
    EXPECT_EQ(NextFrame(), OurU(kUaF1, false));
    EXPECT_TRUE(isdn.LogHas("LAPD LOG DISC received"));
    EXPECT_TRUE(drain.Drain());
    EXPECT_EQ(isdn.api.IsLinkUp(kNai), 0);
}

TEST_F(Lapd, BadFramesAreRefusedWithTheirReason) {
    struct Case {
        Bytes frame;
        const char* line;
    };
    const Case cases[] = {
        {{0xFC, 0x01, 0x03}, "Invalid SAPI (FC)"},
        {{0x00, 0xFF, 0x03}, "Broadcast TEI not supported, message discarded(7F)"},
        {{0x00, 0x01, 0x07}, "Invalid Frame Type (07)"},
        {{0x00, 0x01}, "Invalid Frame of size 2, ignoring: 00 01"},
        {{0x01, 0x01, 0x7F}, "Invalid Frame of size 3, ignoring: 01 01 7F"},
        {{0x00, 0x01, 0x00},
         "Invalid Frame of size 3, ignoring: 00 01 00"},  // I frame without N(R)
    };
    Enable(ivUser);
    Establish();
    for (const Case& c : cases) {
        Feed(c.frame);
        EXPECT_TRUE(isdn.LogHas(c.line)) << c.line;
    }
    EXPECT_TRUE(Silent());
}

// The frame lines are read back by the trace converter: their shape is fixed.
TEST_F(Lapd, SupervisoryFramesTraceTheirReceiveNumberInThreePlaces) {
    Enable(ivUser);
    Establish();
    FeedS(kRR, false, 5, true);
    EXPECT_TRUE(drain.Drain());
    EXPECT_TRUE(isdn.LogHas("<- LAPD MSG RR [R (F=1), N(R)=  5] 00 01 01 0B\n")) << isdn.IsdnLog();
    FeedI(0, 0, Message(0));
    EXPECT_TRUE(drain.Drain());
    EXPECT_TRUE(isdn.LogHas("<- LAPD MSG I [C (P=0), N(S)=  0, N(R)=  0] 02 01 00 00 08 02 00 00 7B\n")) << isdn.IsdnLog();
}

TEST_F(Lapd, UiFrameIsDecodedButNoStateHandlesIt) {
    Enable(ivUser);
    Establish();
    FeedU(0x03, true);
    EXPECT_TRUE(drain.Drain());
    EXPECT_TRUE(isdn.LogHas("LAPD: event \"UI\" not found on state \"ESTABLISHED\""));
}

TEST_F(Lapd, PassiveInterfaceNeverTransmitsAndPassesIFramesUp) {
    Enable(ivPassive);
    isdn.api.LinkActivateInd(kNai);
    FeedU(kSabme, true);
    FeedI(0, 0, {0x08, 0x02, 0x00, 0x09, 0x5A});
    Queue(Message(0));
    EXPECT_TRUE(Silent());
    EXPECT_TRUE(isdn.LogHas("<- Q931 MSG [crv=9] REL COM"));
}

// Q.921 5.6.2 and 5.6.7: frames sent before a retransmission began may be
// acknowledged while the retransmission still waits for the physical side.
// Such an acknowledgement lies within what was transmitted, so it is taken
// and ends the retransmission; the message queued behind still goes out.
struct RollbackCase {
    const char* name;
    bool byPoll;  // the answer to a T200 poll, else a REJ after a duplicate
};
void PrintTo(const RollbackCase& c, std::ostream* os) {
    *os << c.name;
}
class LapdLateAcknowledgement : public KLapdPeer,
                                public ::testing::WithParamInterface<RollbackCase> {};

TEST_P(LapdLateAcknowledgement, IsTakenAndTheQueuedMessageStillGoesOut) {
    const Bytes connect = {0x08, 0x02, 0x80, 0x02, 0x07};
    Enable(ivUser);
    Establish();
    const size_t resets = isdn.LogCount("LAPD STT ESTABLISHING");
    for (uint8_t n = 0; n < 3; ++n) {
        Queue(Message(n));
        ASSERT_EQ(NextFrame(), OurI(n, 0, Message(n)));
    }
    if (GetParam().byPoll) {
        Advance(1000);
        ASSERT_EQ(NextFrame(), OurS(kRR, true, 0, true));
        FeedS(kRR, false, 1, true);
    } else {
        FeedS(0x09, false, 1, false);  // REJ N(R)=1
    }
    // The retransmission of frame 1 has not left yet when the peer, which
    // had frames 1 and 2 all along, acknowledges them.
    ASSERT_EQ(NextFrame(false), OurI(1, 0, Message(1)));
    Queue(connect);
    FeedS(kRR, false, 3, false);
    EXPECT_TRUE(drain.Drain());
    isdn.ConfirmFrame(kNai);
    EXPECT_EQ(NextFrame(), OurI(3, 0, connect));
    FeedS(kRR, false, 4, false);
    EXPECT_TRUE(Silent());
    EXPECT_EQ(isdn.LogCount("LAPD STT ESTABLISHING"), resets);
}
INSTANTIATE_TEST_SUITE_P(Rollbacks, LapdLateAcknowledgement,
                         ::testing::Values(RollbackCase{"RejectAfterADuplicate", false},
                                           RollbackCase{"PollAnsweredEarly", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Q.921 annex B, awaiting establishment: sequenced and supervisory frames of
// the peer's previous link are ignored without a word.
TEST_F(Lapd, EstablishingIgnoresSequencedAndSupervisoryFrames) {
    Enable(ivUser);
    const size_t notFound = isdn.LogCount("not found on state");
    isdn.api.LinkActivateInd(kNai);
    ASSERT_EQ(NextFrame(), OurU(kSabme, true));
    FeedS(kRR, false, 4, false);
    FeedS(kRR, true, 4, true);
    FeedS(kRNR, false, 4, false);
    FeedS(0x09, false, 4, false);  // REJ
    FeedI(5, 4, {0x08, 0x02, 0x00, 0x09, 0x5A});
    EXPECT_TRUE(Silent());
    EXPECT_EQ(isdn.LogCount("not found on state"), notFound);
    FeedU(kUaF1, false);
    auto event = isdn.management.Wait(kPatienceMs);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->type, ISDN_DL_ESTABLISHED);
    FeedI(0, 0, {0x08, 0x02, 0x00, 0x09, 0x5A});  // V(R) still 0
    EXPECT_EQ(NextFrame(), OurS(kRR, false, 1, false));
}
