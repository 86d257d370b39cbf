// Q.931 call control over an established LAPD link to a scripted peer, on
// virtual time: outgoing and incoming calls on the user and network sides,
// their timers, refusals and clearing, and what call control hands the
// supplementary services.
#include <gtest/gtest.h>
#include <ostream>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "KIsdn/Q931/Q931Call.h"
#include "KIsdn/Q931/Q931Mgr.h"
#include "KIsdn/Q931/Q931RxMsg.h"
#include "KIsdn/Q931/Q931Services.h"
#include "KIsdn/Q931Indications.h"
#include "KIsdn/Q931Requests.h"
#include "KLapdPeer.h"
#include "KQ931Calls.h"
#include "KQ931Script.h"
#include "KIsdn/System/IsdnConfig.h"
#include "KIsdn/System/IsdnTimer.h"

using namespace isdntest;

namespace {

// T303 runs 4000 ms: its first expiry repeats the SETUP under the same call reference, the second
// gives the call up with cause 102 towards both the peer and the user.
TEST_F(Q931Calls, UnansweredSetupIsRepeatedWithTheSameReferenceThenCleared) {
    Up(ivUser);
    const int callId = Dial();
    ASSERT_EQ(NextMessage(), OurSetup());
    // 3900 and then 100 ms bracket the expiry: silence just before 4000, the repetition at 4000.
    Advance(3900);
    EXPECT_TRUE(NothingMore());
    Advance(100);
    EXPECT_EQ(NextMessage(), OurSetup());
    Advance(4000);
    EXPECT_EQ(NextMessage(), With(Header(kOurRef, Q931MsgType::ReleaseComplete), Cause(102)));
    auto release = Next(Q931_RELEASE_IND);
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->callId, callId);
    EXPECT_EQ(release->causes, (std::vector<uint8_t>{102}));
    // The call is gone: the peer's late answer meets no call.
    PeerSends(Header(kOurRefAnswered, Q931MsgType::Alerting));
    // 81 is Q.931's invalid call reference value; the stack answers from the message alone, as no
    // record is left.
    EXPECT_EQ(NextMessage(), With(Header(kOurRef, Q931MsgType::ReleaseComplete), Cause(81)));
}

TEST_F(Q931Calls, NetworkSideNamesTheChannelInItsSetup) {
    Up(ivNetwork);
    const int callId = isdn.api.CreateCall(kNai);
    // The channel is entered for the call before the request, which names none itself; the stack
    // has to find the 7 by the call id.
    isdn.channels[{kNai, 7}] = callId;
    isdn.Request(new Q931SetupReq, callId, kNai);
    EXPECT_EQ(NextMessage(), With(Header(kOurRef, Q931MsgType::Setup), With({0xA1}, ChannelId(7))));
}

TEST_F(Q931Calls, OutgoingCallIsAnsweredAndClearedByThisSide) {
    Up(ivUser);
    const int callId = Dial();
    ASSERT_EQ(NextMessage(), OurSetup());
    // The first answer of the far end has to name the channel. The next test shows what happens to
    // a CALL PROCEEDING without one.
    PeerSends(With(Header(kOurRefAnswered, Q931MsgType::CallProceeding), ChannelId(3)));
    EXPECT_TRUE(Next(Q931_CALL_PROC_IND).has_value());
    PeerSends(Header(kOurRefAnswered, Q931MsgType::Alerting));
    EXPECT_TRUE(Next(Q931_ALERTING_IND).has_value());
    PeerSends(Header(kOurRefAnswered, Q931MsgType::Connect));
    // Messages to the peer and indications to the user are read separately, so checking one before
    // the other says nothing about their order in time.
    EXPECT_EQ(NextMessage(), Header(kOurRef, Q931MsgType::ConnectAck));
    EXPECT_TRUE(Next(Q931_CONNECTED_IND).has_value());

    RequestCause(new Q931DiscReq, callId, 16);
    EXPECT_EQ(NextMessage(), With(Header(kOurRef, Q931MsgType::Disconnect), Cause(16)));
    PeerSends(With(Header(kOurRefAnswered, Q931MsgType::Release), Cause(16)));
    EXPECT_EQ(NextMessage(), Header(kOurRef, Q931MsgType::ReleaseComplete));
    auto release = Next(Q931_RELEASE_IND);
    ASSERT_TRUE(release.has_value());
    // The user gets the release indication only now, once the peer's RELEASE has answered the
    // DISCONNECT, and with the cause of that RELEASE.
    EXPECT_EQ(release->causes, (std::vector<uint8_t>{16}));
}

TEST_F(Q931Calls, CallProceedingWithoutChannelIsAnsweredWithStatus96) {
    Up(ivUser);
    Dial();
    ASSERT_EQ(NextMessage(), OurSetup());
    PeerSends(Header(kOurRefAnswered, Q931MsgType::CallProceeding));
    // Cause 96 is Q.931's missing mandatory element. The call state element 14 01 01 reports state
    // 1: the faulty message has not moved the call on from its initiated state.
    EXPECT_EQ(NextMessage(),
              With(Header(kOurRef, Q931MsgType::Status), With(Cause(96), {0x14, 0x01, 0x01})));
}

struct RefusalCase {
    const char* name;
    int variant;
    // Appended to the bearer capability of an otherwise plain SETUP, so each case differs only in
    // what provokes its refusal.
    Bytes elements;
    uint8_t cause;
};
// The case's name: what gtest prints for it goes into the test names that
// ctest reruns by, so it must not change from one run to the next.
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}
class Q931SetupRefusal : public Q931Calls, public ::testing::WithParamInterface<RefusalCase> {};

// The SETUP is refused before the user ever had the call, yet a release indication with the same
// cause still reports it.
TEST_P(Q931SetupRefusal, IsAnsweredWithReleaseCompleteAndReported) {
    const RefusalCase& c = GetParam();
    Up(c.variant);
    PeerSends(With(Header(kPeerRef, Q931MsgType::Setup), With(kSpeech, c.elements)));
    EXPECT_EQ(NextMessage(),
              With(Header(kPeerRefAnswered, Q931MsgType::ReleaseComplete), Cause(c.cause)));
    auto release = Next(Q931_RELEASE_IND);
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->causes, (std::vector<uint8_t>{c.cause}));
    EXPECT_TRUE(NothingMore());
}

// Without a channel element the user side refuses with 44, while the network side looks for a free
// channel itself and, finding none, refuses with 34. Element 0x0E has 0 in its upper four bits,
// which in Q.931 demands comprehension, hence 99; that case names a channel so that the channel
// check cannot refuse it first.
INSTANTIATE_TEST_SUITE_P(
    Cases, Q931SetupRefusal,
    ::testing::Values(RefusalCase{"UserSideWithoutChannel", ivUser, Called("1"), 44},
                      RefusalCase{"NetworkSideWithoutFreeChannel", ivNetwork, Called("1"), 34},
                      RefusalCase{"UnknownComprehensionRequiredElement", ivUser,
                                  With(ChannelId(1), {0x0E, 0x01, 0x00}), 99}),
    [](const auto& info) { return info.param.name; });

