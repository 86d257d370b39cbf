// The data link against libpri (KLibpriFixture.h), with a recording machine
// in place of call control. In both roles the data link must come up,
// idle-link polls be answered either way, the restart procedure be
// acknowledged channel by channel, and a call offered by libpri be answered.
#include <gtest/gtest.h>

#ifdef VX9_HAVE_LIBPRI

#include <cstring>
#include <mutex>

#include "KIsdn/Q931/Q931Call.h"
#include "KIsdn/Q931/Q931Mgr.h"
#include "KIsdn/Q931/Q931RxMsg.h"
#include "KIsdn/Q931/Q931TxMsg.h"
#include "KLibpriFixture.h"

using namespace isdntest;

namespace {

// A message of the peer as one of the stack's calls was given it, with the
// elements the stack decoded from it.
struct KCallMessage {
    int callId;
    uint32_t callRef;
    uint8_t type;
    Q931ChannelId channel;
    std::string called;
    std::string calling;
};

// Stands in for call control: records, and moves an offered call on.
struct KCallLog {
    std::mutex mutex;
    std::vector<KCallMessage> messages;
    std::vector<KCallMessage> Taken() {
        std::lock_guard<std::mutex> hold(mutex);
        return messages;
    }
};
KCallLog gCalls;

void RecordingMachine(Q931Call& call, IsdnEvent& event) {
    auto* message = dynamic_cast<Q931RxProtMsg*>(&event);
    if (!message)
        return;
    KCallMessage copy{call.callId, static_cast<uint32_t>(call.callRef), message->msgType, {}, {},
                      {}};
    Q931RxMsg_get(*message, kQ931ChannelIdentification, copy.channel);
    Q931CalledPartyNumber called;
    if (Q931RxMsg_get(*message, kQ931CalledNumber, called) == kIeDecoded)
        copy.called = called.digits;
    Q931CallingPartyNumber calling;
    if (Q931RxMsg_get(*message, kQ931CallingNumber, calling) == kIeDecoded)
        copy.calling = calling.digits;
    if (message->msgType == 0x05)
        call.state = csU6CallPresent;
    std::lock_guard<std::mutex> hold(gCalls.mutex);
    gCalls.messages.push_back(copy);
}

class LibpriPeer : public KLibpriFixture {
protected:
    void SetUp() override {
        KLibpriFixture::SetUp();
        {
            std::lock_guard<std::mutex> hold(gCalls.mutex);
            gCalls.messages.clear();
        }
        previous = Q931Call_setMachine(&RecordingMachine);
    }
    void TearDown() override {
        KLibpriFixture::TearDown();
        Q931Call_setMachine(previous);
    }
    Q931CallMachine previous = nullptr;
};

}  // namespace

TEST_P(LibpriPeer, DataLinkComesUp) {
    Connect();
    ASSERT_TRUE(BothUp());
    EXPECT_EQ(isdn.api.IsLinkUp(kNai), 1);
    EXPECT_EQ(PeerEvents(PRI_EVENT_DCHAN_DOWN), 0u);
    // A SABME collision is a link reset; nothing else may be reported.
    for (const char* fault : {"Invalid N(R)", "DM received", "FRMR", "No peer response",
                              "DISC received", "TX queue overflow", "resetted by timeout"})
        EXPECT_FALSE(isdn.LogHas(fault)) << fault;
}

// Q.921 5.6.7 and 5.7.1: T203 on an idle link polls the other side with
// RR P=1; the answer RR F=1 ends the timer recovery and the link stays.
TEST_P(LibpriPeer, OurPollOfAnIdleLinkIsAnswered) {
    Connect();
    ASSERT_TRUE(BothUp());
    ASSERT_TRUE(RunUntil([this] { return isdn.frames.Size() == 0 && drain.Drain(); }));
    const size_t sentBefore = toPeer.size();
    const size_t receivedBefore = fromPeer.size();
    Advance(10000);  // our T203, on virtual time
    ASSERT_TRUE(RunUntil([&] { return isdn.LogCount("LAPD STT ESTABLISHED") == 2; }));
    ASSERT_EQ(toPeer.size(), sentBefore + 1);
    EXPECT_EQ(toPeer.back(), OurS(0x01, true, 0, true));
    ASSERT_EQ(fromPeer.size(), receivedBefore + 1);
    EXPECT_EQ(fromPeer.back(), (Bytes{PeerAddress(false), 0x01, 0x01, 0x01}));
    EXPECT_EQ(isdn.LogCount("LAPD STT TIMEOUT"), 1u);
    EXPECT_EQ(isdn.api.IsLinkUp(kNai), 1);
}

