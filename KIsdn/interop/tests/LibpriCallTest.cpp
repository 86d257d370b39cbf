// Calls between our call control and libpri's (KLibpriFixture.h): our
// SETUP rings at libpri with its numbers, plan and presentation intact and
// libpri's answer connects it; either side clears with cause 16; libpri's
// SETUP reaches the stack as an incoming call that the stack answers, also
// when it leaves the channel to us; libpri's DISCONNECT before any answer
// clears our call at once.
#include <gtest/gtest.h>

#ifdef VX9_HAVE_LIBPRI

#include <algorithm>
#include <string>

#include "KIsdn/Q931Indications.h"
#include "KIsdn/Q931Requests.h"
#include "KIsdn/tests/KMailbox.h"
#include "KIsdn/tests/KQ931Script.h"
#include "KIsdn/tests/KSetupSeen.h"
#include "KIsdn/tests/KTshark.h"
#include "KLibpriFixture.h"

using namespace isdntest;

namespace {

constexpr uint8_t kChannel = 7;
constexpr int kNormalClearing = PRI_CAUSE_NORMAL_CLEARING;

class LibpriCall : public KLibpriFixture {
protected:
    void SetUp() override {
        KLibpriFixture::SetUp();
        isdn.onIndication = [this](Q931ClientMsg* m) {
            seen.Take(m);
            if (m->msgType == Q931_CALL_TRANSFER_RES) {
                const auto* r = static_cast<const CallTransferRes*>(m);
                transfers.Push({m->callId, r->result, r->redirectionNumber.c_str()});
            }
        };
        ISDNInterfaceConfig config = Quiet();
        config.AlwaysSendChannelId = 1;
        Connect(config);
        ASSERT_TRUE(BothUp());
    }

    // A speech call to 3344 (national, ISDN plan) from 771122 (subscriber,
    // ISDN plan), presentation restricted, network provided, on our
    // channel: ringing at libpri.
    const KPriEvent* Dial(uint8_t channel = kChannel) {
        callId = isdn.api.CreateCall(kNai);
        isdn.channels[{kNai, channel}] = callId;
        const size_t rings = PeerEvents(PRI_EVENT_RING);
        isdn.Request(NewSetup("3344", PRI_NATIONAL_ISDN, "771122", PRI_LOCAL_ISDN), callId, kNai);
        if (!RunUntil([this, rings] { return PeerEvents(PRI_EVENT_RING) > rings; }))
            return nullptr;
        return &*std::find_if(peer->events.rbegin(), peer->events.rend(),
                              [](const KPriEvent& e) { return e.type == PRI_EVENT_RING; });
    }
    // libpri goes on with the call and answers it; true when the stack
    // reports it connected and libpri has the acknowledgement.
    bool Answer(q931_call* call, uint8_t channel = kChannel) {
        const size_t connected = Indications(Q931_CONNECTED_IND);
        const size_t acks = OurMessages(Q931MsgType::ConnectAck);
        pri_proceeding(peer->Pri(), call, channel, 0);
        pri_acknowledge(peer->Pri(), call, channel, 0);
        pri_answer(peer->Pri(), call, channel, 1);
        return RunUntil([this, connected, acks] {
            return Indications(Q931_CONNECTED_IND) > connected &&
                   OurMessages(Q931MsgType::ConnectAck) > acks;
        });
    }
    q931_call* DialAndAnswer(uint8_t channel = kChannel) {
        const KPriEvent* ring = Dial(channel);
        if (!ring)
            return nullptr;
        q931_call* call = ring->call;  // the event list grows below
        return Answer(call, channel) ? call : nullptr;
    }
    size_t Indications(uint8_t type) const {
        return std::count_if(indications.begin(), indications.end(),
                             [type](const KIndication& i) { return i.type == type; });
    }
    template <typename Record>
    void Request(Record* request) {
        isdn.Request(request, callId, kNai);
    }
    static Q931DiscReq* NormalDisconnect() {
        auto* request = new Q931DiscReq;
        request->cause = new Q931Cause(kNormalClearing);
        return request;
    }
    // The stack's Q.931 messages of a type that reached libpri.
    size_t OurMessages(Q931MsgType type) const {
        return std::count_if(toPeer.begin(), toPeer.end(), [type](const Bytes& f) {
            return f.size() > 8 && (f[2] & 0x01) == 0 && f[8] == Q931Code(type);
        });
    }

