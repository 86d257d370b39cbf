// Two interfaces of our stack, a user side (NAI 0) and a network side
// (NAI 1), bridged frame to frame: a call from one to the other is set up
// and cleared by the stacks alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "KIsdn/Q931Indications.h"
#include "KIsdn/Q931Requests.h"
#include "KLapdPeer.h"
#include "KQ931Script.h"
#include "KSetupSeen.h"

using namespace isdntest;

namespace {
// Pump compares a frame's NAI with kUser alone to choose its destination, so these two are the
// only interfaces the bridge can serve.
constexpr int kUser = 0;
constexpr int kNetwork = 1;

// A Q.931 message that crossed the bridge: from which NAI, its type.
struct Crossing {
    int from;
    Q931MsgType type;
    // Lets std::find and the vector comparisons match on sender and type together.
    bool operator==(const Crossing&) const = default;
};

// The pump thread plays the wire: it takes each frame the stack sends, confirms it, feeds it to
// the other NAI and records its message type. The test thread sends requests and reads
// indications. Only the crossings are shared between the two, under the mutex.
class Q931Bridge : public KLapdPeer {
protected:
    void SetUp() override {
        KLapdPeer::SetUp();
        isdn.onIndication = [this](Q931ClientMsg* m) { seen.Take(m); };
        ASSERT_EQ(isdn.EnableLink(kUser, ivUser, Quiet()), 1);
        ASSERT_EQ(isdn.EnableLink(kNetwork, ivNetwork, Quiet()), 1);
        // Started before the links are activated: the frames that establish each data link need
        // the pump to carry them, otherwise neither ISDN_DL_ESTABLISHED would come.
        pump = std::thread([this] { Pump(); });
        isdn.api.LinkActivateInd(kUser);
        isdn.api.LinkActivateInd(kNetwork);
        // One event for each side. Which side comes first is left open, so the NAI is not checked.
        for (int n = 0; n < 2; ++n) {
            auto event = isdn.management.Wait(kPatienceMs);
            ASSERT_TRUE(event.has_value());
            ASSERT_EQ(event->type, ISDN_DL_ESTABLISHED);
        }
    }
    void TearDown() override {
        // The pump uses isdn, so it has to be stopped and joined before the base class tears down.
        // It is not joinable when an assertion ended SetUp before the thread was started.
        stop = true;
        if (pump.joinable())
            pump.join();
        KLapdPeer::TearDown();
    }
    // Every frame goes to the other side, confirmed as the boards do.
    void Pump() {
        while (!stop) {
            // The short wait bounds how long a set stop flag goes unnoticed.
            auto frame = isdn.frames.Wait(20);
            if (!frame)
                continue;
            const int from = static_cast<int>(frame->nai);
            isdn.ConfirmFrame(from);
            const Bytes bytes = frame->Bytes();
            isdn.FeedFrame(from == kUser ? kNetwork : kUser, bytes);
            if (bytes.size() > 8 && (bytes[2] & 0x01) == 0) {
                std::lock_guard<std::mutex> hold(mutex);
                crossings.push_back({from, static_cast<Q931MsgType>(bytes[8])});
                crossed.notify_all();
            }
        }
    }
    // The next indication of that type for the NAI; the others wait in
    // the backlog for their turn.
    std::optional<KIndication> Next(uint8_t type, int nai) {
        auto fits = [&](const KIndication& i) { return i.type == type && i.nai == nai; };
        // The backlog goes first and from its oldest entry, so indications of the same type and
        // NAI come out in the order they arrived.
        for (auto it = backlog.begin(); it != backlog.end(); ++it)
            if (fits(*it)) {
                KIndication found = *it;
                backlog.erase(it);
                return found;
            }
        // The patience holds for each wait, not for the whole search. Both sides share one queue,
        // so indications of the other side turn up here and are kept rather than lost.
        while (auto indication = isdn.indications.Wait(kPatienceMs)) {
            if (fits(*indication))
                return indication;
            backlog.push_back(*indication);
        }
        return std::nullopt;
    }
    // The message has crossed and the far side has handled it.
    bool HasCrossed(Crossing crossing) {
        // Crossings are never removed, so a message that crossed before this call is found at
        // once, and so is an earlier one of the same type and sender.
        std::unique_lock<std::mutex> hold(mutex);
        const bool seen = crossed.wait_for(hold, std::chrono::milliseconds(kPatienceMs), [&] {
            return std::find(crossings.begin(), crossings.end(), crossing) != crossings.end();
        });
        // Given up before the drain, because the pump needs the mutex to record whatever the stack
        // sends meanwhile.
        hold.unlock();
        return seen && drain.Drain();
    }
    int Dial() {
        const int callId = isdn.api.CreateCall(kUser);
        auto* request = NewSetup("3344", 0x21, "771122", 0x41);
        isdn.Request(request, callId, kUser);
        return callId;
    }
    void Disconnect(int callId, int nai) {
        auto* request = new Q931DiscReq;
        request->cause = new Q931Cause(16);
        isdn.Request(request, callId, nai);
    }
    // Both ends connected; answers the network side's call id.
    int Connect(int userCall) {
        // The network side's call has its own id, known only from its setup indication. Any step
        // that fails to come ends in -1, which the tests catch with ASSERT_GT.
        auto setup = Next(Q931_SETUP_IND, kNetwork);
        if (!setup)
            return -1;
        isdn.Request(new Q931AlertingReq, setup->callId, kNetwork);
        if (!Next(Q931_ALERTING_IND, kUser))
            return -1;
        isdn.Request(new Q931SetupResp, setup->callId, kNetwork);
        auto user = Next(Q931_CONNECTED_IND, kUser);
        // Waiting for the CONNECT ACKNOWLEDGE makes sure the network side has handled it before a
        // test starts clearing.
        if (!user || user->callId != userCall || !HasCrossed({kUser, Q931MsgType::ConnectAck}))
            return -1;
        return setup->callId;
    }
    std::vector<Crossing> Crossings() {
        std::lock_guard<std::mutex> hold(mutex);
        return crossings;
    }

