/*
 * Drives FXS channels of both kinds, module lines through hook changes and board lines through
 * line bits, on a test device. The handler records what the channels send out and the recorder
 * what they report to the host, and the tests compare these lists in order. Make registers the
 * lines with the scheduler, and Tick moves the test clock by hand, so the hook times are exact.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ROzozi/TimerManager.h"
#include "VX9/Channels/KCASFXSChannel.h"
#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Channels/KPlainFXSChannel.h"
#include "VX9/FXS/tests/KFXSRingTestSupport.h"
#include "VX9/Handlers/KNotImplementedHandler.h"
#include "VX9/KCommandParams.h"
#include "VX9/Links/tests/KLinkTestSupport.h"
#include "VX9/tests/KTestChannels.h"

using namespace fxstest;

namespace {

// Records the ring switching and the line bits the channels send.
class KLineHandler : public KNotImplementedHandler {
public:
    void SetRing(const KChannelRef& channel, KRing::Options option) override {
        sent.push_back("ring " + std::to_string(channel->GetNumber()) + " " +
                       KRing::NameOf(option));
    }
    void SetLine(const KChannelRef& channel, uint8_t bits) override {
        sent.push_back("line " + std::to_string(channel->GetTimeSlot()) + " " +
                       std::to_string(bits));
    }
    void RequestLineState(const KChannelRef&) override { sent.push_back("request"); }
    std::vector<std::string> sent;
};

class FxsChannelTest : public KRingFixture {
protected:
    void SetUp() override {
        KRingFixture::SetUp();
        // The program's monitor started the timer service once; a board
        // case's own monitor stops it when it goes. The channels' timers
        // run again, as under a monitor that has just started.
        TimerManager::start();
        vx9test::WriteConfig("profiles.yaml", "ChannelGroupProfiles:\n- Phones: {Type: FXS}\n");
        vx9test::WriteConfig("system.yaml", "System: {}\n");
        vx9test::WriteConfig("devices.yaml",
                             "Devices:\n- 7300:\n    Type: QFXS300\n    ChannelGroups:\n"
                             "    - 0-1: {Type: FXS, Profile: Phones}\n");
        // Fetched after all three files are written, so that the channels made later find the
        // profile and the channel group of the device.
        config::KConfig<config::KChannelGroupProfiles>::instance(true);
        config::KConfig<config::SystemConfig>::instance(true);
        config::KConfig<config::DeviceConfigs>::instance(true);
    }
    // Replaces the device, so ref and any earlier line must be given up first. The lines are
    // registered directly as device 0, 8 to a counter, and the one returned is channel 1, which is
    // why the expected texts name 1.
    template <typename Line>
    Line& Make(bool module) {
        device = std::make_unique<vx9test::KChannelTestDevice>(module ? 22 : 9, 7300,
                                                               events.Delivery(), &handler);
        device->obx = module;
        device->AddGroup(ksigAnalogFXS, 2);
        Scheduler().addFXSRingInterfaces(0, device.get(), 8);
        ref = std::make_unique<KChannelRef>(device->Ref(1));
        return ref->Get<Line>();
    }
    // Passes its own copy of the text, which lives until MakeCall has returned.
    int32_t Call(KMixerChannel& line, std::string text = "") {
        KMakeCallParams params(text.data());
        return line.MakeCall(&params);
    }
    int32_t Disconnect(KMixerChannel& line) {
        std::string text;
        KDisconnectParams params(text.data());
        return line.Disconnect(&params);
    }
    // Events not cleared since an earlier step are included, so the tests clear the recorder
    // between steps.
    std::vector<int> Codes(size_t count) {
        std::vector<int> codes;
        for (const auto& event : events.Await(count))
            codes.push_back(event.code);
        return codes;
    }
    uint32_t CallStatus(KMixerChannel& line) {
        VX9_CHANNEL_STATUS status{};
        line.GetStatus(&status);
        return status.CallStatus;
    }
    // The clock moves first, since the channel is handed the new time, not the step.
    void Tick(KMixerChannel& line, uint32_t ms) {
        clock.Advance(ms);
        line.SoftTickTimer(static_cast<uint32_t>(Now()));
    }
    void TearDown() override {
        // The reference goes before the device whose channel it names, and both go before the
        // fixture is torn down.
        ref.reset();
        device.reset();
        KRingFixture::TearDown();
    }
    KLineHandler handler;
    vx9test::KEventRecorder events;
    std::unique_ptr<vx9test::KChannelTestDevice> device;
    std::unique_ptr<KChannelRef> ref;
};

TEST_F(FxsChannelTest, AModuleLineIsFailedUntilTheModuleReportsItUsable) {
    auto& line = Make<KPlainFXSChannel>(true);
    EXPECT_EQ(CallStatus(line), static_cast<uint32_t>(kcsFail));
    // Raises no event while the line is failed, but is remembered: OnPhysicalOk then reports the
    // release first and the seizure second.
    line.HandleHookChanged(KHook::OffHook);
    EXPECT_EQ(Call(line), ksInvalidState);
    EXPECT_TRUE(events.Taken().empty());
    // Lifted while failed: usable again, it is released and seized.
    line.OnPhysicalOk();
    EXPECT_EQ(Codes(2), (std::vector<int>{kceChannelFree, kceSeizureStart}));
    EXPECT_EQ(line.GetLineStatus(), kfxsOffHook);
}

TEST_F(FxsChannelTest, OnHookTimesAreBouncesFlashesOrReleases) {
    auto& line = Make<KPlainFXSChannel>(true);
    line.HandleHookChanged(KHook::OnHook);
    line.OnPhysicalOk();
    line.HandleHookChanged(KHook::OffHook);
    ASSERT_EQ(Codes(2), (std::vector<int>{kceChannelFree, kceSeizureStart}));
    events.Clear();
    // 300 ms on hook, then lifted: a flash, no release.
    line.HandleHookChanged(KHook::OnHook);
    Tick(line, 300);
    line.HandleHookChanged(KHook::OffHook);
    EXPECT_EQ(Codes(1), (std::vector<int>{kceFlash}));
    events.Clear();
    // Exactly the validation time does not release; one tick more does.
    line.HandleHookChanged(KHook::OnHook);
    Tick(line, 500);
    EXPECT_TRUE(events.Taken().empty());
    // Brings the on-hook time to 550 ms. The release comes from the tick, not from a hook change.
    Tick(line, 50);
    EXPECT_EQ(Codes(1), (std::vector<int>{kceChannelFree}));
    EXPECT_EQ(line.GetLineStatus(), kfxsOnHook);
    EXPECT_EQ(CallStatus(line), static_cast<uint32_t>(kcsFree));
}

TEST_F(FxsChannelTest, AModuleLineRingsUntilTheTelephoneIsLifted) {
    auto& line = Make<KPlainFXSChannel>(true);
    line.OnPhysicalOk();
    ASSERT_EQ(Codes(1), (std::vector<int>{kceChannelFree}));
    events.Clear();
    // A ring time of 2001 is refused and must leave the line on hook, so that the valid call after
    // it still starts.
    EXPECT_EQ(Call(line, "ring_on=\"2001\" ring_off=\"4000\""), ksInvalidParams);
    EXPECT_EQ(line.GetLineStatus(), kfxsOnHook);
    ASSERT_EQ(Call(line, "ring_on=\"1000\" ring_off=\"4000\""), ksSuccess);
    EXPECT_EQ(line.GetLineStatus(), kfxsRinging);
    EXPECT_EQ(Call(line), ksInvalidState);
    RunUntil(Now() + 1000);
    // With 1000 ms on and 4000 ms off, the first burst has started and ended by now.
    EXPECT_EQ(handler.sent, (std::vector<std::string>{"ring 1 RingOn", "ring 1 RingOff"}));
    handler.sent.clear();
    // Brings the time to 5500 ms after the call. The second burst began at 5000 and is still on,
    // so lifting has to switch it off, which the last recorded entry checks.
    RunUntil(Now() + 4500);
    line.HandleHookChanged(KHook::OffHook);
    EXPECT_EQ(Codes(1), (std::vector<int>{kceConnect}));
    EXPECT_EQ(line.GetLineStatus(), kfxsOffHook);
    EXPECT_EQ(handler.sent.back(), "ring 1 RingOff");
    EXPECT_FALSE(line.holdsSlots());
    // With the only ringing line answered, the scheduler has nothing left to time.
    EXPECT_EQ(Scheduler().Quantum(0), KFXSRingThread::Forever);
    // Disconnect while off hook changes nothing: the call ends on hook.
    events.Clear();
    EXPECT_EQ(Disconnect(line), ksSuccess);
    EXPECT_EQ(line.GetLineStatus(), kfxsOffHook);
    EXPECT_TRUE(events.Taken().empty());
}

// Runs the same expiry on a module line and a board line; the board line is given its start-up and
// on-hook bits first. The streamed module value tells which round failed.
TEST_F(FxsChannelTest, AnAnswerTimeoutIsNoAnswerThenRelease) {
    for (bool module : {true, false}) {
        KMixerChannel* line = nullptr;
        if (module) {
            line = &Make<KPlainFXSChannel>(true);
        } else {
            auto& board = Make<KCASFXSChannel>(false);
            board.StartUpDelayed();
            board.HandleLineStateChange(KCASFXSChannel::LineOnHook);
            line = &board;
        }
        line->OnPhysicalOk();
        // The release of a usable line arrives before anything is cleared.
        ASSERT_EQ(Codes(1), (std::vector<int>{kceChannelFree})) << module;
        ASSERT_EQ(Call(*line), ksSuccess) << module;
        events.Clear();
        // The answer timer's expiry.
        EXPECT_EQ(line->Disconnect(nullptr), ksSuccess);
        EXPECT_EQ(Codes(2), (std::vector<int>{kceNoAnswer, kceChannelFree})) << module;
        EXPECT_FALSE(dynamic_cast<FxsRingInterface*>(line)->holdsSlots());
        events.Clear();
        ref.reset();
        device.reset();
        KFXSRingThread::destroy();
    }
}

TEST_F(FxsChannelTest, BoardLineBitsAreSeizureReleaseFlashOrRefused) {
    auto& line = Make<KCASFXSChannel>(false);
    // Not usable yet: bits are only kept.
    line.HandleLineStateChange(KCASFXSChannel::LineOnHook);
    EXPECT_TRUE(events.Taken().empty());
    line.OnPhysicalOk();
    ASSERT_EQ(Codes(1), (std::vector<int>{kceChannelFree}));
    events.Clear();
    line.HandleLineStateChange(KCASFXSChannel::LineOffHook);
    EXPECT_EQ(Codes(1), (std::vector<int>{kceSeizureStart}));
    events.Clear();
    // A long pulse on bit A: a flash.
    line.HandleLineStateChange(KCASFXSChannel::LineOnHook);
    Tick(line, 300);
    line.HandleLineStateChange(KCASFXSChannel::LineOffHook);
    EXPECT_EQ(Codes(1), (std::vector<int>{kceFlash}));
    events.Clear();
    // Bits that mean nothing are refused and the previous bits restored.
    line.HandleLineStateChange(0x5);
    // 600 ms exceeds the time after which on-hook bits release the line below, so bits wrongly
    // taken as on hook would show up as an event.
    Tick(line, 600);
    EXPECT_EQ(line.GetReceivedBits(), KCASFXSChannel::LineOffHook);
    EXPECT_EQ(line.GetLineState(), kcasfxsOffHook);
    EXPECT_TRUE(events.Taken().empty());
    // On hook beyond the validation time: the release.
    line.HandleLineStateChange(KCASFXSChannel::LineOnHook);
    Tick(line, 500);
    EXPECT_TRUE(events.Taken().empty());
    Tick(line, 50);
    EXPECT_EQ(Codes(1), (std::vector<int>{kceChannelFree}));
    EXPECT_EQ(line.GetLineState(), kcasfxsOnHook);
}

TEST_F(FxsChannelTest, ABoardLineRingsWithLineBitsThroughTheScheduler) {
    auto& line = Make<KCASFXSChannel>(false);
    line.StartUp();
    // The start-up delay is a timer of the channel's timer service.
    vx9test::AdvanceTimers(KCASChannel::StartUpDelay);
    EXPECT_EQ(handler.sent, (std::vector<std::string>{"request", "line 1 9"}));
    line.HandleLineStateChange(KCASFXSChannel::LineOnHook);
    line.OnPhysicalOk();
    // Only the handler's list is cleared, not the events, so the release reported by OnPhysicalOk
    // is still the first of the two codes checked at the end.
    handler.sent.clear();
    ASSERT_EQ(Call(line), ksSuccess);
    EXPECT_EQ(line.GetLineState(), kcasfxsRinging);
    RunUntil(Now() + 1000);
    // Bits 1 start the burst and bits 9, the same as sent at start-up, end it.
    EXPECT_EQ(handler.sent, (std::vector<std::string>{"line 1 1", "line 1 9"}));
    line.HandleLineStateChange(KCASFXSChannel::LineOffHook);
    EXPECT_EQ(Codes(2), (std::vector<int>{kceChannelFree, kceConnect}));
    EXPECT_FALSE(line.holdsSlots());
}

}  // namespace