    struct Transfer {
        int callId;
        uint8_t result;
        std::string redirectionNumber;
    };
    KSetupSeen seen;
    KMailbox<Transfer> transfers;
    int callId = 0;
};

TEST_P(LibpriCall, OurSetupRingsWithItsNumbersAndTheAnswerConnects) {
    const KPriEvent* ring = Dial();
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->called, "3344");
    EXPECT_EQ(ring->calledPlan, PRI_NATIONAL_ISDN);
    EXPECT_EQ(ring->calling, "771122");
    EXPECT_EQ(ring->callingPlan, PRI_LOCAL_ISDN);
    EXPECT_EQ(ring->callingPresentation, PRES_PROHIB_NETWORK_NUMBER);
    EXPECT_EQ(ring->channel & 0xFF, kChannel);

    ASSERT_TRUE(Answer(ring->call));
    EXPECT_EQ(Indication(Q931_CONNECTED_IND)->callId, callId);
    EXPECT_NE(Indication(Q931_CALL_PROC_IND), nullptr);
    EXPECT_NE(Indication(Q931_ALERTING_IND), nullptr);
    EXPECT_EQ(OurMessages(Q931MsgType::ConnectAck), 1u);
    EXPECT_EQ(Indication(Q931_RELEASE_IND), nullptr);
}

TEST_P(LibpriCall, OurDisconnectWithCause16ClearsTheCall) {
    q931_call* call = DialAndAnswer();
    ASSERT_NE(call, nullptr);
    Request(NormalDisconnect());
    ASSERT_TRUE(RunUntil([this] { return PeerEvent(PRI_EVENT_HANGUP_REQ) != nullptr; }));
    EXPECT_EQ(PeerEvent(PRI_EVENT_HANGUP_REQ)->cause, kNormalClearing);
    pri_hangup(peer->Pri(), call, kNormalClearing);
    ASSERT_TRUE(RunUntil([this] { return Indication(Q931_RELEASE_IND) != nullptr; }));
    EXPECT_EQ(Indication(Q931_RELEASE_IND)->callId, callId);
    ASSERT_TRUE(RunUntil([this] { return OurMessages(Q931MsgType::ReleaseComplete) == 1; }));
    EXPECT_EQ(PeerMessages(Q931MsgType::Release), 1u);
}

TEST_P(LibpriCall, LibprisDisconnectWithCause16ClearsTheCall) {
    q931_call* call = DialAndAnswer();
    ASSERT_NE(call, nullptr);
    pri_hangup(peer->Pri(), call, kNormalClearing);
    ASSERT_TRUE(RunUntil([this] { return Indication(Q931_DISC_IND) != nullptr; }));
    EXPECT_EQ(Indication(Q931_DISC_IND)->causes, std::vector<uint8_t>{kNormalClearing});
    Request(new Q931RelReq);
    // libpri tells its user of the RELEASE (as a hangup, or as the
    // acknowledgement of its own DISCONNECT) and completes the release once
    // the user has hung up as well.
    ASSERT_TRUE(RunUntil([this] {
        return PeerEvent(PRI_EVENT_HANGUP) != nullptr || PeerEvent(PRI_EVENT_HANGUP_ACK) != nullptr;
    }));
    EXPECT_EQ(OurMessages(Q931MsgType::Release), 1u);
    pri_hangup(peer->Pri(), call, kNormalClearing);
    ASSERT_TRUE(RunUntil([this] { return Indication(Q931_RELEASE_IND) != nullptr; }));
    EXPECT_EQ(Indication(Q931_RELEASE_IND)->callId, callId);
    EXPECT_EQ(PeerMessages(Q931MsgType::ReleaseComplete), 1u);
}

