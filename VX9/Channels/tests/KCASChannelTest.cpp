// The CAS channel base on the channel tests' virtual clock: received bits,
// pulse timing per bit, the line byte in the status and the board's CAS
// event.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "VX9/Channels/KCASChannel.h"
#include "VX9/Channels/KOpenCASChannel.h"
#include "VX9/Channels/tests/KChannelTestSupport.h"
#include "VX9/E1/tests/KE1LineTestSupport.h"
#include "ROzozi/KLogFilter.h"
#include "ROzozi/KLogManager.h"
#include "ROzozi/KLogger.h"
#include "VX9/Mixer/KMixerMessageHandler.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using rozozi::test::KTestEnvironment;

// Logging ends with the last logger of the process; this one outlives every test.
KLogger keepLogging(klsVX9, -1, "TEST", "castest");

// Line bits go nowhere; the line-state requests are counted (the timer
// thread makes them), the rest is recorded.
class KLineTransport : public e1test::KRecordingTransport {
public:
    void SetLine(const KChannelRef&, uint8_t) override {}
    void RequestLineState(const KChannelRef&) override { ++asked; }
    std::atomic<int> asked{0};
};

size_t LogCount(const std::string& text) {
    return vx9test::LogCount("call_control", text);
}

class KCASChannelBase : public vx9test::KMonitorFixture {
protected:
    void SetUp() override {
        KMonitorFixture::SetUp();
        KTestEnvironment::Get().WriteKlogCfg(
            "[KLogger]\nFullLog=false\n[VX9]\nValue=true\nCallControl=true\n");
        if (KLogManager* manager = KLogManager::GetMe(false))
            if (KLogFilter* filter = manager->GetFilter())
                filter->LoadConfig();
        // Channel 0 Open CAS (every settled change is an event), channel 1
        // without line signalling.
        device.AddGroup(ksigOpenCAS, 1);
        device.AddGroup(ksigInactive, 1);
    }
    KCASChannel& Cas() { return device.Ref(0).Get<KCASChannel>(); }
    // Bits received at the clock's time plus ms.
    void LineAfter(uint32_t ms, uint8_t bits) {
        vx9test::ChannelClock().Advance(ms);
        Cas().HandleLineStateChange(bits);
    }
    void TickAfter(uint32_t ms) {
        vx9test::ChannelClock().Advance(ms);
        Cas().SoftTickTimer(static_cast<uint32_t>(vx9test::ChannelClock().NowMs()));
    }
    // The settled changes that the channel reported so far.
    size_t Reported() { return device.Events().Pending(); }

    KLineTransport transport;
    e1test::KE1LineDevice device{transport, 7400, KEventQueue::Mode::Polled};
};

TEST_F(KCASChannelBase, ReceivedBitsReachTheSignallingOncePerChange) {
    LineAfter(0, 0x5);
    LineAfter(10, 0x5);
    EXPECT_EQ(Reported(), 1u);
    EXPECT_EQ(LogCount("RX_LIN: [0101]"), 1u);
    EXPECT_EQ(Cas().GetPreviousBits(), 0x0);
    LineAfter(10, 0x9);
    EXPECT_EQ(Reported(), 2u);
    EXPECT_EQ(Cas().GetPreviousBits(), 0x5);
}

// Long 300, short 0: B out and back after 120 ms is one long pulse of B; a
// change of A that stays is a line state once the long time has passed.
TEST_F(KCASChannelBase, PulsesAreTimedPerBitAndAChangeThatStaysSettles) {
    LineAfter(0, 0x9);  // 1001, pulses off: reported at once
    Cas().SetPulseDetectDuration(300, 0);
    LineAfter(100, 0xD);  // B up
    LineAfter(120, 0x9);  // and back
    EXPECT_EQ(LogCount("RX_LIN: [-P--] (pulso longo)"), 1u);
    EXPECT_EQ(LogCount("(pulso curto)"), 0u);
    TickAfter(1000);
    EXPECT_EQ(Reported(), 1u) << "a pulse is no line state";

    LineAfter(0, 0x1);  // A down, and it stays
    TickAfter(300);
    EXPECT_EQ(Reported(), 1u) << "not longer than the long-pulse time yet";
    TickAfter(1);
    EXPECT_EQ(Reported(), 2u);
    EXPECT_EQ(LogCount("RX_LIN: [0001]"), 1u);
    EXPECT_EQ(LogCount("(pulso longo)"), 1u);
}