TEST_F(Q931Calls, UserSideRefusalWithoutChannelIsLogged) {
    Up(ivUser);
    PeerSends(With(Header(kPeerRef, Q931MsgType::Setup), kSpeech));
    EXPECT_EQ(NextMessage(),
              With(Header(kPeerRefAnswered, Q931MsgType::ReleaseComplete), Cause(44)));
    // The log is read only after the drain, so that the stack has finished with the SETUP.
    EXPECT_TRUE(drain.Drain());
    EXPECT_TRUE(
        isdn.LogHas("Error on channel Id, should have sent 'missing mandatory IE', but "
                    "sending 'requested chan unavailable'"));
}

TEST_F(Q931Calls, ExclusiveChannelHeldByAnotherCallIsRefusedPreferredTakesAFreeOne) {
    Up(ivNetwork);
    // Channel 1 is given to a call that does nothing else, and 9 is the only one left to choose.
    isdn.channels[{kNai, 1}] = isdn.api.CreateCall(kNai);
    isdn.freeChannels = {9};
    PeerSends(With(Header(kPeerRef, Q931MsgType::Setup), With(kSpeech, ChannelId(1))));
    EXPECT_EQ(NextMessage(),
              With(Header(kPeerRefAnswered, Q931MsgType::ReleaseComplete), Cause(44)));
    // The false makes the channel preferred instead of exclusive, so the stack may answer with 9
    // where it refused before. A new reference keeps this call apart from the refused one.
    PeerSends(With(Header(kPeerRef + 1, Q931MsgType::Setup), With(kSpeech, ChannelId(1, false))));
    EXPECT_EQ(NextMessage(),
              With(Header(kPeerRefAnswered + 1, Q931MsgType::SetupAck), ChannelId(9)));
}

struct OverlapCase {
    const char* name;
    // Selects what ends the digits: the expiry of T302, or a fourth digit.
    bool byTimer;
};
void PrintTo(const OverlapCase& c, std::ostream* os) {
    *os << c.name;
}
class Q931Overlap : public Q931Calls, public ::testing::WithParamInterface<OverlapCase> {};

// Q.931 5.2.4: digits arrive in INFORMATION until the count is reached or
// T302 expires.
TEST_P(Q931Overlap, SetupAcknowledgeThenInformationUntilTheNumberIsComplete) {
    std::string called;
    // The digits are copied out of the record as it passes to the user; the test reads them only
    // after the setup indication has been received.
    isdn.onIndication = [&](Q931ClientMsg* m) {
        if (m->msgType == Q931_SETUP_IND)
            called = static_cast<Q931SetupInd*>(m)->calledNumber->digits;
    };
    Up(ivUser);
    // Four digits complete the number: the SETUP brings "12" and the INFORMATION "3", which leaves
    // it one short.
    isdn.api.SetDDRDigitCount(kNai, 4);
    PeerSends(With(Header(kPeerRef, Q931MsgType::Setup),
                   With(kSpeech, With(ChannelId(5), Called("12")))));
    EXPECT_EQ(NextMessage(), With(Header(kPeerRefAnswered, Q931MsgType::SetupAck), ChannelId(5)));
    PeerSends(With(Header(kPeerRef, Q931MsgType::Information), Called("3")));
    // With three of four digits the stack must neither proceed nor acknowledge again.
    EXPECT_TRUE(NothingMore());
    if (GetParam().byTimer) {
        // T302 runs 15000 ms: nothing at 14900, the call proceeds with the last 100.
        Advance(14900);
        EXPECT_TRUE(NothingMore());  // the INFORMATION restarted T302
        Advance(100);
    } else {
        PeerSends(With(Header(kPeerRef, Q931MsgType::Information), Called("4")));
    }
    EXPECT_EQ(NextMessage(),
              With(Header(kPeerRefAnswered, Q931MsgType::CallProceeding), ChannelId(5)));
    EXPECT_TRUE(Next(Q931_SETUP_IND).has_value());
    // On expiry the call is offered with the digits collected so far, "123", rather than refused
    // as incomplete.
    EXPECT_EQ(called, GetParam().byTimer ? "123" : "1234");
}

INSTANTIATE_TEST_SUITE_P(Ends, Q931Overlap,
                         ::testing::Values(OverlapCase{"ByDigitCount", false},
                                           OverlapCase{"ByT302", true}),
                         [](const auto& info) { return info.param.name; });

struct AnswerCase {
    const char* name;
    int variant;
    // The network side reports the call connected as it sends CONNECT; the user side has to wait
    // for the CONNECT ACKNOWLEDGE.
    bool connectedAtOnce;
};
void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}
class Q931Answer : public Q931Calls, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(Q931Answer, SetupResponseSendsConnect) {
    const AnswerCase& c = GetParam();
    Up(c.variant);
    // The 0xA1 element, sending complete, makes the stack answer with CALL PROCEEDING at once.
    // Without it a SETUP is answered with SETUP ACKNOWLEDGE and more digits are awaited.
    PeerSends(
        With(Header(kPeerRef, Q931MsgType::Setup), With(kSpeech, With(ChannelId(2), {0xA1}))));
    EXPECT_EQ(NextMessage(),
              With(Header(kPeerRefAnswered, Q931MsgType::CallProceeding), ChannelId(2)));
    auto setup = Next(Q931_SETUP_IND);
    ASSERT_TRUE(setup.has_value());
    Request<Q931AlertingReq>(setup->callId);
    EXPECT_EQ(NextMessage(), Header(kPeerRefAnswered, Q931MsgType::Alerting));
    Request<Q931SetupResp>(setup->callId);
    EXPECT_EQ(NextMessage(), Header(kPeerRefAnswered, Q931MsgType::Connect));
    EXPECT_TRUE(drain.Drain());
    // The queue is counted after the drain, so 0 means the indication is really held back and not
    // merely late.
    EXPECT_EQ(isdn.indications.Size(), c.connectedAtOnce ? 1u : 0u);
    if (c.connectedAtOnce) {
        EXPECT_TRUE(Next(Q931_CONNECTED_IND).has_value());
        return;
    }
    // U8: T313 runs until CONNECT ACKNOWLEDGE.
    PeerSends(Header(kPeerRef, Q931MsgType::ConnectAck));
    EXPECT_TRUE(Next(Q931_CONNECTED_IND).has_value());
    // As long as T313 runs. Silence here proves that the acknowledgement stopped it; the next test
    // shows what its expiry does.
    Advance(4000);
    EXPECT_TRUE(NothingMore());
}

