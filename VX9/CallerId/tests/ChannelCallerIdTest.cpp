/*
 * Exercises how a telephone line holds its caller-ID profile: updateConfig binds a copy of the
 * profile to the line's detector or generator, and later calls on the line are answered by that
 * copy. An update that compares equal keeps the copy with its digits and timers, while a different
 * one replaces it and a null one switches caller ID off. The timer tests feed a whole DTMF
 * message, which arms the ring wait, and then move virtual time past the point of interest. The
 * last tests write YAML files, load them and let the lines find their profiles by name.
 */
#include <gtest/gtest.h>

#include "KCallerIdTestSupport.h"
#include "VX9/CallerId/CallerIdDTMFDetector.h"
#include "VX9/CallerId/CallerIdDTMFGenerator.h"
#include "VX9/CallerId/CallerIdFSKDetector.h"
#include "VX9/CallerId/CallerIdFSKGenerator.h"
#include "ROzozi/KConfig.h"
#include "ROzozi/KConfigReloader.h"
#include "VX9/Config/DeviceConfigs.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/Config/SystemConfig.h"
#include "tests/support/KTestEnvironment.h"

using namespace cidtest;
using vx9test::AdvanceTimers;  // the timer service runs on a 25 ms grid of virtual time

namespace {

// Gives these tests a suite name of their own; the lines, the fake DSP and the feeding helpers are
// inherited.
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
    // The number keeps the text it held before the query, so a failed query must not write to its
    // output.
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
    // sendCallerId has to refuse before it reaches the DSP: a failure result alone would not show
    // that no tone was started.
    EXPECT_TRUE(dsp.Calls().empty());
}

TEST_F(ChannelBinding, AnEqualProfileKeepsTheCopyAndADifferentOneDropsIt) {
    config::CallerIdDTMFDetectorProfile settings;
    CallerIdDTMFDetector profile(settings);
    Detector().updateConfig(&profile);
    // The message is cut in two around the update: A, category 1 and 555 before it, 1234 and C
    // after it. 5551234 can only come out whole if the same copy saw both halves.
    Feed("A1555");
    // Equal: the digits received so far stay.
    CallerIdDTMFDetector same(settings);
    Detector().updateConfig(&same);
    Feed("1234C");
    EXPECT_EQ(Held().number, "5551234");
    // A compared field differs: a new copy without the caller ID.
    settings.MinimumSize = 5;
    // The seven digits would satisfy a minimum of 5 as well, so the caller ID is lost because the
    // copy was replaced and not because the number is too short.
    CallerIdDTMFDetector other(settings);
    Detector().updateConfig(&other);
    EXPECT_FALSE(Detector().isCallerIdentified());
    // Null disables.
    Detector().updateConfig(static_cast<const CallerIdDetector*>(nullptr));
    EXPECT_FALSE(Detector().isEnabled());
}

