// Two board R2 channels against each other: link 0 and link 1 joined by a
// cable that carries each position's CAS bits (as changes, like a framer
// reports them) and each DSP channel's MFC signals to the other link's DSP
// channel, where its detector hears them when it listens for their group.
// A call runs from the host's R2_MAKE_CALL to the answer.
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "board/Core/R2/tests/KR2TestSupport.h"

namespace board::test {
namespace {

using namespace KRiviz;

class KCablePort : public KRecordingR2Port {
public:
    void SetCasBits(uint32_t link, uint32_t position, uint8_t abcd) override {
        KRecordingR2Port::SetCasBits(link, position, abcd);
        std::lock_guard<std::mutex> hold(lock);
        const uint32_t peer = Peer(link * 30 + position);
        if (lineAt[peer] == abcd)
            return;
        lineAt[peer] = abcd;
        queue.push_back([=](R2Manager& m) { m.CasLineStateChanged(peer / 30, peer % 30, abcd); });
    }
    void SendMfc(uint32_t channel, bool forward, uint32_t signal) override {
        KRecordingR2Port::SendMfc(channel, forward, signal);
        std::lock_guard<std::mutex> hold(lock);
        const uint32_t peer = Peer(channel);
        Tone& in = toneAt[peer];
        const Tone next{signal, forward};
        if (in.signal == next.signal && in.forward == next.forward)
            return;
        if (in.signal && Hears(peer, in))
            Deliver(peer, 0);
        in = next;
        if (in.signal && Hears(peer, in))
            Deliver(peer, in.signal);
    }
    void SetMfcDetection(uint32_t channel, MfcDetection d) override {
        KRecordingR2Port::SetMfcDetection(channel, d);
        std::lock_guard<std::mutex> hold(lock);
        detection[channel] = d;
        if (toneAt[channel].signal && Hears(channel, toneAt[channel]))
            Deliver(channel, toneAt[channel].signal);
    }

    // Hands what crossed the cable to the other side, until nothing is left.
    bool Deliver(R2Manager& manager) {
        bool any = false;
        for (;;) {
            std::function<void(R2Manager&)> next;
            {
                std::lock_guard<std::mutex> hold(lock);
                if (queue.empty())
                    return any;
                next = std::move(queue.front());
                queue.pop_front();
            }
            next(manager);
            any = true;
        }
    }

private:
    struct Tone {
        uint32_t signal = 0;
        bool forward = false;
    };
    static uint32_t Peer(uint32_t channel) { return channel < 30 ? channel + 30 : channel - 30; }
    bool Hears(uint32_t channel, const Tone& tone) const {
        const auto it = detection.find(channel);
        const MfcDetection d = it == detection.end() ? DetectNone : it->second;
        return d == (tone.forward ? DetectForward : DetectBackward);
    }
    void Deliver(uint32_t channel, uint32_t signal) {
        queue.push_back([=](R2Manager& m) { m.MfcDetected(channel, signal); });
    }

    std::mutex lock;
    std::deque<std::function<void(R2Manager&)>> queue;
    std::map<uint32_t, uint8_t> lineAt;
    std::map<uint32_t, Tone> toneAt;
    std::map<uint32_t, MfcDetection> detection;
};

class R2BackToBackTest : public KR2Test {
protected:
    R2BackToBackTest() {
        KR2Port::Install(&cable);
        recorder = &cable;
    }

    // Runs the clock and the cable for ms, then until the cable is quiet.
    void Settle(uint32_t ms) {
        for (uint32_t t = 0; t < ms || cable.Deliver(*manager); t += TimerManager::PassPeriodMs) {
            cable.Deliver(*manager);
            Elapse(TimerManager::PassPeriodMs);
        }
    }
    void LinksUp() {
        manager->EnableLink(0);
        manager->EnableLink(1);
        manager->LinkUp(0);
        manager->LinkUp(1);
        Settle(500);
        ASSERT_EQ(Channel(0).State(), R2Channel::Idle);
        ASSERT_EQ(Channel(30).State(), R2Channel::Idle);
        cable.Forget();
    }

    KCablePort cable;
};

TEST_F(R2BackToBackTest, ACallRunsFromTheSeizureToTheAnswerInEachVariant) {
    for (int32_t variant = 0; variant < R2Manager::CountryVariants; ++variant) {
        for (uint32_t link : {0u, 1u})
            ApplyProfile(link, [&](KRemoteR2Profile& p) {
                p.MfcPatternCountry = variant;
                p.DestEoNStandard = 1;  // the number ends with I-15
            });
        LinksUp();
        MakeCall(0, "1234", "5678", 1);
        Settle(2000);
        Strings events = Events();
        ASSERT_EQ(events, (Strings{"SEIZURE_START 1/0", "SEIZE_RESULT 0/0 ok=1 reason=0",
                                   "NEW_CALL 1/0 cat=1 B=1234 A=5678"}))
            << variant;

        // The host's group B signal for a free called party, then its answer.
        const uint8_t free = variant < 2 ? 1 : 6;
        Command(Cmd::R2_RINGBACK, 30, rozozi::KPlainData<uint8_t>(free));
        Settle(500);
        EXPECT_EQ(Events(), Strings{"CALL_SUCCESS 0/0 " + std::to_string(free)}) << variant;
        EXPECT_EQ(Actions("cadence"), Strings{"30 1000/4000"}) << "ring towards the caller";
        Command(Cmd::R2_CONNECT, 30);
        Settle(500);
        EXPECT_EQ(Events(), (Strings{"CONNECT 1/0", "CONNECT 0/0"})) << variant;
        EXPECT_EQ(Channel(0).State(), R2Channel::Answered);
        EXPECT_EQ(Channel(30).State(), R2Channel::Answered);

        // The caller clears: clear-forward, and both sides idle again.
        Command(Cmd::R2_DISCONNECT, 0, rozozi::kstring("standard"));
        Settle(500);
        EXPECT_EQ(Events(), (Strings{"DISCONNECT 1/0", "RELEASE 1/0", "RELEASE 0/0"})) << variant;
        EXPECT_EQ(Channel(0).State(), R2Channel::Idle);
        EXPECT_EQ(Channel(30).State(), R2Channel::Idle);
    }
}

}  // namespace
}  // namespace board::test