TEST_P(LibpriCall, LibprisSetupIsAnIncomingCallThatWeAnswer) {
    ASSERT_NE(peer->Setup(5, "5551234", "0123456", PRI_LOCAL_ISDN,
                          PRES_ALLOWED_USER_NUMBER_PASSED_SCREEN),
              nullptr);

    ASSERT_TRUE(RunUntil([this] { return Indication(Q931_SETUP_IND) != nullptr; }));
    callId = Indication(Q931_SETUP_IND)->callId;
    EXPECT_EQ(seen.called, "5551234");
    EXPECT_EQ(seen.calledPlan, PRI_NATIONAL_ISDN);
    EXPECT_EQ(seen.calling, "0123456");
    EXPECT_EQ(seen.callingPlan, PRI_LOCAL_ISDN);
    EXPECT_EQ(seen.presentation, 0);
    EXPECT_EQ(seen.screening, 1);
    EXPECT_EQ((isdn.channels[{kNai, 5}]), callId);
    ASSERT_TRUE(RunUntil([this] { return OurMessages(Q931MsgType::CallProceeding) == 1; }));

    Request(new Q931AlertingReq);
    ASSERT_TRUE(RunUntil([this] { return PeerEvent(PRI_EVENT_RINGING) != nullptr; }));
    Request(new Q931SetupResp);
    ASSERT_TRUE(RunUntil([this] {
        return PeerEvent(PRI_EVENT_ANSWER) != nullptr && Indication(Q931_CONNECTED_IND) != nullptr;
    }));
    EXPECT_EQ(PeerChannels(PRI_EVENT_ANSWER), std::vector<int>{5});
    EXPECT_EQ(Indication(Q931_CONNECTED_IND)->callId, callId);
    EXPECT_EQ(Indication(Q931_RELEASE_IND), nullptr);
}