INSTANTIATE_TEST_SUITE_P(Sides, Q931Answer,
                         ::testing::Values(AnswerCase{"Network", ivNetwork, true},
                                           AnswerCase{"User", ivUser, false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(Q931Calls, UnacknowledgedConnectIsClearedAfterT313) {
    Up(ivUser);
    PeerSends(
        With(Header(kPeerRef, Q931MsgType::Setup), With(kSpeech, With(ChannelId(2), {0xA1}))));
    // Takes the CALL PROCEEDING out of the way, so that the next message read is the CONNECT.
    ASSERT_FALSE(NextMessage().empty());
    auto setup = Next(Q931_SETUP_IND);
    ASSERT_TRUE(setup.has_value());
    Request<Q931SetupResp>(setup->callId);
    EXPECT_EQ(NextMessage(), Header(kPeerRefAnswered, Q931MsgType::Connect));
    Advance(4000);
    EXPECT_EQ(NextMessage(), With(Header(kPeerRefAnswered, Q931MsgType::Disconnect), Cause(102)));
    auto release = Next(Q931_RELEASE_IND);
    ASSERT_TRUE(release.has_value());
    // The peer is told 102, the user 129. That is above 127, the highest value the seven bits of a
    // Q.931 cause can hold, so it can only be a value between the stack and its user. The last
    // expiry of T308 reports the same.
    EXPECT_EQ(release->causes, (std::vector<uint8_t>{129}));
}

// An incoming call of the user side made active.
class Q931Active : public Q931Calls {
protected:
    // Answers the SETUP without alerting first, which call control accepts. The messages sent on
    // the way are taken off here, so a test's first NextMessage is the answer to its own stimulus.
    void SetUp() override {
        Q931Calls::SetUp();
        Up(ivUser);
        PeerSends(
            With(Header(kPeerRef, Q931MsgType::Setup), With(kSpeech, With(ChannelId(4), {0xA1}))));
        ASSERT_FALSE(NextMessage().empty());
        auto setup = Next(Q931_SETUP_IND);
        ASSERT_TRUE(setup.has_value());
        callId = setup->callId;
        Request<Q931SetupResp>(callId);
        ASSERT_FALSE(NextMessage().empty());
        PeerSends(Header(kPeerRef, Q931MsgType::ConnectAck));
        ASSERT_TRUE(Next(Q931_CONNECTED_IND).has_value());
    }
    int callId = 0;
};

// Cause 44 from the peer means the two sides disagree about channel 4, so the stack restarts that
// channel before it completes the release. The RESTART belongs to no call and therefore goes out
// with reference 0, while the RELEASE COMPLETE keeps the call's own.
TEST_F(Q931Active, ReleaseWithCause44RestartsTheChannelFirst) {
    PeerSends(With(Header(kPeerRef, Q931MsgType::Release), Cause(44)));
    EXPECT_EQ(NextMessage(),
              With(Header(0, Q931MsgType::Restart), With(ChannelId(4), {0x79, 0x01, 0x80})));
    EXPECT_EQ(NextMessage(), Header(kPeerRefAnswered, Q931MsgType::ReleaseComplete));
    auto release = Next(Q931_RELEASE_IND);
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->causes, (std::vector<uint8_t>{44}));
}

TEST_F(Q931Active, ReleaseWithAnotherCauseRestartsNothing) {
    PeerSends(With(Header(kPeerRef, Q931MsgType::Release), Cause(16)));
    EXPECT_EQ(NextMessage(), Header(kPeerRefAnswered, Q931MsgType::ReleaseComplete));
    EXPECT_TRUE(Next(Q931_RELEASE_IND).has_value());
    // The counterpart of the test above: an ordinary cause must not bring a RESTART, before or
    // after the RELEASE COMPLETE.
    EXPECT_TRUE(NothingMore());
}

TEST_F(Q931Active, StatusEnquiryIsAnsweredWithTheCallState) {
    PeerSends(Header(kPeerRef, Q931MsgType::StatusEnquiry));
    // The last octet, 10, is the state U10 of the active call; the enquiry itself changes nothing.
    EXPECT_EQ(NextMessage(), With(Header(kPeerRefAnswered, Q931MsgType::Status),
                                  With(Cause(30), {0x14, 0x01, 10})));
    // The trace names the message and gives each element a line of its own.
    const std::string call = " K" + std::to_string(callId) + "| ";
    // The reference is traced in hexadecimal: crv=11 is the pair of octets 00 11.
    EXPECT_TRUE(isdn.LogHas(call + "<- Q931 MSG [crv=11] STATUS ENQ\n"));
    // An element is traced as its identifier, its length and its octets. Cause 30 is 0x1E and
    // shows as 9e with the extension bit set; state 10 shows as 0a.
    EXPECT_TRUE(isdn.LogHas(call + "-> Q931 MSG [crv=11] STATUS\n"
                                   "\t\tcause: [08] 2:80 9e \n"
                                   "\t\tcall state: [14] 1:0a \n"))
        << isdn.IsdnLog();
}

// Every record between the stack and its user has a line with its call.
TEST_F(Q931Active, RecordsBetweenStackAndUserAreTraced) {
    // The lines looked for were written while SetUp brought the call up, so the test needs no
    // stimulus of its own.
    const std::string call = " K" + std::to_string(callId) + "| ";
    EXPECT_TRUE(isdn.LogHas(call + "Q931->CC SETUP_IND\n"));
    EXPECT_TRUE(isdn.LogHas(call + "CC->Q931 SETUP_RESP\n"));
    EXPECT_TRUE(isdn.LogHas(call + "Q931->CC CONNECTED_IND\n"));
    EXPECT_TRUE(isdn.LogHas(call + "Q931 STT [crv= 11] U10 Active\n")) << isdn.IsdnLog();
}

TEST_F(Q931Active, UnexpectedMessageIsAnsweredWithStatus98) {
    PeerSends(Header(kPeerRef, Q931MsgType::SetupAck));
    // Cause 98 says that the message does not fit the state; the state reported with it is still
    // 10, so the call survives.
    EXPECT_EQ(NextMessage(), With(Header(kPeerRefAnswered, Q931MsgType::Status),
                                  With(Cause(98), {0x14, 0x01, 10})));
    EXPECT_TRUE(isdn.LogHas("UNHANDLED Q931 MSG, msgId= 0xD"));
}

TEST_F(Q931Active, DisconnectCollisionGoesToReleaseRequest) {
    RequestCause(new Q931DiscReq, callId, 16);
    EXPECT_EQ(NextMessage(), With(Header(kPeerRefAnswered, Q931MsgType::Disconnect), Cause(16)));
    PeerSends(With(Header(kPeerRef, Q931MsgType::Disconnect), Cause(16)));
    // Both sides have sent DISCONNECT, so the stack goes on to RELEASE by itself instead of
    // indicating the peer's clearing and waiting for the user.
    EXPECT_EQ(NextMessage(), Header(kPeerRefAnswered, Q931MsgType::Release));
    // U19: T308 repeats the RELEASE once, then the call ends.
    Advance(4000);
    EXPECT_EQ(NextMessage(), Header(kPeerRefAnswered, Q931MsgType::Release));
    Advance(4000);
    // The second expiry sends nothing: the record is given up and the user gets 129, as no answer
    // of the peer supplied a cause.
    auto release = Next(Q931_RELEASE_IND);
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->causes, (std::vector<uint8_t>{129}));
    EXPECT_TRUE(NothingMore());
}

// On an active call the stack sends no RELEASE of its own after the peer's DISCONNECT. It
// indicates the clearing and waits for the user's release request; the release indication comes
// with the peer's RELEASE COMPLETE.
TEST_F(Q931Active, PeerClearingIsIndicatedAndReleased) {
    PeerSends(With(Header(kPeerRef, Q931MsgType::Disconnect), Cause(16)));
    auto disconnect = Next(Q931_DISC_IND);
    ASSERT_TRUE(disconnect.has_value());
    EXPECT_EQ(disconnect->causes, (std::vector<uint8_t>{16}));
    isdn.Request(new Q931RelReq, callId, kNai);
    EXPECT_EQ(NextMessage(), Header(kPeerRefAnswered, Q931MsgType::Release));
    PeerSends(Header(kPeerRef, Q931MsgType::ReleaseComplete));
    EXPECT_TRUE(Next(Q931_RELEASE_IND).has_value());
}

// Q.931 5.8.8: an active call outlives the loss of its data link until
// T309; a call being set up ends at once.
TEST_F(Q931Active, LostDataLinkKeepsTheCallUntilT309) {
    FeedU(0x53, true);  // DISC, P=1
    ASSERT_TRUE(drain.Drain());
    // T309 runs 90000 ms. At 89000 the user must have heard nothing at all of the lost link; the
    // last 1000 end the call with cause 27, destination out of order.
    Advance(89000);
    EXPECT_TRUE(drain.Drain());
    EXPECT_EQ(isdn.indications.Size(), 0u);
    Advance(1000);
    auto release = Next(Q931_RELEASE_IND);
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->callId, callId);
    EXPECT_EQ(release->causes, (std::vector<uint8_t>{27}));
}

