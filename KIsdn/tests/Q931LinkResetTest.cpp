// Two interfaces of our stack back to back, a user side (NAI 0) that
// restarts its channels at link establishment and a network side (NAI 1),
// with the test carrying each frame across by hand on virtual time: a SABME
// repeated at T200 reaches the network side after it has answered the first
// and queued the RESTART ACKNOWLEDGE, and resets the link under it.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <random>
#include <string>

#include "KIsdn/Q931Indications.h"
#include "KIsdn/Q931Requests.h"
#include "KLapdPeer.h"
#include "KQ931Script.h"

using namespace isdntest;

namespace {
constexpr int kUser = 0;
constexpr int kNetwork = 1;

// A frame as "U->N I 0/1 46": direction, kind, N(S)/N(R) and, for an I
// frame, the Q.931 message type.
std::string Describe(const KSentFrame& frame) {
    const Bytes b = frame.Bytes();
    std::string text = frame.nai == kUser ? "U->N " : "N->U ";
    if (b.size() < 3)
        return text + "?";
    if ((b[2] & 0x01) == 0) {
        char i[32];
        std::snprintf(i, sizeof i, "I %d/%d %02X", b[2] >> 1, b[3] >> 1, b.size() > 8 ? b[8] : 0);
        return text + i;
    }
    if ((b[2] & 0x03) == 0x01) {
        char s[32];
        std::snprintf(s, sizeof s, "RR%s %d", (b[3] & 0x01) ? " P/F" : "", b[3] >> 1);
        return text + s;
    }
    return text + ((b[2] & 0xEF) == 0x6F ? "SABME" : (b[2] & 0xEF) == 0x63 ? "UA" : "U?");
}

class Q931LinkReset : public KLapdPeer {
protected:
    void SetUp() override {
        KLapdPeer::SetUp();
        Answering();
        ISDNInterfaceConfig user;
        user.RestartProcedureOnLinkEstablish = 2;  // one RESTART names every idle channel
        user.AlwaysSendChannelId = 1;
        ASSERT_EQ(isdn.EnableLink(kUser, ivUser, user), 1);
        ASSERT_EQ(isdn.EnableLink(kNetwork, ivNetwork, Quiet()), 1);
    }
    void Answering() {
        // The network side answers every call.
        isdn.onIndication = [this](Q931ClientMsg* m) {
            if (m->msgType == Q931_SETUP_IND && m->nai == kNetwork)
                isdn.Request(new Q931SetupResp, m->callId, kNetwork);
            if (m->msgType == Q931_CONNECTED_IND && m->nai == kUser)
                ++connected;
            if (m->msgType == Q931_RELEASE_IND && m->nai == kUser)
                ++released;
        };
    }
    std::atomic<int> connected{0};
    std::atomic<int> released{0};
    // The next frame sent, not yet confirmed.
    KSentFrame Take() {
        auto frame = isdn.frames.Wait(kPatienceMs);
        EXPECT_TRUE(frame.has_value());
        return frame.value_or(KSentFrame{kUser, {}, {}});
    }
    void Cross(const KSentFrame& frame) {
        isdn.FeedFrame(frame.nai == kUser ? kNetwork : kUser, frame.Bytes());
    }
    // Every frame crosses as it is sent, confirmed as the boards do, until
    // both sides are quiet: the frames, described.
    std::vector<std::string> Flow() {
        std::vector<std::string> seen;
        while (drain.Drain() && isdn.frames.Size() > 0) {
            KSentFrame frame = Take();
            isdn.ConfirmFrame(static_cast<int>(frame.nai));
            seen.push_back(Describe(frame));
            Cross(frame);
        }
        return seen;
    }
};

// Q.921 5.7.1 takes the reset's loss to the I queue; what was never
// acknowledged comes back with the poll at T200 (Q.921 5.6.7) and the call
// waiting for the RESTART ACKNOWLEDGE connects long before T316.
TEST_F(Q931LinkReset, ARestartAcknowledgeDroppedByAStaleSabmeComesBackAtT200) {
    const ISDNInterfaceConfig defaults;
    isdn.api.LinkActivateInd(kUser);
    const KSentFrame first = Take();
    isdn.ConfirmFrame(kUser);
    Advance(defaults.T200);
    const KSentFrame repeated = Take();
    isdn.ConfirmFrame(kUser);
    ASSERT_EQ(Describe(repeated), "U->N SABME");

    Cross(first);
    const KSentFrame ua = Take();  // the network side's board is slow to confirm it
    ASSERT_EQ(Describe(ua), "N->U UA");
    Cross(ua);
    const KSentFrame restart = Take();
    isdn.ConfirmFrame(kUser);
    ASSERT_EQ(Describe(restart), "U->N I 0/0 46");
    const int callId = isdn.api.CreateCall(kUser);
    isdn.channels[{kUser, 1}] = callId;
    isdn.Request(NewSetup("3344", 0x21, "771122", 0x41), callId, kUser);
    Cross(restart);  // answered, the answer queued behind the unconfirmed UA
    ASSERT_TRUE(drain.Drain());
    ASSERT_EQ(isdn.frames.Size(), 0u);

    Cross(repeated);
    ASSERT_TRUE(drain.Drain());
    isdn.ConfirmFrame(kNetwork);
    // The answer went with the reset: the UA alone, and the user side,
    // established, learns nothing from it.
    EXPECT_EQ(Flow(), (std::vector<std::string>{"N->U UA"}));

    Advance(defaults.T200);
    EXPECT_EQ(Flow(), (std::vector<std::string>{"U->N RR P/F 0", "N->U RR P/F 0", "U->N I 0/0 46",
                                                "N->U I 0/1 4E", "U->N I 1/1 05", "N->U I 1/2 02",
                                                "N->U I 2/2 07", "U->N RR 2", "U->N I 2/3 0F",
                                                "N->U RR 3"}));
    bool connected = false;
    while (auto indication = isdn.indications.Wait(0))
        connected = connected || (indication->type == Q931_CONNECTED_IND &&
                                  indication->nai == kUser && indication->callId == callId);
    EXPECT_TRUE(connected);
    EXPECT_FALSE(isdn.LogHas("within T316"));
}

// Both sides restart every channel at establishment, one RESTART per
// channel, and the first calls of the user side go as each channel's
// RESTART is acknowledged. For the first seconds a frame takes up to 1.3 s
// to cross (a third of them, drawn from the seed), each direction keeping
// its order and the board confirming a frame as it arrives: SABMEs repeat at
// T200 and reset links that have just come up, with RESTARTs of both sides
// in their queues. Every call connects and none is cleared by a RESTART.
class Q931LinkResetUnderLoad : public Q931LinkReset, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        KLapdPeer::SetUp();
        Answering();
        ISDNInterfaceConfig config;  // restart mode 1
        config.AlwaysSendChannelId = 1;
        ASSERT_EQ(isdn.EnableLink(kUser, ivUser, config), 1);
        ASSERT_EQ(isdn.EnableLink(kNetwork, ivNetwork, config), 1);
        random.seed(static_cast<uint32_t>(GetParam()));
    }
    struct InFlight {
        KSentFrame frame;
        uint64_t arrival;
    };
    void Collect() {
        ASSERT_TRUE(drain.Drain());
        while (auto frame = isdn.frames.Wait(0)) {
            std::deque<InFlight>& wire = wires[frame->nai];
            uint64_t arrival = now + (slow && random() % 3 == 0 ? random() % 1300 : 0);
            if (!wire.empty() && wire.back().arrival > arrival)
                arrival = wire.back().arrival;
            wire.push_back({*frame, arrival});
        }
    }
    // The frames due by now arrive, with those the stacks send meanwhile.
    void Arrivals() {
        for (bool any = true; any;) {
            any = false;
            for (int from : {kUser, kNetwork}) {
                std::deque<InFlight>& wire = wires[from];
                if (wire.empty() || wire.front().arrival > now)
                    continue;
                const KSentFrame frame = wire.front().frame;
                wire.pop_front();
                isdn.ConfirmFrame(from);
                sabmes += Describe(frame).ends_with("SABME");
                Cross(frame);
                ASSERT_NO_FATAL_FAILURE(Collect());
                any = true;
            }
        }
    }
    // The user side's first call of every channel, once both links are up.
    void PlaceCalls() {
        for (uint8_t channel = 1; channel <= 31; ++channel) {
            if (channel == 16)
                continue;
            const int callId = isdn.api.CreateCall(kUser);
            isdn.channels[{kUser, channel}] = callId;
            isdn.Request(NewSetup("3344", 0x21, "771122", 0x41), callId, kUser);
        }
    }

    std::mt19937 random;
    std::deque<InFlight> wires[2];
    uint64_t now = 0;
    bool slow = true;
    int sabmes = 0;
};