// isdn2cap converts the stack's own trace of a call (its LAPD lines carry
// the logger's module label) into a capture that tshark reads through the
// IUA, LAPD and Q.931 dissectors, every frame of it, without a fault.
TEST_P(LibpriCall, Isdn2capTurnsTheTraceOfTheCallIntoACaptureTsharkReads) {
    if (!HaveTshark())
        GTEST_SKIP() << "tshark is not installed (Debian package tshark)";
    q931_call* call = DialAndAnswer();
    ASSERT_NE(call, nullptr);
    Request(NormalDisconnect());
    ASSERT_TRUE(RunUntil([this] { return PeerEvent(PRI_EVENT_HANGUP_REQ) != nullptr; }));
    pri_hangup(peer->Pri(), call, kNormalClearing);
    ASSERT_TRUE(RunUntil([this] { return OurMessages(Q931MsgType::ReleaseComplete) == 1; }));
    ASSERT_TRUE(drain.Drain());

    KTempDir dir;
    const std::string trace = dir.File("isdn.log", isdn.IsdnLog());
    size_t frames = 0;
    for (const std::string& line : Lines(isdn.IsdnLog()))
        frames += line.find("LAPD MSG") != std::string::npos;
    ASSERT_GT(frames, 8u);
    int status = 0;
    const std::string converted = rozozi::Exec(
        std::vector<rozozi::kstring>{PELMO_ISDN2CAP, trace, dir / "isdn.pcap"}, &status);
    ASSERT_EQ(status, 0) << converted;
    // tshark with its defaults, as a user opens the capture.
    const std::string full = rozozi::Exec(
        std::vector<rozozi::kstring>{"tshark", "-n", "-V", "-r", dir / "isdn.pcap"}, &status);
    ASSERT_EQ(status, 0) << full;
    EXPECT_EQ(DissectionFaults(full), std::vector<std::string>{}) << full;
    size_t dissected = 0, sentSetups = 0, q931 = 0;
    for (const std::string& line : Lines(full)) {
        dissected += line.rfind("Frame ", 0) == 0;
        sentSetups += line.find("Message type: SETUP (0x05)") != std::string::npos;
        q931 += line == "Q.931";
    }
    EXPECT_EQ(dissected, frames);
    EXPECT_EQ(sentSetups, 1u);
    // Every Q.931 message the trace shows went out or came in is in the
    // capture.
    size_t traced = 0;
    for (const std::string& line : Lines(isdn.IsdnLog()))
        traced += line.find("> Q931 MSG [") != std::string::npos ||
                  line.find("<- Q931 MSG [") != std::string::npos;
    EXPECT_GT(traced, 4u);
    EXPECT_EQ(q931, traced);
    // Each frame goes our way or the far end's, from our side of the link.
    const bool network = GetParam().variant == ivNetwork;
    bool sent = false;
    size_t ours = 0, wrongWay = 0;
    for (const std::string& line : Lines(full)) {
        if (line.find("Point-to-Point Direction: ") != std::string::npos)
            sent = line.find("Sent (0)") != std::string::npos;
        if (line.find("[Direction: ") == std::string::npos)
            continue;
        ours += sent;
        wrongWay += (line.find("Network->User") != std::string::npos) != (sent == network);
    }
    EXPECT_GT(ours, 0u);
    EXPECT_EQ(wrongWay, 0u) << full;
    for (const char* field :
         {"Message type: CONNECT (0x07)", "Message type: RELEASE COMPLETE (0x5a)",
          "Called party number digits: 3344"})
        EXPECT_NE(full.find(field), std::string::npos) << field;
}

INSTANTIATE_TEST_SUITE_P(Roles, LibpriCall, BothRoles(), RoleName);

// Our side as the user, libpri as the network.
using LibpriUserCall = LibpriCall;

TEST_P(LibpriUserCall, SetupForAnyChannelRingsOnAFreeChannelAndConnects) {
    isdn.freeChannels = {9};
    // Channel 0xFF, not exclusive: libpri's "any channel" (18 01 A3).
    ASSERT_NE(peer->Setup(0xFF, "5551234", "0123456", PRI_LOCAL_ISDN,
                          PRES_ALLOWED_USER_NUMBER_PASSED_SCREEN, 0),
              nullptr);
    ASSERT_TRUE(RunUntil([this] {
        return Indication(Q931_SETUP_IND) != nullptr || Indication(Q931_RELEASE_IND) != nullptr;
    }));
    ASSERT_FALSE(peer->messages.empty());
    const Bytes& setup = peer->messages.front();
    const Bytes any = {0x18, 0x01, 0xA3};
    EXPECT_NE(std::search(setup.begin(), setup.end(), any.begin(), any.end()), setup.end());
    ASSERT_NE(Indication(Q931_SETUP_IND), nullptr);
    callId = Indication(Q931_SETUP_IND)->callId;
    EXPECT_EQ((isdn.channels[{kNai, 9}]), callId);
    Request(new Q931AlertingReq);
    ASSERT_TRUE(RunUntil([this] { return PeerEvent(PRI_EVENT_RINGING) != nullptr; }));
    Request(new Q931SetupResp);
    ASSERT_TRUE(RunUntil([this] {
        return PeerEvent(PRI_EVENT_ANSWER) != nullptr && Indication(Q931_CONNECTED_IND) != nullptr;
    }));
    EXPECT_EQ(PeerChannels(PRI_EVENT_ANSWER), std::vector<int>{9});
    EXPECT_EQ(Indication(Q931_RELEASE_IND), nullptr);
}