TEST_F(Q931Calls, LostDataLinkEndsACallBeingSetUp) {
    Up(ivUser);
    const int callId = Dial();
    ASSERT_EQ(NextMessage(), OurSetup());
    // The same DISC as above, but time is not advanced: a call that is not yet active has no T309
    // to wait for.
    FeedU(0x53, true);
    auto release = Next(Q931_RELEASE_IND);
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->callId, callId);
    EXPECT_EQ(release->causes, (std::vector<uint8_t>{27}));
    EXPECT_TRUE(isdn.LogHas("DESTINATION OUT OF ORDER, callId= " + std::to_string(callId)));
}

// A clearing given while the link is disabled goes nowhere, and the trace
// says so; once the link is back it goes (a DISCONNECT with its cause), and
// the call ends on the far end's answer without waiting for T305 or T308.
class Q931ClearedWhileDisabled : public Q931Active {
protected:
    // The request is given up to the stack through release(). The name is the one the trace uses
    // for the message, expected is what must go out on the new link, and answer is what the peer
    // then sends to end the call.
    void ClearAndEnable(std::unique_ptr<Q931CauseCarryingReq> request, const std::string& name,
                        const Bytes& expected, const Bytes& answer) {
        // The trace line of a message that really went out. It has to be counted 0 times while the
        // link is down and once afterwards, so a message that never left is not traced as sent.
        const std::string sent = "-> Q931 MSG [crv=11] " + name + "\n";
        isdn.api.LinkDeactivateReq(kNai);
        Bytes frame = NextFrame();
        while (frame.size() == 4)  // the acknowledgement still owed
            frame = NextFrame();
        ASSERT_EQ(frame, OurU(0x53, true));
        // Cause 17 goes with either request, but only the DISCONNECT is expected to carry it to
        // the peer.
        RequestCause(request.release(), callId, 17);
        EXPECT_TRUE(NothingMore());
        EXPECT_EQ(isdn.LogCount("Q931 MSG [crv=11] " + name + " not sent: the data link is down"),
                  1u);
        EXPECT_EQ(isdn.LogCount(sent), 0u);

        isdn.api.LinkActivateReq(kNai);
        ASSERT_EQ(NextFrame(), OurU(0x7F, true));
        // A new data link counts its frames from 0 in both directions. The peer's counters have to
        // follow before its UA (0x73) lets the stack send.
        ourNs = peerNs = 0;
        FeedU(0x73, false);
        // The stack sends the held message by itself once the link is up; the user does not ask
        // again.
        EXPECT_EQ(NextMessage(), expected);
        EXPECT_EQ(isdn.LogCount(sent), 1u);
        PeerSends(answer);
        // Time has not been advanced since the clearing, so it is the peer's answer that ends the
        // call and not a timer.
        auto release = Next(Q931_RELEASE_IND);
        ASSERT_TRUE(release.has_value());
        EXPECT_EQ(release->callId, callId);
    }
};

TEST_F(Q931ClearedWhileDisabled, DisconnectGoesWithItsCause) {
    ClearAndEnable(std::make_unique<Q931DiscReq>(), "DISC",
                   With(Header(kPeerRefAnswered, Q931MsgType::Disconnect), Cause(17)),
                   With(Header(kPeerRef, Q931MsgType::Release), Cause(16)));
    // Here the peer answered with RELEASE, which the stack still has to complete. In the RELEASE
    // case below the peer's RELEASE COMPLETE is the last message.
    EXPECT_EQ(NextMessage(), Header(kPeerRefAnswered, Q931MsgType::ReleaseComplete));
}

TEST_F(Q931ClearedWhileDisabled, ReleaseGoesAgain) {
    ClearAndEnable(std::make_unique<Q931RelReq>(), "REL", Header(kPeerRefAnswered, Q931MsgType::Release),
                   Header(kPeerRef, Q931MsgType::ReleaseComplete));
}

TEST_F(Q931Active, RequestOutOfStateIsLoggedAndNothingSent) {
    // Alerting makes no sense in U10. The request is dropped with a log line, and neither the peer
    // nor the user hears of it.
    Request<Q931AlertingReq>(callId);
    EXPECT_TRUE(NothingMore());
    EXPECT_TRUE(isdn.LogHas("CLIENT OUT OF SYNC, callId= "));
}