// A change confined to the fields named here does not reach a line that is already bound. It takes
// effect once a compared field changes too and a new copy is made.
TEST_F(ChannelBinding, FieldsLeftOutOfTheComparisonKeepTheOldCopy) {
    config::CallerIdFSKGeneratorProfile generatorSettings;
    Generator().updateConfig(&generatorSettings);
    generatorSettings.AttenuationInDecibel = 6;
    generatorSettings.AttenuationLinear = CallerIdGenerator::getAttenuationLinear(6);
    generatorSettings.Category = false;
    Generator().updateConfig(&generatorSettings);
    float kept = 0;
    Generator().WithProfile(
        [&](CallerIdGenerator& bound) { kept = bound.Settings().AttenuationLinear; });
    // 1.0 is the factor from the first binding. Had the second profile been taken, 6 dB would give
    // 10^(-6/20), about 0.501, as the next line checks.
    EXPECT_FLOAT_EQ(kept, 1.0f);
    EXPECT_NEAR(CallerIdGenerator::getAttenuationLinear(6), 0.501f, 0.001f);

    config::CallerIdFSKDetectorProfile detectorSettings;
    Detector().updateConfig(&detectorSettings);
    detectorSettings.Modulation = BELL;
    detectorSettings.Trigger = 9;
    Detector().updateConfig(&detectorSettings);
    Detector().WithProfile([&](CallerIdDetector& bound) {
        // The first profile's trigger of 4 is still there, not the 9 of the second. The
        // static_cast is unchecked and holds because an FSK profile was bound just above.
        EXPECT_EQ(static_cast<CallerIdFSKDetector&>(bound).Settings().Trigger, 4);
    });
    // A kind of another class never compares equal.
    CallerIdDTMFDetector dtmf;
    CallerIdFSKDetector fsk;
    // Both directions are checked because the left operand's class decides how the comparison is
    // made.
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
    Generator().WithProfile([&](CallerIdGenerator& bound) { EXPECT_EQ(bound.channel, &Fxs()); });
    // A before-ring profile skips no ring, whatever it holds.
    config::CallerIdDTMFDetectorProfile before;
    before.NumOfSkippedRings = 2;
    Detector().updateConfig(&before);
    // The profile is left at its default of sending before the ring, so the stored 2 is reported
    // as 0. The generator above, with BeforeRing off, reports its 3.
    EXPECT_EQ(Detector().getNumOfSkippedRings(), 0);
}

// The copy goes while its ring-wait timer is armed, and again while the
// expiry of a replaced copy is due: nothing reaches a deleted copy.
TEST_F(ChannelBinding, ReplacingTheCopyStopsItsTimers) {
    config::CallerIdDTMFDetectorProfile settings;
    settings.MaxDelayToRing = 1000;
    Detector().updateConfig(&settings);
    Feed("A15551234C");
    // Other timers may be armed as well, so the test compares with this count and expects exactly
    // one fewer, not zero.
    const size_t armed = TimerManager::ArmedTimers();
    settings.MaxDelayToRing = 2000;
    Detector().updateConfig(&settings);
    EXPECT_EQ(TimerManager::ArmedTimers(), armed - 1);
    // Goes past the 1000 ms of the replaced copy before the new message is fed, so a timer left
    // over from it would expire here.
    AdvanceTimers(1050);
    Feed("A15551234C");
    // The new copy's own timer still works.
    AdvanceTimers(1975);
    EXPECT_TRUE(Detector().isCallerIdentified());
    AdvanceTimers(50);
    EXPECT_FALSE(Detector().isCallerIdentified());
}

// An expiry that was already under way when its copy was replaced, or its
// timer stopped and armed again, finds another copy or another ticket.
TEST_F(ChannelBinding, ALateExpiryOfAnotherCopyOrTimerDoesNothing) {
    config::CallerIdDTMFDetectorProfile settings;
    Detector().updateConfig(&settings);
    Feed("A15551234C");
    uint64_t bound = 0;
    Detector().WithProfile([&](CallerIdDetector& copy) { bound = copy.Identity(); });
    // The first call carries another copy's identity, the second the right identity with another
    // ticket. Either mismatch must be enough to ignore the expiry.
    Detector().onTimer(bound + 1, CallerIdDTMFDetector::kRingWaitTimer, 1);
    Detector().onTimer(bound, CallerIdDTMFDetector::kRingWaitTimer, 0);
    EXPECT_TRUE(Detector().isCallerIdentified());
    // The genuine timer must survive both stray calls: it still clears the caller ID within 15025
    // ms, the default wait plus one step of the 25 ms grid.
    AdvanceTimers(15025);
    EXPECT_FALSE(Detector().isCallerIdentified());
}

TEST_F(ChannelBinding, ADestroyedLineTakesItsTimersWithIt) {
    config::CallerIdDTMFDetectorProfile settings;
    Detector().updateConfig(&settings);
    Feed("A15551234C");
    const size_t armed = TimerManager::ArmedTimers();
    // Destroys the lines, so Detector() and Feed() must not be used after this. The long advance
    // that follows gives a timer left behind the chance to fire on a deleted object.
    device.reset();
    EXPECT_EQ(TimerManager::ArmedTimers(), armed - 1);
    AdvanceTimers(20000);
}

}  // namespace