TEST_P(LibpriPeer, PollsOfLibpriAreAnswered) {
    Connect();
    // libpri's T203 runs on the real clock: short, so that it polls soon.
    // Set before its link is up, when the timer first starts.
    ASSERT_EQ(pri_set_timer(peer->Pri(), PRI_TIMER_T203, 100), 0);
    ASSERT_TRUE(BothUp());
    const size_t up = fromPeer.size();
    const Bytes poll = {PeerAddress(true), 0x01, 0x01, 0x01};
    const Bytes answer = OurS(0x01, false, 0, true);
    ASSERT_TRUE(RunUntil([&] { return std::count(toPeer.begin(), toPeer.end(), answer) >= 3; }));
    EXPECT_GE(std::count(fromPeer.begin() + up, fromPeer.end(), poll), 3);
    // Never a re-establishment.
    EXPECT_EQ(
        std::count(fromPeer.begin() + up, fromPeer.end(), Bytes{PeerAddress(true), 0x01, 0x7F}), 0);
    EXPECT_EQ(PeerEvents(PRI_EVENT_DCHAN_DOWN), 0u);
    EXPECT_EQ(isdn.LogCount("LAPD STT ESTABLISHED"), 1u);
}

TEST_P(LibpriPeer, EveryRestartOfTheRestartProcedureIsAcknowledged) {
    ISDNInterfaceConfig config;
    config.RestartProcedureOnLinkEstablish = 1;
    Connect(config);
    ASSERT_TRUE(BothUp());
    ASSERT_TRUE(RunUntil([this] { return PeerMessages(Q931MsgType::RestartAck) >= 30; }));
    std::vector<int> expected;
    for (int c = 1; c <= 31; ++c)
        if (c != 16)
            expected.push_back(c);
    EXPECT_EQ(PeerChannels(PRI_EVENT_RESTART), expected);
    EXPECT_FALSE(isdn.LogHas("Cant find call"));
}

// Mode 2: one RESTART lists the 30 idle channels; libpri restarts each.
TEST_P(LibpriPeer, RestartOfAChannelListIsAcknowledgedForEveryChannel) {
    ISDNInterfaceConfig config;
    config.RestartProcedureOnLinkEstablish = 2;
    Connect(config);
    ASSERT_TRUE(BothUp());
    ASSERT_TRUE(RunUntil([this] { return PeerMessages(Q931MsgType::RestartAck) >= 1; }));
    std::vector<int> expected;
    for (int c = 1; c <= 31; ++c)
        if (c != 16)
            expected.push_back(c);
    EXPECT_EQ(PeerChannels(PRI_EVENT_RESTART), expected);
    EXPECT_EQ(PeerMessages(Q931MsgType::RestartAck), 1u);
}

TEST_P(LibpriPeer, OfferedCallIsAnsweredWithConnect) {
    Connect();
    ASSERT_TRUE(BothUp());
    ASSERT_NE(peer->Setup(5, "5551234", "0123456", PRI_NATIONAL_ISDN,
                          PRES_ALLOWED_USER_NUMBER_NOT_SCREENED),
              nullptr);

    ASSERT_TRUE(RunUntil([] { return !gCalls.Taken().empty(); }));
    const KCallMessage setup = gCalls.Taken().front();
    EXPECT_EQ(setup.type, 0x05);
    EXPECT_EQ(setup.channel.kind, Q931ChannelId::OneChannel);
    EXPECT_EQ(setup.channel.channel, 5);
    EXPECT_EQ(setup.channel.exclusive, 1);
    EXPECT_EQ(setup.called, "5551234");
    EXPECT_EQ(setup.calling, "0123456");

    Q931TxMsg connect(kNai, Q931Mgr_peerCallRef(setup.callRef), Q931MsgType::Connect, setup.callId,
                      {false, network});
    Q931ChannelId channel;
    channel.channel = 5;
    channel.exclusive = 1;
    connect.PutChannelId(channel);
    Queue(connect);

    ASSERT_TRUE(RunUntil([this] { return PeerEvents(PRI_EVENT_ANSWER) > 0; }));
    EXPECT_EQ(PeerChannels(PRI_EVENT_ANSWER), std::vector<int>{5});
    // libpri acknowledges the CONNECT; the call is given the acknowledgement.
    ASSERT_TRUE(RunUntil([] { return gCalls.Taken().size() >= 2; }));
    EXPECT_EQ(gCalls.Taken()[1].type, 0x0F);
    EXPECT_EQ(gCalls.Taken()[1].callId, setup.callId);
    EXPECT_EQ(PeerEvents(PRI_EVENT_HANGUP), 0u);
}

INSTANTIATE_TEST_SUITE_P(Roles, LibpriPeer, BothRoles(), RoleName);

#else

TEST(LibpriPeer, NeedsLibpri) {
    GTEST_SKIP() << "libpri is not installed (Debian package libpri-dev)";
}

#endif