// The lines of the log reasons, each for one call made active afresh. The
// line is looked for once the stack has answered the stimulus, or a STATUS
// ENQUIRY sent after it when the stimulus has no answer.
struct LogCase {
    const char* name;
    Bytes message;  // from the peer; empty for an alerting request of the user
    bool enquire;
    // Besides being checked, this answer is what the test waits for before it searches the log.
    Q931MsgType answer;  // the type of the stack's first message after the line
    const char* line;  // {id} stands for the call id
};
void PrintTo(const LogCase& c, std::ostream* os) {
    *os << c.name;
}
class Q931LogLine : public Q931Active, public ::testing::WithParamInterface<LogCase> {};

TEST_P(Q931LogLine, IsWrittenWithTheCallAndItsState) {
    const LogCase& c = GetParam();
    if (c.message.empty())
        Request<Q931AlertingReq>(callId);
    else
        PeerSends(c.message);
    if (c.enquire)
        PeerSends(Header(kPeerRef, Q931MsgType::StatusEnquiry));
    const Bytes answer = NextMessage();
    // The type is the fifth octet, after the protocol discriminator, the reference length and two
    // reference octets.
    ASSERT_GT(answer.size(), 4u);
    EXPECT_EQ(answer[4], Q931Code(c.answer));
    std::string line = c.line;
    // Every line of the table must contain {id}: without it find returns npos and replace throws.
    line.replace(line.find("{id}"), 4, std::to_string(callId));
    EXPECT_TRUE(isdn.LogHas(line)) << isdn.IsdnLog();
}
// The log mixes number bases: crv and the 0x values are hexadecimal, while rstate= 19 and msgId=
// 98 (FACILITY, 0x62) are decimal. The STATUS case reports state 19 for a call that is in U10
// here, and the stack ends the call over that mismatch with RELEASE COMPLETE.
INSTANTIATE_TEST_SUITE_P(
    Reasons, Q931LogLine,
    ::testing::Values(
        LogCase{"UnhandledMessage", Header(kPeerRef, Q931MsgType::SetupAck), false,
                Q931MsgType::Status,
                "UNHANDLED Q931 MSG, msgId= 0xD(SETUP ACK), state= U10 Active, callId= {id}, "
                "crv= 11\n"},
        LogCase{"StatusReceived",
                With(Header(kPeerRef, Q931MsgType::Status), With(Cause(98), {0x14, 0x01, 19})),
                false, Q931MsgType::ReleaseComplete,
                "STATUS received, callId= {id}, lstate= U10 Active, crv= 11, rstate= 19, "
                "cause= 98\n"},
        LogCase{"ClientOutOfSync",
                {},
                true,
                Q931MsgType::Status,
                "CLIENT OUT OF SYNC, callId= {id}, state= U10 Active, msgId= 0x94\n"},
        LogCase{"MissingFacility", Header(kPeerRef, Q931MsgType::Facility), true,
                Q931MsgType::Status,
                "Q931 LOG, callId= {id}, state= U10 Active, msgId= 98, reason= 0\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Type octets Q.931 defines no message for: the escape, 0x7F and every
// value with bit 8 set, which shares its range with the user's requests
// (145 to 156) and the timer event (248).
std::vector<uint8_t> UndefinedTypes() {
    std::vector<uint8_t> types = {0x00, 0x7F};
    // Counted in an int: a uint8_t would wrap from 0xFF to 0 and the loop would not end. With the
    // two values above the list holds 130 types.
    for (int type = 0x80; type <= 0xFF; ++type)
        types.push_back(static_cast<uint8_t>(type));
    return types;
}

struct SideCase {
    const char* name;
    int variant;
};
void PrintTo(const SideCase& c, std::ostream* os) {
    *os << c.name;
}
class Q931UndefinedType : public Q931Calls, public ::testing::WithParamInterface<SideCase> {};

// Q.931 5.8.4: a message of an undefined type is answered with STATUS cause
// 97 and changes nothing; it never acts as a request of the user.
TEST_P(Q931UndefinedType, IsAnsweredWithStatus97AndLeavesTheCallToTheUser) {
    Up(GetParam().variant);
    // The call is left offered but unanswered, which is state 9, because there a type mistaken for
    // a request of the user would show at once as an alerting, a CONNECT or a clearing.
    PeerSends(
        With(Header(kPeerRef, Q931MsgType::Setup), With(kSpeech, With(ChannelId(4), {0xA1}))));
    ASSERT_EQ(NextMessage(),
              With(Header(kPeerRefAnswered, Q931MsgType::CallProceeding), ChannelId(4)));
    auto setup = Next(Q931_SETUP_IND);
    ASSERT_TRUE(setup.has_value());
    // Each type has to be answered for itself, and the 9 in every answer shows that none of those
    // before it has moved the call.
    for (uint8_t type : UndefinedTypes()) {
        PeerSends(Header(kPeerRef, type));
        EXPECT_EQ(NextMessage(), With(Header(kPeerRefAnswered, Q931MsgType::Status),
                                      With(Cause(97), {0x14, 0x01, 9})))
            << "type " << int(type);
    }
    EXPECT_TRUE(NothingMore());  // not alerted, answered, disconnected nor released
    // 0x9A is 154, inside the range of the user's requests, and is still logged as an unknown
    // message.
    EXPECT_TRUE(isdn.LogHas("UNHANDLED Q931 MSG, msgId= 0x9A"));
    // The call is still the user's to answer.
    Request<Q931AlertingReq>(setup->callId);
    EXPECT_EQ(NextMessage(), Header(kPeerRefAnswered, Q931MsgType::Alerting));
    Request<Q931SetupResp>(setup->callId);
    // Only the type is compared, whatever else the CONNECT carries; at() throws on a message too
    // short to have one.
    EXPECT_EQ(Bytes(NextMessage()).at(4), Q931Code(Q931MsgType::Connect));
}
INSTANTIATE_TEST_SUITE_P(Sides, Q931UndefinedType,
                         ::testing::Values(SideCase{"UserSide", ivUser},
                                           SideCase{"NetworkSide", ivNetwork}),
                         [](const auto& info) { return std::string(info.param.name); });

// Q.931 4.5.13 channel selection "any channel": the user side takes a free
// channel as the network side does.
TEST_F(Q931Calls, UserSideSetupForAnyChannelTakesAFreeOne) {
    Up(ivUser);
    // The only channel on offer. The first call uses it up, which is what makes the second SETUP
    // fail.
    isdn.freeChannels = {12};
    PeerSends(
        With(Header(kPeerRef, Q931MsgType::Setup), With(kSpeech, Bytes{0x18, 0x01, 0xA3, 0xA1})));
    EXPECT_EQ(NextMessage(),
              With(Header(kPeerRefAnswered, Q931MsgType::CallProceeding), ChannelId(12)));
    auto setup = Next(Q931_SETUP_IND);
    ASSERT_TRUE(setup.has_value());
    // The channel must be entered for the call that the user was told of, not merely named to the
    // peer.
    EXPECT_EQ((isdn.channels[{kNai, 12}]), setup->callId);
    // With no channel left the refusal says so.
    PeerSends(With(Header(kPeerRef + 1, Q931MsgType::Setup),
                   With(kSpeech, Bytes{0x18, 0x01, 0xA3, 0xA1})));
    EXPECT_EQ(NextMessage(),
              With(Header(kPeerRefAnswered + 1, Q931MsgType::ReleaseComplete), Cause(34)));
}

// Q.931 5.3.4: a DISCONNECT before any answer clears the call; T303 no
// longer repeats the SETUP.
// The far end resets the data link before it acknowledged the SETUP, which
// the reset dropped: the SETUP goes again on the new link.
TEST_F(Q931Calls, SetupDroppedByADataLinkResetGoesAgain) {
    Up(ivUser);
    Dial();
    // Read as a raw frame and left unacknowledged, so the SETUP is still outstanding when the
    // reset comes.
    const Bytes dropped = NextFrame();
    ASSERT_GT(dropped.size(), 4u);
    FeedU(0x7F, true);  // SABME, P=1
    ASSERT_EQ(NextFrame(), OurU(0x73, false));
    // The reset starts both sequence counters again; with the old ones the repeated SETUP would
    // not fit the peer's count.
    ourNs = peerNs = 0;
    // No time has passed, so this is the resending after the reset and not T303.
    EXPECT_EQ(NextMessage(), OurSetup());
}

// A SETUP asked for while the data link is released cannot go out: the
// call is refused at once with its release indication, nothing is sent.
TEST_F(Q931Calls, SetupWhileTheDataLinkIsReleasedIsRefusedAtOnce) {
    Up(ivUser);
    FeedU(0x53, true);  // DISC, P=1
    ASSERT_TRUE(drain.Drain());
    // Creating the call still works without a link and yields an id. Only the SETUP is refused,
    // and the release indication carries that id.
    const int callId = Dial();
    auto release = Next(Q931_RELEASE_IND);
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->callId, callId);
    EXPECT_EQ(release->causes, (std::vector<uint8_t>{27}));
    EXPECT_TRUE(NothingMore());
    EXPECT_TRUE(isdn.LogHas("Q931 DLC data link not established, SETUP refused"));
}

TEST_F(Q931Calls, DisconnectOfACallInitiatedClearsItAndStopsT303) {
    Up(ivUser);
    const int callId = Dial();
    ASSERT_EQ(NextMessage(), OurSetup());
    // The call is still waiting for its first answer, so the stack both indicates the DISCONNECT
    // and sends RELEASE by itself, unlike on an active call, where the release is left to the
    // user.
    PeerSends(With(Header(kOurRefAnswered, Q931MsgType::Disconnect), Cause(17)));
    auto disconnect = Next(Q931_DISC_IND);
    ASSERT_TRUE(disconnect.has_value());
    EXPECT_EQ(disconnect->callId, callId);
    EXPECT_EQ(disconnect->causes, (std::vector<uint8_t>{17}));
    EXPECT_EQ(NextMessage(), Header(kOurRef, Q931MsgType::Release));
    // The user's own release on the indication changes nothing.
    isdn.Request(new Q931RelReq, callId, kNai);
    Advance(4000);  // T303 would have repeated the SETUP; T308 repeats the RELEASE
    // One step of 4000 ms is enough for both timers. A SETUP in this place would mean that T303
    // was still running.
    EXPECT_EQ(NextMessage(), Header(kOurRef, Q931MsgType::Release));
    PeerSends(Header(kOurRefAnswered, Q931MsgType::ReleaseComplete));
    auto release = Next(Q931_RELEASE_IND);
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->callId, callId);
    EXPECT_TRUE(NothingMore());
}

}  // namespace

