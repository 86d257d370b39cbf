#include <gtest/gtest.h>

#include "KCallerIdTestSupport.h"
#include "VX9/CallerId/CallerIdDTMFDetector.h"
#include "VX9/CallerId/CallerIdDTMFGenerator.h"
#include "VX9/CallerId/CallerIdFSKDetector.h"
#include "VX9/CallerId/CallerIdFSKGenerator.h"

using namespace cidtest;
using vx9test::AdvanceTimers;  // the timer service runs on a 25 ms grid of virtual time

namespace {

class ChannelBinding : public KLineFixture {};

TEST_F(ChannelBinding, ALineWithoutProfileHasNoCallerId) {
    EXPECT_FALSE(Detector().isEnabled());
    EXPECT_FALSE(Detector().isCallerIdentified());
    EXPECT_TRUE(Detector().isBeforeRing());
    EXPECT_EQ(Detector().getNumOfSkippedRings(), 0);
    Detector().reset();
    Detector().onRing(true);
    EXPECT_FALSE(Detector().onData('A'));
    EXPECT_EQ(Held().result, ksFail);
    EXPECT_EQ(Held().number, "untouched");
    char header = 'x';
    EXPECT_FALSE(Detector().getCallerIdHeader(header));

    EXPECT_FALSE(Generator().isEnabled());
    EXPECT_FALSE(Generator().isCallerIdentified());
    EXPECT_TRUE(Generator().isBeforeRing());
    EXPECT_EQ(Generator().getNumOfSkippedRings(), 0);
    EXPECT_EQ(Generator().getCallerIdDuration(), 0u);
    EXPECT_EQ(Generator().getGuardTime(), 0u);
    KCallText call("orig_addr=\"5551234\"");
    EXPECT_EQ(Generator().setParameters(call.get()), ksFail);
    EXPECT_EQ(Generator().sendCallerId(), ksFail);
    EXPECT_TRUE(dsp.Calls().empty());
}

TEST_F(ChannelBinding, AnEqualProfileKeepsTheCopyAndADifferentOneDropsIt) {
    config::CallerIdDTMFDetectorProfile settings;
    CallerIdDTMFDetector profile(settings);
    Detector().updateConfig(&profile);
    Feed("A1555");
    // Equal: the digits received so far stay.
    CallerIdDTMFDetector same(settings);
    Detector().updateConfig(&same);
    Feed("1234C");
    EXPECT_EQ(Held().number, "5551234");
    // A compared field differs: a new copy without the caller ID.
    settings.MinimumSize = 5;
    CallerIdDTMFDetector other(settings);
    Detector().updateConfig(&other);
    EXPECT_FALSE(Detector().isCallerIdentified());
    // Null disables.
    Detector().updateConfig(static_cast<const CallerIdDetector*>(nullptr));
    EXPECT_FALSE(Detector().isEnabled());
}

TEST_F(ChannelBinding, FieldsLeftOutOfTheComparisonKeepTheOldCopy) {
    config::CallerIdFSKGeneratorProfile generatorSettings;
    Generator().updateConfig(&generatorSettings);
    generatorSettings.AttenuationInDecibel = 6;
    generatorSettings.AttenuationLinear = CallerIdGenerator::getAttenuationLinear(6);
    generatorSettings.Category = false;
    Generator().updateConfig(&generatorSettings);
    float kept = 0;
    Generator().WithProfile([&](CallerIdGenerator& bound) {
        kept = bound.Settings().AttenuationLinear;
    });
    EXPECT_FLOAT_EQ(kept, 1.0f);
    EXPECT_NEAR(CallerIdGenerator::getAttenuationLinear(6), 0.501f, 0.001f);

    config::CallerIdFSKDetectorProfile detectorSettings;
    Detector().updateConfig(&detectorSettings);
    detectorSettings.Modulation = BELL;
    detectorSettings.Trigger = 9;
    Detector().updateConfig(&detectorSettings);
    Detector().WithProfile([&](CallerIdDetector& bound) {
        EXPECT_EQ(static_cast<CallerIdFSKDetector&>(bound).Settings().Trigger, 4);
    });
    // A kind of another class never compares equal.
    CallerIdDTMFDetector dtmf;
    CallerIdFSKDetector fsk;
    EXPECT_TRUE(dtmf != fsk);
    EXPECT_TRUE(fsk != dtmf);
    EXPECT_TRUE(dtmf.instanceOf(CallerIdDetector::kDtmfCallerId));
    EXPECT_FALSE(dtmf.instanceOf(CallerIdDetector::kFskCallerId));
    EXPECT_TRUE(fsk.instanceOf(CallerIdDetector::kAnyCallerId));
}

TEST_F(ChannelBinding, ABoundCopyAnswersForItsChannel) {
    config::CallerIdDTMFGeneratorProfile settings;
    settings.BeforeRing = false;
    settings.NumOfSkippedRings = 3;
    Generator().updateConfig(&settings);
    EXPECT_TRUE(Generator().isEnabled());
    EXPECT_FALSE(Generator().isBeforeRing());
    EXPECT_EQ(Generator().getNumOfSkippedRings(), 3);
    Generator().WithProfile([&](CallerIdGenerator& bound) {
        EXPECT_EQ(bound.channel, &Fxs());
    });
    // A before-ring profile skips no ring, whatever it holds.
    config::CallerIdDTMFDetectorProfile before;
    before.NumOfSkippedRings = 2;
    Detector().updateConfig(&before);
    EXPECT_EQ(Detector().getNumOfSkippedRings(), 0);
}

// The copy goes while its ring-wait timer is armed, and again while the
// expiry of a replaced copy is due: nothing reaches a deleted copy.
TEST_F(ChannelBinding, ReplacingTheCopyStopsItsTimers) {
    config::CallerIdDTMFDetectorProfile settings;
    settings.MaxDelayToRing = 1000;
    Detector().updateConfig(&settings);
    Feed("A15551234C");
    const size_t armed = TimerManager::ArmedTimers();
    settings.MaxDelayToRing = 2000;
    Detector().updateConfig(&settings);
    EXPECT_EQ(TimerManager::ArmedTimers(), armed - 1);
    AdvanceTimers(1050);
    Feed("A15551234C");
    // The new copy's own timer still works.
    AdvanceTimers(1975);
    EXPECT_TRUE(Detector().isCallerIdentified());
    AdvanceTimers(50);
    EXPECT_FALSE(Detector().isCallerIdentified());
}

TEST_F(ChannelBinding, ADestroyedLineTakesItsTimersWithIt) {
    config::CallerIdDTMFDetectorProfile settings;
    Detector().updateConfig(&settings);
    Feed("A15551234C");
    const size_t armed = TimerManager::ArmedTimers();
    device.reset();
    EXPECT_EQ(TimerManager::ArmedTimers(), armed - 1);
    AdvanceTimers(20000);
}

TEST_F(ChannelBinding, AnUnreadableLineProfileKeepsTheBinding) {
    config::CallerIdDTMFDetectorProfile settings;
    Detector().updateConfig(&settings);
    Fxo().ReloadConfCallerId();
    EXPECT_TRUE(Detector().isEnabled());
    EXPECT_GE(vx9test::LogCount("call_control", "Caller id profile not bound"), 1u);
}

}  // namespace
