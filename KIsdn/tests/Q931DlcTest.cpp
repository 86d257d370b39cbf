// The Q.931 data-link control over an established LAPD link to a scripted
// peer: message dispatch to calls, answers for unknown calls, RESTART, the
// restart procedure and the link-failure hysteresis. Call control is stood
// in for by a machine that only records.
#include <gtest/gtest.h>
#include <ostream>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "KIsdn/Q931/Q931Call.h"
#include "KIsdn/Q931/Q931RxMsg.h"
#include "KIsdn/Q931Requests.h"
#include "KIsdn/System/IsdnConfig.h"
#include "KIsdn/System/IsdnMsgQueue.h"
#include "KIsdn/System/IsdnMsgs.h"
#include "KLapdPeer.h"

using namespace isdntest;

namespace {
// What the calls were given: (call id, event type).
struct KCallEvents {
    std::mutex mutex;
    std::vector<std::pair<int, uint8_t>> events;
    size_t Count(uint8_t type) {
        std::lock_guard<std::mutex> hold(mutex);
        size_t n = 0;
        for (const auto& e : events)
            n += e.second == type;
        return n;
    }
};
KCallEvents gCalls;

// An incoming SETUP moves the call on, as call control would.
void RecordingMachine(Q931Call& call, IsdnEvent& event) {
    if (event.msgType == 5 && event.srcModule == imQ931)
        call.state = csU9IncomingCallProc;
    std::lock_guard<std::mutex> hold(gCalls.mutex);
    gCalls.events.emplace_back(call.callId, event.msgType);
}

Bytes Header(uint16_t callRef, uint8_t type) {
    return {0x08, 0x02, static_cast<uint8_t>(callRef >> 8), static_cast<uint8_t>(callRef), type};
}
Bytes With(Bytes message, const Bytes& elements) {
    message.insert(message.end(), elements.begin(), elements.end());
    return message;
}
const Bytes kSpeech = {0x04, 0x03, 0x80, 0x90, 0xA3};
Bytes SetupMessage(uint16_t callRef) {
    return With(Header(callRef, 0x05), kSpeech);
}
Bytes ReleaseComplete(uint16_t callRef, uint8_t cause) {
    return With(Header(callRef, 0x5A), {0x08, 0x02, 0x80, static_cast<uint8_t>(0x80 | cause)});
}

Bytes RestartOf(uint8_t channel, uint8_t type = 0x46) {
    return With(Header(0, type),
                {0x18, 0x03, 0xA9, 0x83, static_cast<uint8_t>(0x80 | channel), 0x79, 0x01, 0x80});
}
Bytes RestartAckOf(uint8_t channel) {
    return RestartOf(channel, 0x4E);
}
// Our acknowledgement of the far end's RESTART of a channel.
Bytes OurRestartAckOf(uint8_t channel) {
    Bytes ack = RestartAckOf(channel);
    ack[2] = 0x80;
    return ack;
}
// Holds the stack thread at a record until opened, so that what the test
// feeds meanwhile is queued behind it at once.
struct KStackGate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    static KStackGate& Get() {
        static KStackGate gate;
        return gate;
    }
    static void Wait(IsdnEvent&) {
        KStackGate& gate = Get();
        std::unique_lock<std::mutex> hold(gate.mutex);
        gate.opened.wait(hold, [&] { return gate.open; });
    }
    void Close() {
        std::lock_guard<std::mutex> hold(mutex);
        open = false;
        IsdnThread_setEntry(imTimer, &Wait);
        IsdnQueue_post<IsdnEvent>(0, 0, imTimer, imTimer);
    }
    void Open() {
        {
            std::lock_guard<std::mutex> hold(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

// The B channels of an E1 in order.
std::vector<uint8_t> E1Channels() {
    std::vector<uint8_t> all;
    for (uint8_t c = 1; c <= 31; ++c)
        if (c != 16)
            all.push_back(c);
    return all;
}

class Q931Dlc : public KLapdPeer {
protected:
    void SetUp() override {
        KLapdPeer::SetUp();
        {
            std::lock_guard<std::mutex> hold(gCalls.mutex);
            gCalls.events.clear();
        }
        previous = Q931Call_setMachine(&RecordingMachine);
    }
    void TearDown() override {
        KLapdPeer::TearDown();
        Q931Call_setMachine(previous);
    }
    // The user side, established, acknowledging everything.
    void Up(ISDNInterfaceConfig config = Quiet()) {
        Enable(ivUser, config);
        Establish();
    }
    void PeerSends(const Bytes& message) { KLapdPeer::PeerSends(message, ourNs); }
    Bytes NextMessage() {
        Bytes message = KLapdPeer::NextMessage();
        if (!message.empty())
            ++ourNs;
        return message;
    }
    // The stack sent no Q.931 message once it handled what it was given.
    bool NoMessage() {
        if (!drain.Drain())
            return false;
        bool none = true;
        while (auto frame = isdn.frames.Wait(0)) {
            isdn.ConfirmFrame(kNai);
            none = none && (frame->Bytes().size() < 4 || (frame->Bytes()[2] & 0x01) != 0);
        }
        return none;
    }
    // A call of the user on the channel, its SETUP requested.
    int PlaceCall(uint8_t channel) {
        const int callId = isdn.api.CreateCall(kNai);
        isdn.channels[{kNai, channel}] = callId;
        isdn.Request(new Q931SetupReq, callId, kNai);
        return callId;
    }
    // How many SETUP requests reached call control once the stack handled
    // what it was given.
    size_t SetupsRun() {
        EXPECT_TRUE(drain.Drain());
        return gCalls.Count(Q931_SETUP_REQ);
    }
    // Up with the restart procedure of each channel on an idle E1: the
    // first RESTARTs, which fill the window.
    void UpRestarting(const ISDNInterfaceConfig& config = ISDNInterfaceConfig{}) {
        Up(config);
        for (uint8_t c = 1; c <= 4; ++c)
            ASSERT_EQ(NextMessage(), RestartOf(c));
        ASSERT_TRUE(NoMessage());
    }
    std::vector<KIndication> Releases(size_t n) {
        std::vector<KIndication> all;
        while (all.size() < n) {
            auto indication = isdn.indications.Wait(kPatienceMs);
            if (!indication)
                break;
            if (indication->type == Q931_RELEASE_IND)
                all.push_back(*indication);
        }
        return all;
    }

    Q931CallMachine previous = nullptr;
    uint32_t ourNs = 0;
};

}  // namespace

// Four RESTARTs are outstanding at a time; each acknowledgement sends the
// next, so the restart of a whole E1 never fills the LAPD queue.
TEST_F(Q931Dlc, RestartProcedureOnAnE1SendsOneRestartPerIdleChannelFourAtATime) {
    ASSERT_NO_FATAL_FAILURE(UpRestarting());
    const std::vector<uint8_t> all = E1Channels();
    for (size_t n = 0; n < all.size(); ++n) {
        PeerSends(RestartAckOf(all[n]));
        if (n + 4 < all.size()) {
            ASSERT_EQ(NextMessage(), RestartOf(all[n + 4])) << n;
        }
        ASSERT_TRUE(NoMessage()) << n;
    }
    EXPECT_TRUE(isdn.LogHas("Q931 DLC BChannel=17 transmitting RESTART message."));
}

// Q.931 5.5.1: a channel carries no call before its RESTART ACKNOWLEDGE. The
// far end's own RESTART of it comes before that acknowledgement and does not
// clear the call waiting for it; a channel the far end restarts first is not
// restarted again, and its call goes at once.
TEST_F(Q931Dlc, ASetupOnARestartingChannelWaitsForItsAcknowledge) {
    ASSERT_NO_FATAL_FAILURE(UpRestarting());
    const int onOutstanding = PlaceCall(2);
    const int onBacklog = PlaceCall(9);
    const int onRestarted = PlaceCall(20);  // restarted by nobody yet, then by the far end
    EXPECT_EQ(SetupsRun(), 0u);
    EXPECT_TRUE(
        isdn.LogHas("Q931 DLC BChannel=02 restarting, SETUP waits for its RESTART ACKNOWLEDGE"));

    PeerSends(RestartOf(2));
    EXPECT_EQ(NextMessage(), OurRestartAckOf(2));
    EXPECT_EQ(SetupsRun(), 0u);
    EXPECT_EQ((isdn.channels[{kNai, 2}]), onOutstanding);
    PeerSends(RestartAckOf(2));
    EXPECT_EQ(NextMessage(), RestartOf(5));
    EXPECT_EQ(SetupsRun(), 1u);

    PeerSends(RestartOf(20));
    EXPECT_EQ(NextMessage(), OurRestartAckOf(20));
    EXPECT_EQ(SetupsRun(), 2u);
    EXPECT_EQ((isdn.channels[{kNai, 20}]), onRestarted);

    // The rest of the interface: 20 is not restarted by us, 9 waits for its turn.
    std::vector<uint8_t> remaining = {1, 3, 4, 5};
    for (uint8_t c : E1Channels())
        if (c > 5 && c != 20)
            remaining.push_back(c);
    for (size_t n = 0; n < remaining.size(); ++n) {
        EXPECT_EQ(SetupsRun(), remaining[n] <= 9 ? 2u : 3u) << int(remaining[n]);
        PeerSends(RestartAckOf(remaining[n]));
        if (n + 4 < remaining.size()) {
            ASSERT_EQ(NextMessage(), RestartOf(remaining[n + 4])) << n;
        }
    }
    EXPECT_TRUE(NoMessage());
    EXPECT_EQ(SetupsRun(), 3u);
    std::lock_guard<std::mutex> hold(gCalls.mutex);
    std::vector<int> order;
    for (const auto& [callId, type] : gCalls.events)
        if (type == Q931_SETUP_REQ)
            order.push_back(callId);
    EXPECT_EQ(order, (std::vector<int>{onOutstanding, onRestarted, onBacklog}));
    EXPECT_EQ(isdn.indications.Size(), 0u);
}

struct EarlyRestartCase {
    const char* name;
    bool restarting;  // our restart procedure runs (window 1..4)
    uint8_t channel;
    size_t setupsAtOnce;
};
void PrintTo(const EarlyRestartCase& c, std::ostream* os) {
    *os << c.name;
}
class Q931DlcEarlyRestart : public Q931Dlc,
                            public ::testing::WithParamInterface<EarlyRestartCase> {};

// The host binds a call to its channel before the call's SETUP request
// reaches the stack. A far-end RESTART of that channel handled between the
// two finds a call that is not on the interface: it stays, with its channel,
// and its SETUP goes after our acknowledgement (or after our own RESTART's,
// while that is outstanding).
TEST_P(Q931DlcEarlyRestart, ARestartBeforeTheSetupRequestOfItsChannelKeepsTheCall) {
    const EarlyRestartCase& c = GetParam();
    if (c.restarting) {
        ASSERT_NO_FATAL_FAILURE(UpRestarting());
    } else {
        Up();
    }
    const int callId = isdn.api.CreateCall(kNai);
    isdn.channels[{kNai, c.channel}] = callId;
    PeerSends(RestartOf(c.channel));
    EXPECT_EQ(NextMessage(), OurRestartAckOf(c.channel));
    EXPECT_TRUE(drain.Drain());
    EXPECT_EQ(isdn.indications.Size(), 0u);
    EXPECT_EQ((isdn.channels[{kNai, c.channel}]), callId);
    isdn.Request(new Q931SetupReq, callId, kNai);
    EXPECT_EQ(SetupsRun(), c.setupsAtOnce);
    if (c.setupsAtOnce == 0) {
        PeerSends(RestartAckOf(c.channel));
        EXPECT_EQ(NextMessage(), RestartOf(5));
        EXPECT_EQ(SetupsRun(), 1u);
    }
    EXPECT_TRUE(NoMessage());
    EXPECT_EQ(isdn.indications.Size(), 0u);
}
INSTANTIATE_TEST_SUITE_P(
    Channels, Q931DlcEarlyRestart,
    ::testing::Values(EarlyRestartCase{"NoRestartProcedure", false, 5, 1},
                      EarlyRestartCase{"InOurBacklog", true, 9, 1},
                      EarlyRestartCase{"OurRestartOutstanding", true, 2, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A far end that does not restart offers a call on a channel still in our
// backlog: that channel is left out of our restart, which would clear it.
TEST_F(Q931Dlc, AnIncomingCallOnAChannelOfTheBacklogTakesItOutOfTheRestart) {
    ASSERT_NO_FATAL_FAILURE(UpRestarting());
    PeerSends(With(SetupMessage(1), {0x18, 0x03, 0xA9, 0x83, 0x89}));
    EXPECT_TRUE(NoMessage());
    EXPECT_EQ(gCalls.Count(5), 1u);
    std::vector<uint8_t> remaining;
    for (uint8_t c : E1Channels())
        if (c != 9)
            remaining.push_back(c);
    for (size_t n = 0; n < remaining.size(); ++n) {
        PeerSends(RestartAckOf(remaining[n]));
        if (n + 4 < remaining.size()) {
            ASSERT_EQ(NextMessage(), RestartOf(remaining[n + 4])) << n;
        }
    }
    EXPECT_TRUE(NoMessage());
    EXPECT_EQ(isdn.indications.Size(), 0u);
}

// A peer's frame right behind its UA reaches Q.931 before the establishment
// that LAPD reports through the queue: it is handled after our RESTARTs,
// which our answer must follow.
TEST_F(Q931Dlc, AMessageThatOvertakesTheEstablishmentIsAnsweredAfterOurRestarts) {
    Enable(ivUser, ISDNInterfaceConfig{});
    isdn.api.LinkActivateInd(kNai);
    ASSERT_EQ(NextFrame(), OurU(0x7F, true));
    KStackGate::Get().Close();
    FeedU(0x73, false);
    PeerSends(RestartOf(7));
    KStackGate::Get().Open();
    auto event = isdn.management.Wait(kPatienceMs);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->type, ISDN_DL_ESTABLISHED);
    for (uint8_t c = 1; c <= 4; ++c)
        EXPECT_EQ(NextMessage(), RestartOf(c));
    EXPECT_EQ(NextMessage(), OurRestartAckOf(7));
    EXPECT_TRUE(NoMessage());
    IsdnThread_setEntry(imTimer, nullptr);
}

// A call the user gives up while its SETUP waits never reaches the far end.
TEST_F(Q931Dlc, ACallClearedWhileItsSetupWaitsIsReleasedAtOnce) {
    ASSERT_NO_FATAL_FAILURE(UpRestarting());
    const int disconnected = PlaceCall(3);
    isdn.Request(new Q931DiscReq, disconnected, kNai);
    const int released = PlaceCall(4);
    isdn.Request(new Q931RelReq, released, kNai);
    auto indications = Releases(2);
    ASSERT_EQ(indications.size(), 2u);
    EXPECT_EQ(indications[0].callId, disconnected);
    EXPECT_EQ(indications[1].callId, released);
    for (const KIndication& r : indications)
        EXPECT_EQ(r.causes, std::vector<uint8_t>{16});
    PeerSends(RestartAckOf(3));
    PeerSends(RestartAckOf(4));
    EXPECT_EQ(NextMessage(), RestartOf(5));
    EXPECT_EQ(NextMessage(), RestartOf(6));
    EXPECT_EQ(SetupsRun(), 0u);
    EXPECT_EQ(gCalls.events.size(), 0u);
}

// T316 (Q.931 5.5.1): an unanswered RESTART is sent once more, then its
// channel is offered; the other channels are restarted meanwhile.
TEST_F(Q931Dlc, AnUnansweredRestartIsRepeatedAtT316ThenItsChannelIsOffered) {
    ISDNInterfaceConfig config;  // mode 1
    config.T316 = 500;           // within T203: the link stays quiet meanwhile
    ASSERT_NO_FATAL_FAILURE(UpRestarting(config));
    PlaceCall(1);
    const std::vector<uint8_t> all = E1Channels();
    for (size_t n = 1; n < all.size(); ++n) {
        PeerSends(RestartAckOf(all[n]));
        if (n + 3 < all.size()) {
            ASSERT_EQ(NextMessage(), RestartOf(all[n + 3])) << n;
        }
    }
    EXPECT_TRUE(NoMessage());
    Advance(config.T316 - TimerManager::PassPeriodMs);
    EXPECT_TRUE(NoMessage());
    Advance(TimerManager::PassPeriodMs);
    EXPECT_EQ(NextMessage(), RestartOf(1));
    EXPECT_TRUE(
        isdn.LogHas("No RESTART ACKNOWLEDGE within T316 for BChannel(s) 1, sending it again"));
    EXPECT_EQ(SetupsRun(), 0u);
    Advance(config.T316);
    EXPECT_EQ(SetupsRun(), 1u);
    EXPECT_TRUE(
        isdn.LogHas("No RESTART ACKNOWLEDGE within T316 for BChannel(s) 1, offered for calls"));
    EXPECT_TRUE(NoMessage());
}

// A reset of the data link drops the frames it held: the RESTARTs still
// outstanding are sent again, and their calls still wait.
TEST_F(Q931Dlc, ADataLinkResetSendsTheOutstandingRestartsAgain) {
    ASSERT_NO_FATAL_FAILURE(UpRestarting());
    PlaceCall(3);
    PeerSends(RestartAckOf(1));
    ASSERT_EQ(NextMessage(), RestartOf(5));
    ASSERT_TRUE(drain.Drain());
    FeedU(0x7F, true);  // the far end's SABME: both sides count from 0 again
    Bytes answer = NextFrame();
    while (answer.size() > 2 && (answer[2] & 0x03) == 0x01)  // its RRs
        answer = NextFrame();
    ASSERT_EQ(answer, OurU(0x73, false));
    ourNs = 0;
    peerNs = 0;
    for (uint8_t c : {2, 3, 4, 5})
        ASSERT_EQ(NextMessage(), RestartOf(c)) << int(c);
    EXPECT_TRUE(NoMessage());
    EXPECT_EQ(SetupsRun(), 0u);
    PeerSends(RestartAckOf(3));
    EXPECT_EQ(NextMessage(), RestartOf(6));
    EXPECT_EQ(SetupsRun(), 1u);
}

// The far end's RESTART of a channel right behind its SABME reaches Q.931
// before the reset that dropped our RESTART of that channel: ours goes
// again before our acknowledgement, after which the far end may place a
// call there that a RESTART of ours would clear. The others follow at the
// establishment.
TEST_F(Q931Dlc, OurRestartDroppedByAResetGoesAgainBeforeWeAcknowledgeTheFarEnds) {
    ASSERT_NO_FATAL_FAILURE(UpRestarting());
    PlaceCall(2);
    KStackGate::Get().Close();
    FeedU(0x7F, true);
    peerNs = 0;
    ourNs = 0;
    PeerSends(RestartOf(2));
    KStackGate::Get().Open();
    Bytes answer = NextFrame();
    while (answer.size() > 2 && (answer[2] & 0x03) == 0x01)  // its RRs
        answer = NextFrame();
    ASSERT_EQ(answer, OurU(0x73, false));
    for (const Bytes& expected :
         {RestartOf(2), OurRestartAckOf(2), RestartOf(1), RestartOf(3), RestartOf(4)})
        ASSERT_EQ(NextMessage(), expected);
    EXPECT_TRUE(NoMessage());
    EXPECT_EQ(SetupsRun(), 0u);
    PeerSends(RestartAckOf(2));
    EXPECT_EQ(NextMessage(), RestartOf(5));
    EXPECT_EQ(SetupsRun(), 1u);
    IsdnThread_setEntry(imTimer, nullptr);
}

struct RestartModeCase {
    const char* name;
    uint32_t mode;
    std::vector<uint8_t> idle;
    Bytes channelId;
};
// The case's name: what gtest prints for it goes into the test names that
// ctest reruns by, so it must not change from one run to the next.
void PrintTo(const RestartModeCase& c, std::ostream* os) {
    *os << c.name;
}
class Q931DlcRestartMode : public Q931Dlc, public ::testing::WithParamInterface<RestartModeCase> {};

TEST_P(Q931DlcRestartMode, OneRestartNamesTheIdleChannels) {
    const RestartModeCase& c = GetParam();
    for (uint8_t channel = 1; channel <= 31; ++channel) {
        const bool idle = std::find(c.idle.begin(), c.idle.end(), channel) != c.idle.end();
        if (channel != 16 && !idle)
            isdn.channels[{kNai, channel}] = isdn.api.CreateCall(kNai);
    }
    ISDNInterfaceConfig config;
    config.RestartProcedureOnLinkEstablish = c.mode;
    Up(config);
    EXPECT_EQ(NextMessage(), With(With(Header(0, 0x46), c.channelId), {0x79, 0x01, 0x80}));
    EXPECT_TRUE(NoMessage());
    // A call on a listed channel waits for the one acknowledgement, which
    // without channel identification answers every channel of it.
    if (c.idle.empty())
        return;
    PlaceCall(c.idle.back());
    EXPECT_EQ(SetupsRun(), 0u);
    PeerSends(With(Header(0, 0x4E), {0x79, 0x01, 0x80}));
    EXPECT_EQ(SetupsRun(), 1u);
    EXPECT_TRUE(NoMessage());
}
INSTANTIATE_TEST_SUITE_P(
    Modes, Q931DlcRestartMode,
    ::testing::Values(
        RestartModeCase{"ListAllBusy", 2, {}, {0x18, 0x02, 0xA9, 0x83}},
        RestartModeCase{"MapAllBusy", 3, {}, {0x18, 0x06, 0xA9, 0x93, 0, 0, 0, 0}},
        RestartModeCase{"ListTwoIdle", 2, {1, 31}, {0x18, 0x04, 0xA9, 0x83, 0x01, 0x9F}},
        RestartModeCase{"MapTwoIdle", 3, {1, 31}, {0x18, 0x06, 0xA9, 0x93, 0x80, 0, 0, 0x02}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Q931Dlc, RestartOfAllChannelsDropsEveryCallInProgress) {
    Up();
    PeerSends(SetupMessage(1));
    PeerSends(SetupMessage(2));
    const int idle = isdn.api.CreateCall(kNai);  // in the null state: kept
    EXPECT_TRUE(drain.Drain());
    PeerSends(With(Header(0, 0x46), {0x79, 0x01, 0x87}));
    EXPECT_EQ(NextMessage(), With(Header(0x8000, 0x4E), {0x79, 0x01, 0x87}));
    auto released = Releases(2);
    ASSERT_EQ(released.size(), 2u);
    for (const KIndication& r : released) {
        EXPECT_EQ(r.causes, std::vector<uint8_t>{133});
        EXPECT_NE(r.callId, idle);
    }
    EXPECT_TRUE(NoMessage());
    EXPECT_EQ(isdn.indications.Size(), 0u);
    EXPECT_TRUE(isdn.LogHas("LAPD LOG Restart received"));
    EXPECT_TRUE(isdn.LogHas("Restarted ALL channels"));
}

TEST_F(Q931Dlc, RestartOfAnIndicatedChannelDropsItsCallAndFreesIt) {
    Up();
    PeerSends(SetupMessage(1));
    EXPECT_TRUE(drain.Drain());
    ASSERT_EQ(gCalls.Count(5), 1u);
    const int callId = gCalls.events.front().first;
    isdn.channels[{kNai, 5}] = callId;
    PeerSends(RestartOf(5));
    EXPECT_EQ(NextMessage(),
              With(Header(0x8000, 0x4E), {0x18, 0x03, 0xA9, 0x83, 0x85, 0x79, 0x01, 0x80}));
    auto released = Releases(1);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].callId, callId);
    EXPECT_EQ(released[0].causes, std::vector<uint8_t>{133});
    EXPECT_EQ(isdn.channels.count({kNai, 5}), 0u);
}

TEST_F(Q931Dlc, RestartWithoutItsMandatoryElementsIsNotAnswered) {
    Up();
    PeerSends(Header(0, 0x46));
    PeerSends(With(Header(0, 0x46), {0x79, 0x01, 0x80}));
    EXPECT_TRUE(NoMessage());
    EXPECT_TRUE(isdn.LogHas("Missing mandatory restart indicator i.e."));
    EXPECT_TRUE(isdn.LogHas("Missing mandatory Channel Id i.e."));
}

// A call timer that fires after its call is gone is named in the log.
TEST_F(Q931Dlc, ATimerOfACallThatIsGoneIsLoggedByItsName) {
    Up();
    ASSERT_TRUE(IsdnQueue_post<Q931TimerMsg>(kNai, 4242, qtT303));
    ASSERT_TRUE(drain.Drain());
    EXPECT_TRUE(isdn.LogHas("Can't find call associated to timer, CallId=4242 (T303)"))
        << isdn.IsdnLog();
}

TEST_F(Q931Dlc, MessagesForUnknownCallsAreAnsweredUnlessTheyEndACall) {
    struct Case {
        const char* name;
        Bytes message;
        int cause;  // -1: no answer
    };
    const Case cases[] = {
        {"STATUS in the null state",
         With(Header(7, 0x7D), {0x08, 0x02, 0x80, 0x9E, 0x14, 0x01, 0x00}), -1},
        {"STATUS in another state",
         With(Header(7, 0x7D), {0x08, 0x02, 0x80, 0x9E, 0x14, 0x01, 0x0A}), 101},
        {"DISCONNECT", With(Header(7, 0x45), {0x08, 0x02, 0x80, 0x90}), 81},
        {"RELEASE COMPLETE", ReleaseComplete(7, 16), -1},
    };
    Up();
    for (const Case& c : cases) {
        PeerSends(c.message);
        if (c.cause == -1)
            EXPECT_TRUE(NoMessage()) << c.name;
        else
            EXPECT_EQ(NextMessage(), ReleaseComplete(0x8007, static_cast<uint8_t>(c.cause)))
                << c.name;
    }
    EXPECT_TRUE(isdn.LogHas("LAPD LOG: Cant find call with crv=7 (RELEASING)"));
    EXPECT_EQ(gCalls.events.size(), 0u);
}

TEST_F(Q931Dlc, SetupCreatesACallAndRepeatsAreIgnored) {
    Up();
    PeerSends(SetupMessage(4));
    PeerSends(SetupMessage(4));
    EXPECT_TRUE(NoMessage());
    EXPECT_EQ(gCalls.Count(5), 1u);
    EXPECT_TRUE(isdn.LogHas(
        "DLC LOG: SETUP received with already in use CRV, crv = 4, probably retransmission "
        "(IGNORED)"));
    PeerSends(With(Header(4, 0x45), {0x08, 0x02, 0x80, 0x90}));  // reaches the same call
    EXPECT_TRUE(NoMessage());
    std::lock_guard<std::mutex> hold(gCalls.mutex);
    ASSERT_EQ(gCalls.events.size(), 2u);
    EXPECT_EQ(gCalls.events[1].first, gCalls.events[0].first);
    EXPECT_EQ(gCalls.events[1].second, 0x45);
}

TEST_F(Q931Dlc, SetupWithoutBearerCapabilityIsRefused) {
    Up();
    PeerSends(Header(3, 0x05));
    EXPECT_EQ(NextMessage(), ReleaseComplete(0x8003, 96));
    EXPECT_TRUE(isdn.LogHas("Q931 LOG [crv= 3] Missing mandatory I.E."));
    EXPECT_EQ(gCalls.events.size(), 0u);
    PeerSends(SetupMessage(3));  // the reference is free again
    EXPECT_TRUE(NoMessage());
    EXPECT_EQ(gCalls.Count(5), 1u);
}

TEST_F(Q931Dlc, MalformedMessagesAreDiscardedWithoutAnswer) {
    struct Case {
        Bytes message;
        const char* line;
    };
    const Case cases[] = {
        {{0x08, 0x02, 0x00}, "Q931 DLC Message of 3 octets too short, discarded"},
        {{0x08, 0x0F, 0x00, 0x01, 0x05}, "Q931 DLC Message of 5 octets too short, discarded"},
        {{0x09, 0x02, 0x00, 0x01, 0x05}, "Invalid protocol discriminator"},
    };
    Up();
    for (const Case& c : cases) {
        PeerSends(c.message);
        EXPECT_TRUE(NoMessage()) << c.line;
        EXPECT_TRUE(isdn.LogHas(c.line)) << c.line;
    }
    EXPECT_EQ(gCalls.events.size(), 0u);
}

TEST_F(Q931Dlc, LinkLostIsReportedOnceAfterTheHysteresis) {
    ISDNInterfaceConfig config = Quiet();
    config.FailHysteresis = 300;
    Up(config);
    PeerSends(SetupMessage(1));
    EXPECT_TRUE(drain.Drain());
    isdn.api.LinkDeactivateInd(kNai);
    EXPECT_TRUE(drain.Drain());  // the hysteresis runs from here
    Advance(275);
    EXPECT_TRUE(drain.Drain());
    EXPECT_EQ(isdn.management.Size(), 0u);
    Advance(25);
    auto lost = isdn.management.Wait(kPatienceMs);
    ASSERT_TRUE(lost.has_value());
    EXPECT_EQ(lost->type, ISDN_DL_LOST);
    EXPECT_EQ(gCalls.Count(ISDN_DL_RELEASED), 1u);  // the call heard of the release

    isdn.api.LinkDeactivateInd(kNai);  // no new hysteresis before an establishment
    EXPECT_TRUE(drain.Drain());
    Advance(1000);
    EXPECT_TRUE(drain.Drain());
    EXPECT_EQ(isdn.management.Size(), 0u);

    isdn.frames.Wait(0);
    Establish();  // reported again after the loss
    EXPECT_EQ(gCalls.Count(ISDN_DL_ESTABLISHED), 1u);
    isdn.api.LinkDeactivateInd(kNai);
    EXPECT_TRUE(drain.Drain());
    Advance(300);
    lost = isdn.management.Wait(kPatienceMs);
    ASSERT_TRUE(lost.has_value());
    EXPECT_EQ(lost->type, ISDN_DL_LOST);
}