namespace {
// Monitoring both directions of a line: the messages of each side arrive
// on their own board link and nothing is ever sent.
class Q931Passive : public Q931Calls {
protected:
    void Seen(uint8_t link, const Bytes& message) {
        Bytes frame = {0x02, 0x01, static_cast<uint8_t>(ns[link]++ << 1), 0x00};
        frame.insert(frame.end(), message.begin(), message.end());
        ASSERT_EQ(isdn.FeedFrame(kNai, frame, link), 1);
    }
    uint32_t ns[2] = {0, 0};
};

TEST_F(Q931Passive, CallSeenFromBothSidesIsReportedAndNothingIsSent) {
    Enable(ivPassive);
    isdn.api.LinkActivateInd(kNai);
    FeedU(0x7F, true);
    ASSERT_TRUE(drain.Drain());
    // Empties the queue of link events without waiting, whatever the establishment has left in it.
    while (isdn.management.Wait(0)) {
    }
    Seen(0,
         With(Header(0x0005, Q931MsgType::Setup), With(kSpeech, With(ChannelId(3), Called("55")))));
    ASSERT_TRUE(drain.Drain());
    EXPECT_EQ(isdn.indications.Size(), 0u);  // no setup before the channel is confirmed
    // The same call as 0x0005: the top bit is the reference flag, which is set in messages towards
    // the side that started the call.
    Seen(1, With(Header(0x8005, Q931MsgType::CallProceeding), ChannelId(3)));
    auto setup = Next(Q931_SETUP_IND);
    ASSERT_TRUE(setup.has_value());
    // The one message brings both indications, the setup held back until now and the proceeding it
    // stands for itself.
    EXPECT_TRUE(Next(Q931_CALL_PROC_IND).has_value());
    EXPECT_EQ(isdn.channels[std::make_pair(0u, uint8_t{3})], setup->callId);
    Seen(1, Header(0x8005, Q931MsgType::Connect));
    EXPECT_TRUE(Next(Q931_CONNECTED_IND).has_value());
    Seen(0, With(Header(0x0005, Q931MsgType::Disconnect), Cause(16)));
    auto disconnect = Next(Q931_DISC_IND);
    ASSERT_TRUE(disconnect.has_value());
    EXPECT_EQ(disconnect->causes, (std::vector<uint8_t>{16}));
    Seen(1, With(Header(0x8005, Q931MsgType::Release), Cause(16)));
    // The RELEASE seen on the line is enough to end a monitored call; no RELEASE COMPLETE is fed.
    auto release = Next(Q931_RELEASE_IND);
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->callId, setup->callId);
    EXPECT_TRUE(drain.Drain());
    // Counts raw frames, so it also excludes acknowledgements and data link answers, which a
    // monitor must not send either.
    EXPECT_EQ(isdn.frames.Size(), 0u);
}