TEST_P(LibpriUserCall, DisconnectBeforeCallProceedingIsReportedAtOnceAndTheSetupNotRepeated) {
    const KPriEvent* ring = Dial();
    ASSERT_NE(ring, nullptr);
    q931_call* call = ring->call;  // the event list grows below
    // libpri sends a DISCONNECT only for a call it has said something on: a
    // PROGRESS, which keeps our side in U1.
    pri_progress(peer->Pri(), call, kChannel, 1);
    ASSERT_TRUE(RunUntil([this] { return Indication(Q931_PROGRESS_IND) != nullptr; }));
    pri_hangup(peer->Pri(), call, PRI_CAUSE_USER_BUSY);
    ASSERT_TRUE(RunUntil([this] { return Indication(Q931_DISC_IND) != nullptr; }));
    EXPECT_EQ(Indication(Q931_DISC_IND)->causes, std::vector<uint8_t>{PRI_CAUSE_USER_BUSY});
    EXPECT_EQ(Indication(Q931_DISC_IND)->callId, callId);
    // Our RELEASE reaches libpri, which completes it once its user has hung up.
    ASSERT_TRUE(RunUntil([this] {
        return PeerEvent(PRI_EVENT_HANGUP) != nullptr || PeerEvent(PRI_EVENT_HANGUP_ACK) != nullptr;
    }));
    EXPECT_EQ(OurMessages(Q931MsgType::Release), 1u);
    pri_hangup(peer->Pri(), call, PRI_CAUSE_USER_BUSY);
    ASSERT_TRUE(RunUntil([this] { return Indication(Q931_RELEASE_IND) != nullptr; }));
    EXPECT_EQ(Indication(Q931_RELEASE_IND)->callId, callId);
    // Past T303 (4 s of our virtual time) no second SETUP goes out.
    Advance(8000);
    ASSERT_TRUE(RunUntil([this] { return drain.Drain() && isdn.frames.Size() == 0; }));
    EXPECT_EQ(OurMessages(Q931MsgType::Setup), 1u);
}

INSTANTIATE_TEST_SUITE_P(OurUserSide, LibpriUserCall,
                         ::testing::Values(RoleCase{"OurUserSide", ivUser, PRI_NETWORK}), RoleName);

// QSIG: libpri, the transferring PINX, joins two calls it has with us and
// tells each end so with a callTransferComplete (ECMA-178), its redirection
// number restricted ([1] IMPLICIT NULL); each call's user hears of it.
class LibpriQsigCall : public LibpriCall {
protected:
    void SetUp() override {
        switchType = PRI_SWITCH_QSIG;
        LibpriCall::SetUp();
    }
};

TEST_P(LibpriQsigCall, TransferByJoinReachesBothCallsAsCompleted) {
    q931_call* first = DialAndAnswer(7);
    ASSERT_NE(first, nullptr);
    const int firstId = callId;
    q931_call* second = DialAndAnswer(8);
    ASSERT_NE(second, nullptr);
    const int secondId = callId;
    ASSERT_EQ(pri_channel_bridge(first, second), 0);
    ASSERT_TRUE(RunUntil([this] { return transfers.Size() >= 2; }));
    std::vector<int> completed;
    for (int i = 0; i < 2; ++i) {
        auto transfer = transfers.Wait(0);
        ASSERT_TRUE(transfer.has_value());
        EXPECT_EQ(transfer->result, CallTransferRes::Completed);
        completed.push_back(transfer->callId);
    }
    std::sort(completed.begin(), completed.end());
    EXPECT_EQ(completed,
              (std::vector<int>{std::min(firstId, secondId), std::max(firstId, secondId)}));
    EXPECT_FALSE(isdn.LogHas("Can't decode callTransferComplete"));
    EXPECT_EQ(Indication(Q931_RELEASE_IND), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Roles, LibpriQsigCall, BothRoles(), RoleName);

}  // namespace

#endif
