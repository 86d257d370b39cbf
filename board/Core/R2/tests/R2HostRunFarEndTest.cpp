// The board R2 engine against the host-run R2 channel, a second
// implementation of the same protocol: the host channel's line bits and MFC
// tones reach the board channel on link 1 as its framer and DSP would
// report them, and the board channel's reach the host channel as its board
// would. Calls complete in both directions.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "board/Core/R2/tests/KHostR2End.h"
#include "board/Core/R2/tests/KR2TestSupport.h"

namespace board::test {
namespace {

using namespace KRiviz;

constexpr uint32_t kBoardChannel = 30;  // link 1, position 0

// The wire between the host channel and the board channel: only changes
// of the bits and of the tones cross it, in order; the board's side is its
// framer and DSP, its events recorded.
class KMixedCable : public KRecordingR2Port, public KHostR2End::Wire {
public:
    struct Item {
        bool toBoard, line;
        uint8_t value;
    };
    void FromHost(bool line, uint8_t value) override { Send(true, line, value); }
    void SetCasBits(uint32_t link, uint32_t position, uint8_t abcd) override {
        if (link * 30 + position == kBoardChannel)
            Send(false, true, abcd);
    }
    void SendMfc(uint32_t channel, bool, uint32_t signal) override {
        if (channel == kBoardChannel)
            Send(false, false, uint8_t(signal));
    }
    void SetMfcDetection(uint32_t channel, MfcDetection d) override {
        if (channel == kBoardChannel)
            listening = d != DetectNone;
    }

    std::deque<Item> queue;
    bool listening = false;

private:
    void Send(bool toBoard, bool line, uint8_t value) {
        uint8_t& last =
            line ? (toBoard ? bitsToBoard : bitsToHost) : (toBoard ? toneToBoard : toneToHost);
        if (last == value)
            return;
        last = value;
        queue.push_back({toBoard, line, value});
    }
    uint8_t bitsToBoard = 0xFF, bitsToHost = 0xFF, toneToBoard = 0, toneToHost = 0;
};

class R2HostRunFarEndTest : public KR2Test {
protected:
    R2HostRunFarEndTest() : host(cable) {
        KR2Port::Install(&cable);
        recorder = &cable;
        manager->EnableLink(1);
        manager->LinkUp(1);
        Run(500);
        host.Events();
        Events();
    }

    // Carries everything across, both sides' timers moving 25 ms a step.
    void Run(uint32_t ms) {
        for (uint32_t t = 0; t <= ms; t += TimerManager::PassPeriodMs) {
            Deliver();
            host.Advance(TimerManager::PassPeriodMs);
            Elapse(TimerManager::PassPeriodMs);
        }
        Deliver();
    }
    void Deliver() {
        for (int steps = 0; !cable.queue.empty(); ++steps) {
            ASSERT_LT(steps, 10000) << "the two ends never settle";
            const KMixedCable::Item item = cable.queue.front();
            cable.queue.pop_front();
            if (item.toBoard && item.line)
                manager->CasLineStateChanged(1, 0, item.value);
            else if (item.toBoard && cable.listening)
                manager->MfcDetected(kBoardChannel, item.value);
            else if (!item.toBoard && item.line)
                host.LineIn(item.value);
            else if (!item.toBoard)
                host.ToneIn(item.value);
        }
    }
    static bool Has(const std::vector<KHostR2End::Event>& events, KHostR2End::Event e) {
        return std::find(events.begin(), events.end(), e) != events.end();
    }

    KMixedCable cable;
    KHostR2End host;
};

TEST_F(R2HostRunFarEndTest, TheHostCallsTheBoard) {
    ASSERT_TRUE(host.Idle());
    ASSERT_EQ(Channel(kBoardChannel).State(), R2Channel::Idle);
    ASSERT_TRUE(host.MakeCall("dest_addr=\"1234\" orig_addr=\"5678\" r2_categ_a=\"1\""));
    Run(1000);
    EXPECT_EQ(Events(), (Strings{"SEIZURE_START 1/0", "NEW_CALL 1/0 cat=1 B=1234 A=5678"}));
    Command(Cmd::R2_RINGBACK, kBoardChannel, rozozi::KPlainData<uint8_t>(1));
    Run(500);
    Command(Cmd::R2_CONNECT, kBoardChannel);
    Run(500);
    EXPECT_EQ(Events(), Strings{"CONNECT 1/0"});
    EXPECT_TRUE(host.Answered());
    const auto events = host.Events();
    EXPECT_TRUE(Has(events, KHostR2End::Event::CallSuccess));
    EXPECT_TRUE(Has(events, KHostR2End::Event::Connect));
}

TEST_F(R2HostRunFarEndTest, TheBoardCallsTheHost) {
    MakeCall(kBoardChannel, "1234", "5678", 1);
    Run(1000);
    EXPECT_TRUE(Has(host.Events(), KHostR2End::Event::NewCall));
    ASSERT_TRUE(host.Connect());
    Run(1000);
    EXPECT_EQ(Events(),
              (Strings{"SEIZE_RESULT 1/0 ok=1 reason=0", "CALL_SUCCESS 1/0 1", "CONNECT 1/0"}));
    EXPECT_EQ(Channel(kBoardChannel).State(), R2Channel::Answered);
    EXPECT_TRUE(host.Answered());
}

}  // namespace
}  // namespace board::test