namespace {

void WriteConfig(const std::string& name, const std::string& content) {
    rozozi::test::KTestEnvironment::WriteFile(
        rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/" + name, content);
}

// The line profiles name the caller-ID profiles; callerid.yaml defines them.
void LoadLineProfiles(const std::string& trunkCallerId, const std::string& phonesCallerId) {
    WriteConfig("profiles.yaml",
                "ChannelGroupProfiles:\n- Trunk: {Type: FXO, CallerIdProfile: " + trunkCallerId +
                    "}\n  Phones: {Type: FXS, CallerIdProfile: " + phonesCallerId + "}\n");
    WriteConfig("system.yaml", "System: {}\n");
    WriteConfig(
        "devices.yaml",
        "Devices:\n- 7400:\n    Type: QFXS300\n    ChannelGroups:\n"
        "    - 0-0: {Type: FXO, Profile: Trunk}\n    - 1-1: {Type: FXS, Profile: Phones}\n");
    // One file holds four YAML documents, one for each kind of profile. "Bell" is defined both as
    // a generator and as a detector, so the same name serves either type of line.
    WriteConfig("callerid.yaml",
                "DTMFGenerator: []\n---\nFSKGenerator: [{Bell: {Format: MDMF}}]\n---\n"
                "DTMFDetector: [{Anatel: {MinimumSize: 6}}]\n---\nFSKDetector: [{Bell: {}}]\n");
    // The files must all be written before this point. Loading anew on each call is what lets a
    // test call this function twice with different names.
    config::KConfig<config::KChannelGroupProfiles>::instance(true);
    config::KConfig<config::SystemConfig>::instance(true);
    config::KConfig<config::DeviceConfigs>::instance(true);
    config::KConfigReloader::Reload(rozozi::kstring("callerid"));
}

TEST_F(ChannelBinding, EachLineBindsTheProfileItsLineProfileNames) {
    // The case differs from "Anatel" and "Bell" in the file on purpose: names are matched without
    // regard to case.
    LoadLineProfiles("anatel", "BELL");
    Fxo().ReloadConfCallerId();
    Fxs().ReloadConfCallerId();
    unsigned minimum = 0;
    Detector().WithProfile([&](CallerIdDetector& bound) {
        // The reference cast throws if a profile of another class is bound. The minimum starts at
        // 0, so the 6 from the file also proves that the callback ran.
        minimum = dynamic_cast<CallerIdDTMFDetector&>(bound).Settings().MinimumSize;
    });
    EXPECT_EQ(minimum, 6u);
    bool mdmf = false;
    Generator().WithProfile([&](CallerIdGenerator& bound) {
        mdmf = dynamic_cast<CallerIdFSKGenerator&>(bound).Settings().Format == MDMF;
    });
    EXPECT_TRUE(mdmf);

    // A reload that names no profile switches caller ID off.
    LoadLineProfiles("Bell", "off");
    Fxo().ReloadConfCallerId();
    Fxs().ReloadConfCallerId();
    EXPECT_FALSE(Generator().isEnabled());
    bool fsk = false;
    Detector().WithProfile(
        [&](CallerIdDetector& bound) { fsk = bound.instanceOf(CallerIdDetector::kFskCallerId); });
    EXPECT_TRUE(fsk);
}

TEST_F(ChannelBinding, AnUnreadableLineProfileKeepsTheBinding) {
    // The devices document has no entry for this device.
    serial = 7999;
    // Both names are valid, so the missing device entry is the reason the lookup fails. The
    // profile bound by hand below must then stay, unlike with an unknown name, which disables
    // caller ID.
    LoadLineProfiles("Bell", "Bell");
    config::CallerIdDTMFDetectorProfile settings;
    Detector().updateConfig(&settings);
    Fxo().ReloadConfCallerId();
    EXPECT_TRUE(Detector().isEnabled());
    EXPECT_GE(vx9test::LogCount("call_control",
                                "Caller id profile not bound: Can't find configuration for device "
                                "with serial number: 7999"),
              1u);
}

}  // namespace