    KSetupSeen seen;
    std::thread pump;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable crossed;
    std::vector<Crossing> crossings;
    // Touched by the test thread only, hence not under the mutex.
    std::vector<KIndication> backlog;
};

TEST_F(Q931Bridge, CallIsSetUpAndClearedByTheUserSide) {
    isdn.freeChannels = {1};
    const int userCall = Dial();
    const int networkCall = Connect(userCall);
    ASSERT_GT(networkCall, 0);
    Disconnect(userCall, kUser);
    auto disconnect = Next(Q931_DISC_IND, kNetwork);
    ASSERT_TRUE(disconnect.has_value());
    EXPECT_EQ(disconnect->causes, (std::vector<uint8_t>{16}));
    isdn.Request(new Q931RelReq, networkCall, kNetwork);
    EXPECT_TRUE(Next(Q931_RELEASE_IND, kUser).has_value());
    EXPECT_TRUE(Next(Q931_RELEASE_IND, kNetwork).has_value());
    // The release indications can arrive before the pump has recorded this last message, so the
    // list is compared only after it.
    ASSERT_TRUE(HasCrossed({kUser, Q931MsgType::ReleaseComplete}));
    EXPECT_EQ(Crossings(), (std::vector<Crossing>{{kUser, Q931MsgType::Setup},
                                                  {kNetwork, Q931MsgType::CallProceeding},
                                                  {kNetwork, Q931MsgType::Alerting},
                                                  {kNetwork, Q931MsgType::Connect},
                                                  {kUser, Q931MsgType::ConnectAck},
                                                  {kUser, Q931MsgType::Disconnect},
                                                  {kNetwork, Q931MsgType::Release},
                                                  {kUser, Q931MsgType::ReleaseComplete}}));
    // The numbers and plans given in Dial must come out of the SETUP unchanged on the far side.
    EXPECT_EQ(seen.calling, "771122");
    EXPECT_EQ(seen.callingPlan, 0x41);
    EXPECT_EQ(seen.presentation, 1);
    EXPECT_EQ(seen.screening, 3);
    EXPECT_EQ(seen.called, "3344");
    EXPECT_EQ(seen.calledPlan, 0x21);
}

TEST_F(Q931Bridge, CallIsClearedByTheNetworkSide) {
    isdn.freeChannels = {2};
    const int userCall = Dial();
    const int networkCall = Connect(userCall);
    ASSERT_GT(networkCall, 0);
    Disconnect(networkCall, kNetwork);
    auto disconnect = Next(Q931_DISC_IND, kUser);
    ASSERT_TRUE(disconnect.has_value());
    EXPECT_EQ(disconnect->causes, (std::vector<uint8_t>{16}));
    EXPECT_EQ(disconnect->callId, userCall);
    isdn.Request(new Q931RelReq, userCall, kUser);
    EXPECT_TRUE(Next(Q931_RELEASE_IND, kNetwork).has_value());
    EXPECT_TRUE(Next(Q931_RELEASE_IND, kUser).has_value());
    ASSERT_TRUE(HasCrossed({kNetwork, Q931MsgType::ReleaseComplete}));
    const std::vector<Crossing> all = Crossings();
    // Guards the end() - 3 below. Only the clearing is compared here, as the set-up order is
    // covered by the test above.
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(std::vector<Crossing>(all.end() - 3, all.end()),
              (std::vector<Crossing>{{kNetwork, Q931MsgType::Disconnect},
                                     {kUser, Q931MsgType::Release},
                                     {kNetwork, Q931MsgType::ReleaseComplete}}));
}

}  // namespace