TEST_F(Q931Passive, UndefinedTypesAreLoggedOnlyAndTheCallGoesOn) {
    Enable(ivPassive);
    isdn.api.LinkActivateInd(kNai);
    FeedU(0x7F, true);
    ASSERT_TRUE(drain.Drain());
    while (isdn.management.Wait(0)) {
    }
    Seen(0,
         With(Header(0x0005, Q931MsgType::Setup), With(kSpeech, With(ChannelId(3), Called("55")))));
    Seen(1, With(Header(0x8005, Q931MsgType::CallProceeding), ChannelId(3)));
    ASSERT_TRUE(Next(Q931_CALL_PROC_IND).has_value());
    // Both directions get every type, as a monitored call takes messages from either side.
    for (uint8_t type : UndefinedTypes()) {
        Seen(0, Header(0x0005, type));
        Seen(1, Header(0x8005, type));
    }
    ASSERT_TRUE(drain.Drain());
    EXPECT_EQ(isdn.indications.Size(), 0u);
    // 0xF8 is 248, the value of the timer event: taken as one, it would have acted on the call.
    EXPECT_TRUE(isdn.LogHas("UNHANDLED Q931 MSG, msgId= 0xF8"));
    Seen(1, Header(0x8005, Q931MsgType::Connect));
    EXPECT_TRUE(Next(Q931_CONNECTED_IND).has_value());
    ASSERT_TRUE(drain.Drain());
    EXPECT_EQ(isdn.frames.Size(), 0u);
}
}  // namespace

namespace {
// What the supplementary services and the objects linked to a call were
// told, in order, as one line each.
class KServiceLog {
public:
    // Locked because the services may be called on another thread than the one that reads the log.
    void Add(std::string line) {
        std::lock_guard<std::mutex> hold(mutex);
        lines.push_back(std::move(line));
    }
    std::vector<std::string> Taken() {
        std::lock_guard<std::mutex> hold(mutex);
        // Leaves the list empty, so each check sees only what happened since the one before.
        return std::exchange(lines, {});
    }

private:
    std::mutex mutex;
    std::vector<std::string> lines;
};

// One log for all the doubles, so that the order between services, transfer and transit can be
// checked. It outlives a test, which is why the fixture empties it first.
KServiceLog gServiceLog;

std::string Hex(const uint8_t* octets, int length) {
    std::string text;
    // Two digits and the terminating zero; the octets A1 03 become "A103".
    char two[3];
    for (int i = 0; i < length; ++i) {
        snprintf(two, sizeof two, "%02X", octets[i]);
        text += two;
    }
    return text;
}

class KServicesDouble : public Q931Services {
public:
    // Records the state and whether the setup had been delivered at the moment of the call, so a
    // test can tell when in the handling of a message the services were reached.
    void ProcessFacility(Q931Call& call, const Q931Facility& facility) override {
        gServiceLog.Add("facility " + Hex(facility.octets, facility.length) + " in U" +
                        std::to_string(call.state) + (call.setupDelivered ? " delivered" : ""));
    }
    void SingleStepTransfer(Q931Call&, const SingleStepTransferReq&) override {
        gServiceLog.Add("single step transfer");
    }
    void CallTransfer(Q931Call&, const CallTransferReq&) override {
        gServiceLog.Add("call transfer");
    }
    void ReroutedCallConnected(Q931Call& call) override {
        gServiceLog.Add("rerouted " + std::to_string(call.callId));
    }
};

class KTransferDouble : public Q931CallTransfer {
public:
    void Connect(Q931Call&) override { gServiceLog.Add("transfer connect"); }
    void CallClearedTx(Q931Call&) override { gServiceLog.Add("transfer cleared here"); }
    void CallClearedRx(Q931Call&) override { gServiceLog.Add("transfer cleared by peer"); }
    // Logs the whole message from its protocol discriminator on, not just the notification
    // element.
    void Notify(Q931Call&, const Q931RxProtMsg& message) override {
        gServiceLog.Add("transfer notify " + Hex(message.data, static_cast<int>(message.length)));
    }
    void T1Expired(Q931Call&) override { gServiceLog.Add("transfer T1"); }
    void T3Expired(Q931Call&) override { gServiceLog.Add("transfer T3"); }
    void PRT1Expired(Q931Call&) override { gServiceLog.Add("transfer PR T1"); }
    void Finalize() override { gServiceLog.Add("transfer finalized"); }
};

class KTransitDouble : public Q931CallTransit {
public:
    void CallCleared(Q931Call&) override { gServiceLog.Add("transit cleared"); }
    void Finalize() override { gServiceLog.Add("transit finalized"); }
};

// Facility contents: protocol profile 17 (remote operations), then an
// invoke component.
const Bytes kFacility = {0x1C, 0x06, 0x91, 0xA1, 0x03, 0x02, 0x01, 0x07};
// The element's identifier, length and profile octet (0x91, which is 17 with the extension bit)
// are not passed on: of its six octets the services get the last five.
const std::string kFacilityOctets = "facility A103020107 in ";

// An active call with services installed and a transfer and a transit
// linked to its record.
class Q931CallServices : public Q931Active {
protected:
    void SetUp() override {
        Q931Active::SetUp();
        // Drops lines left by an earlier test or by setting up this call.
        gServiceLog.Taken();
        previous = Q931Services_install(&services);
        // The record may be changed only while the stack is idle, so the stack is drained before
        // Link writes to it.
        ASSERT_TRUE(drain.Drain());
        Link(callId);
    }
    void TearDown() override {
        // The services double dies with the fixture, so the earlier services go back in before the
        // rest is torn down.
        Q931Services_install(previous);
        Q931Active::TearDown();
    }
    // The stack is idle: the record is the test's meanwhile.
    void Link(int id) {
        Q931Call* call = Q931Mgr_lookupCall(id);
        ASSERT_NE(call, nullptr);
        // The record gets plain pointers to members of the fixture; the stack calls them and never
        // learns that they are doubles.
        call->transfer = &transfer;
        call->transit = &transit;
    }
    std::vector<std::string> Seen() {
        // Waits for the stack before taking the lines, so an expectation of no lines is
        // meaningful.
        EXPECT_TRUE(drain.Drain());
        return gServiceLog.Taken();
    }