TEST_F(KCASChannelBase, ShortAndLongPulsesOfDifferentBitsAndAShortTimeAboveTheLongIsRefused) {
    LineAfter(0, 0x0);
    Cas().SetPulseDetectDuration(300, 50);
    LineAfter(0, 0x1);   // D up
    LineAfter(10, 0x3);  // C up
    LineAfter(20, 0x2);  // D back after 30 ms: short
    LineAfter(200, 0x0);  // C back after 220 ms: long
    EXPECT_EQ(LogCount("RX_LIN: [---P] (pulso curto)"), 1u);
    EXPECT_EQ(LogCount("RX_LIN: [--P-] (pulso longo)"), 1u);

    Cas().SetPulseDetectDuration(100, 200);
    EXPECT_EQ(LogCount("ShortPulseDuration(200) > LongPulseDuration(100)"), 1u);
    // The durations before still hold: 250 ms is still a long pulse.
    LineAfter(0, 0x8);
    LineAfter(250, 0x0);
    EXPECT_EQ(LogCount("RX_LIN: [P---] (pulso longo)"), 1u);
    EXPECT_EQ(Reported(), 0u) << "pulses only";
}

TEST_F(KCASChannelBase, StatusCarriesTheLineByteAndAFailedFrameIsLocal) {
    VX9_CHANNEL_STATUS status{};
    Cas().GetStatus(&status);
    EXPECT_EQ(status.CallStatus, 4u) << "failed until the signalling knows the line";
    Cas().SetLine(0x9);
    LineAfter(0, 0x5);
    Cas().GetStatus(&status);
    EXPECT_EQ(status.AddInfo, 0x95u);
    int32_t reason = 163;
    Cas().OnPhysicalFail(reason);
    EXPECT_EQ(reason, KCASChannel::FailLocal);
}

// The start-up asks the board for the line bits once the delay has passed
// on the channel's timer service; a start-up again re-arms the delay, so the
// board is asked once.
TEST_F(KCASChannelBase, TheStartUpDelayIsAOneShotTimerOfTheChannel) {
    Cas().StartUp();
    vx9test::AdvanceTimers(1000);
    Cas().StartUp();
    // Each step at least one pass of the timer thread.
    vx9test::AdvanceTimers(2000 - TimerManager::PassPeriodMs);
    EXPECT_EQ(transport.asked.load(), 0);
    vx9test::AdvanceTimers(TimerManager::PassPeriodMs);
    EXPECT_EQ(transport.asked.load(), 1);
    vx9test::AdvanceTimers(5000);
    EXPECT_EQ(transport.asked.load(), 1) << "one-shot";
    // The soft tick has no part in it: ticks past the delay, the clock
    // (and with it the timer thread) standing still, ask nothing.
    Cas().StartUp();
    const auto now = static_cast<uint32_t>(vx9test::ChannelClock().NowMs());
    Cas().SoftTickTimer(now);
    Cas().SoftTickTimer(now + 3000);
    EXPECT_EQ(transport.asked.load(), 1);
    vx9test::AdvanceTimers(2000);
    EXPECT_EQ(transport.asked.load(), 2);
}

// Event 0x87: a byte below 16 is line bits, from 16 on an MFC signal in its
// low nibble.
TEST_F(KCASChannelBase, TheBoardsCasEventCarriesLineBitsOrAnMfcSignal) {
    KChannelRef ref = device.Ref(0);
    uint8_t line[] = {0x87, 0, 0x0D};
    KMixerMessageHandler::OnCLH_SINALIZACAO_CAS(&ref, line);
    EXPECT_EQ(Cas().GetReceivedBits(), 0xD);
    uint8_t mfc[] = {0x87, 0, 0x13};
    KMixerMessageHandler::OnCLH_SINALIZACAO_CAS(&ref, mfc);
    EXPECT_EQ(Cas().GetReceivedBits(), 0xD);
    EXPECT_EQ(LogCount("RX_MFC: [3]"), 1u);
    EXPECT_EQ(Reported(), 2u);
    // Line bits only for a CAS channel.
    KChannelRef plain = device.Ref(1);
    EXPECT_THROW(KMixerMessageHandler::OnCLH_SINALIZACAO_CAS(&plain, line), KChannelRefException);
}

}  // namespace