TEST_P(Q931LinkResetUnderLoad, EveryFirstCallConnects) {
    constexpr uint64_t kStep = 100;
    isdn.api.LinkActivateInd(kUser);
    isdn.api.LinkActivateInd(kNetwork);
    int up = 0;
    // Within T316 of the last RESTART: a lost acknowledgement would show.
    for (uint64_t elapsed = 0; elapsed < 60000; elapsed += kStep) {
        slow = elapsed < 4000;
        ASSERT_NO_FATAL_FAILURE(Collect());
        ASSERT_NO_FATAL_FAILURE(Arrivals());
        while (auto event = isdn.management.Wait(0))
            if (event->type == ISDN_DL_ESTABLISHED && ++up == 2)
                PlaceCalls();
        Advance(kStep);
        now += kStep;
    }
    EXPECT_GT(sabmes, 2) << "no link was reset";
    EXPECT_EQ(connected, 30);
    EXPECT_EQ(released, 0);
    EXPECT_FALSE(isdn.LogHas("Q931 DLC Restarted BChannel"));
}
INSTANTIATE_TEST_SUITE_P(Seeds, Q931LinkResetUnderLoad, ::testing::Values(10, 71, 93),
                         [](const auto& info) { return "Seed" + std::to_string(info.param); });

}  // namespace