    KServicesDouble services;
    KTransferDouble transfer;
    KTransitDouble transit;
    Q931Services* previous = nullptr;
};
using Lines = std::vector<std::string>;

TEST_F(Q931CallServices, ThisSideDisconnectingTellsTransferAndTransit) {
    RequestCause(new Q931DiscReq, callId, 16);
    EXPECT_EQ(NextMessage(), With(Header(kPeerRefAnswered, Q931MsgType::Disconnect), Cause(16)));
    // The transfer is told before the transit, and both already at the DISCONNECT, not only when
    // the call ends.
    EXPECT_EQ(Seen(), (Lines{"transfer cleared here", "transit cleared"}));
    // T305: RELEASE, the transit hears of the leg again.
    Advance(30000);
    EXPECT_EQ(NextMessage(), Header(kPeerRefAnswered, Q931MsgType::Release));
    // The transfer was told of the clearing at the DISCONNECT and does not hear of it a second
    // time.
    EXPECT_EQ(Seen(), (Lines{"transit cleared"}));
}

TEST_F(Q931CallServices, PeerDisconnectWithoutFacilityIsClearingByThePeer) {
    PeerSends(With(Header(kPeerRef, Q931MsgType::Disconnect), Cause(16)));
    EXPECT_TRUE(Next(Q931_DISC_IND).has_value());
    EXPECT_EQ(Seen(), (Lines{"transfer cleared by peer", "transit cleared"}));
}

TEST_F(Q931CallServices, FacilityOfADisconnectGoesToTheServicesInstead) {
    PeerSends(With(Header(kPeerRef, Q931MsgType::Disconnect), With(Cause(16), kFacility)));
    EXPECT_TRUE(Next(Q931_DISC_IND).has_value());
    // The facility takes the place of "transfer cleared by peer", while the transit is told in
    // either case. U10 shows that the services run before the DISCONNECT changes the state.
    EXPECT_EQ(Seen(), (Lines{kFacilityOctets + "U10 delivered", "transit cleared"}));
}

TEST_F(Q931CallServices, FacilityOnTheActiveCallGoesToTheServicesOctetForOctet) {
    PeerSends(With(Header(kPeerRef, Q931MsgType::Facility), kFacility));
    EXPECT_EQ(Seen(), (Lines{kFacilityOctets + "U10 delivered"}));
    // A FACILITY without its element reaches no service and is only logged; the peer gets no
    // STATUS for it.
    PeerSends(Header(kPeerRef, Q931MsgType::Facility));
    EXPECT_EQ(Seen(), Lines{});
    EXPECT_TRUE(isdn.LogHas("Missing mandatory called facility i.e. in FACILITY msg"));
    EXPECT_TRUE(NothingMore());
}

TEST_F(Q931CallServices, NotifyAndTransferRequestsReachTheirServices) {
    PeerSends(With(Header(kPeerRef, Q931MsgType::Notify), {0x27, 0x01, 0xF9}));
    isdn.Request(new SingleStepTransferReq, callId, kNai);
    isdn.Request(new CallTransferReq, callId, kNai);
    // The NOTIFY arrives whole: discriminator 08, reference length 02, reference 0011, type 6E,
    // then the element 27 01 F9. The two requests go to the installed services instead of the
    // linked transfer.
    EXPECT_EQ(Seen(),
              (Lines{"transfer notify 080200116E2701F9", "single step transfer", "call transfer"}));
    EXPECT_TRUE(NothingMore());
}

// The services start their timers on the call; call control hands each
// expiry in U10 to the transfer.
struct ServiceTimer {
    int id;
    // Has to equal the duration the stack uses for this timer, as the test starts it without
    // giving one.
    uint64_t ms;  // default duration
    const char* seen;
};
void PrintTo(const ServiceTimer& c, std::ostream* os) {
    *os << "timer" << c.id;
}
class Q931ServiceTimers : public Q931CallServices,
                          public ::testing::WithParamInterface<ServiceTimer> {};
TEST_P(Q931ServiceTimers, ExpiryInTheActiveStateGoesToTheTransfer) {
    Q931Call* call = Q931Mgr_lookupCall(callId);
    ASSERT_NE(call, nullptr);
    // Started straight on the call's record, as a service would do it; no message is involved.
    IsdnTimer_startQ931(call->timer, GetParam().id, kNai, callId);
    // Stops 100 ms short, so a timer that runs too short fails here and one that runs too long
    // fails below.
    Advance(GetParam().ms - 100);
    EXPECT_EQ(Seen(), Lines{});
    Advance(100);
    EXPECT_EQ(Seen(), Lines{GetParam().seen});
    EXPECT_TRUE(NothingMore());
}
INSTANTIATE_TEST_SUITE_P(Timers, Q931ServiceTimers,
                         ::testing::Values(ServiceTimer{qtTransferIdentify, 10000, "transfer T1"},
                                           ServiceTimer{qtTransferInitiate, 50000, "transfer T3"},
                                           ServiceTimer{qtPathReplacement, 10000,
                                                        "transfer PR T1"}));

TEST_F(Q931CallServices, ReleasedRecordFinalizesItsTransferAndTransit) {
    PeerSends(With(Header(kPeerRef, Q931MsgType::Release), Cause(16)));
    EXPECT_TRUE(Next(Q931_RELEASE_IND).has_value());
    // A RELEASE tells only the transit of the clearing. Both linked objects are then finalized,
    // the transfer first, and after that the record can no longer be looked up.
    EXPECT_EQ(Seen(), (Lines{"transit cleared", "transfer finalized", "transit finalized"}));
    EXPECT_EQ(Q931Mgr_lookupCall(callId), nullptr);
}

TEST_F(Q931CallServices, FacilityOfASetupReachesTheServicesBeforeTheSetupIndication) {
    // A second call beside the active one, under a reference of its own. Nothing is linked to it,
    // so only the installed services can report.
    PeerSends(With(Header(0x0021, Q931MsgType::Setup),
                   With(kSpeech, With(ChannelId(6), With(kFacility, {0xA1})))));
    ASSERT_FALSE(NextMessage().empty());
    EXPECT_TRUE(Next(Q931_SETUP_IND).has_value());
    // U0 without "delivered" proves the order: the facility was handled before the call left its
    // null state and before the user was told of it.
    EXPECT_EQ(Seen(), (Lines{kFacilityOctets + "U0"}));
}

TEST_F(Q931CallServices, ReroutedCallConnectsThroughTheServicesWithoutIndication) {
    const int rerouted = Dial();
    ASSERT_FALSE(NextMessage().empty());
    // The record is looked up and changed from the test, so the stack must have finished with the
    // SETUP.
    ASSERT_TRUE(drain.Drain());
    Q931Call* call = Q931Mgr_lookupCall(rerouted);
    ASSERT_NE(call, nullptr);
    // Marks the call by hand as rerouted, which is all that sets it apart from an ordinary
    // outgoing call here.
    call->rerouted = 1;
    // CONNECT is the first answer to this SETUP, so it is the message that has to name the
    // channel.
    PeerSends(With(Header(kOurRefAnswered, Q931MsgType::Connect), ChannelId(9)));
    EXPECT_EQ(NextMessage(), Header(kOurRef, Q931MsgType::ConnectAck));
    // The peer still gets its acknowledgement, but the connection is reported to the services in
    // place of the user. The transfer and transit linked to the other call stay silent.
    EXPECT_EQ(Seen(), Lines{"rerouted " + std::to_string(rerouted)});
    EXPECT_TRUE(NothingMore());  // no connected indication
}
}  // namespace
