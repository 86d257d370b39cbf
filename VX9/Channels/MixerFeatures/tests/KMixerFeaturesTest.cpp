/*
 * Checks how a mixer channel switches its features, volume, beeps, analytics and double answer, by
 * comparing the return code, the channel's feature and detection masks, and the calls that reach
 * the recorders. A test first builds a board with Device, since Channel, Command and Calls all
 * work on that device, and then acts either on the channel directly or through a command handler
 * with a numeric code. DSP operations land in Calls, which belongs to the device and starts empty
 * with each new one. Requests to the board and the media server land in services, which lasts for
 * the whole test.
 */
#include <gtest/gtest.h>

#include "ROzozi/tests/KLogTestSupport.h"
#include "callprogress/KCallAnalyzer.h"
#include "callprogress/KCallProgress.h"
#include "callprogress/ZARUAnalytics.h"
#include "VX9/Channels/MixerFeatures/tests/KMixerFeaturesTestSupport.h"

using namespace vx9test;
using Lines = std::vector<std::string>;

namespace {

class KMixerFeatures : public KMixerFeaturesFixture {};

TEST_F(KMixerFeatures, EnableFeaturesCallsEachOperationAndSetsTheBitsOfTheMask) {
    Device(2, ksigE1LC);
    Channel(1).EnableFeatures(kcfDtmfSuppression | kcfAutoGainControl);
    EXPECT_EQ(Channel(1).GetEnabledFeatures(), uint32_t(kcfDtmfSuppression | kcfAutoGainControl));
    // Each operation ran, the ones not asked for with false; AGC has no
    // operation, and switching tone events off needs no handler.
    EXPECT_EQ(Calls(), (Lines{"ActivateDtmfSuppression(1,1)", "SetDetectionTones(1,9)",
                              "ActivateEchoCanceller(1,0)"}));
}

// A failed operation leaves its bit as it was, here clear, while the rows after or beside it still
// take effect. Of the three features asked for, only the high impedance events end up in the mask.
TEST_F(KMixerFeatures, ARowWhoseOperationFailsKeepsItsBit) {
    Device(2, ksigE1LC);
    KMixerChannel& channel = Channel(0);
    // Echo canceller on outside a call answers 7; pulse detection without a
    // handler answers 12.
    channel.DspHandlers().Set(KDspFeatures::PulseDetection, nullptr);
    channel.EnableFeatures(kcfEchoCanceller | kcfPulseDetection | kcfHighImpedanceEvents);
    EXPECT_EQ(channel.GetEnabledFeatures(), uint32_t(kcfHighImpedanceEvents));
    EXPECT_EQ(LogCount("call_control", "DSP Feature: 9"), 1u);
}

TEST_F(KMixerFeatures, EveryFeatureCommandStartsAndStopsItsFeature) {
    Device(2, ksigE1LC);
    device->SetSubModel(1);
    // One row per feature: its handler, the code that starts it, the code that stops it and the
    // bit that must follow.
    struct Case {
        KMixerFeaturesFixture::Handler handler;
        int32_t on, off;
        uint32_t bit;
    } cases[] = {
        {KMixerChannel::CmdDtmfSuppression, 48, 49, kcfDtmfSuppression},
        {KMixerChannel::CmdAudioEvents, 50, 51, kcfAudioEvents},
        {KMixerChannel::CmdCallProgress, 52, 53, kcfCallProgress},
        {KMixerChannel::CmdPulseDetection, 55, 56, kcfPulseDetection},
        {KMixerChannel::CmdEchoCanceller, 57, 58, kcfEchoCanceller},
        {KMixerChannel::CmdAutoGainControl, 59, 60, kcfAutoGainControl},
        {KMixerChannel::CmdCallAnswerInfo, 64, 65, kcfCallAnswerInfo},
        {KMixerChannel::CmdAutoGainControlPlayer, 118, 119, kcfPlayerAutoGainControl},
    };
    Channel(2).OnCallBegin(kcsIncoming);  // the echo canceller needs a call
    for (const Case& c : cases) {
        SCOPED_TRACE(c.on);
        // ASSERT ends the whole test at the first refused command, because the bit checks after it
        // would mean nothing. The trace names the row by its start code.
        ASSERT_EQ(Command(c.handler, 2, c.on), ksSuccess);
        EXPECT_EQ(Channel(2).GetEnabledFeatures() & c.bit, c.bit);
        ASSERT_EQ(Command(c.handler, 2, c.off), ksSuccess);
        EXPECT_EQ(Channel(2).GetEnabledFeatures() & c.bit, 0u);
    }
    // The checks in the loop look at one bit each; this one shows that no command left some other
    // feature's bit behind.
    EXPECT_EQ(Channel(2).GetEnabledFeatures(), 0u);
}

TEST_F(KMixerFeatures, EchoCancellerIsRefusedWhereTheBoardHasNone) {
    Device(0, ksigE1LC);
    // With a call in progress, a refusal below comes from the board and not from the missing call,
    // which would also stop the echo canceller.
    Channel(0).OnCallBegin(kcsOutgoing);
    EXPECT_EQ(Command(KMixerChannel::CmdEchoCanceller, 0, 57), ksNotAvailable);
    // On device type 0 both conditions count: the first try lacks the sub-model, the second has it
    // but no canceller, and the third has both.
    device->SetSubModel(1);
    device->echoCanceller = false;
    EXPECT_EQ(Command(KMixerChannel::CmdEchoCanceller, 0, 57), ksNotAvailable);
    device->echoCanceller = true;
    EXPECT_EQ(Command(KMixerChannel::CmdEchoCanceller, 0, 57), ksSuccess);
    // The list covers all three tries, so it also shows that the two refused ones never reached
    // the DSP.
    EXPECT_EQ(Calls(), Lines{"ActivateEchoCanceller(0,1)"});
}

// Step 0 is a gain of 256 and each step scales it by about the square root of two, with the
// fraction dropped: step 1 gives 362, step 3 gives 724, step 10 gives 8192. Steps -2 and -10
// expect 127 and 7, one below the exact 128 and 8, so rounding in the calculation would break this
// table. Steps beyond 10 either way answer 5 and send nothing.
TEST_F(KMixerFeatures, VolumeStepsSendTheirGain) {
    Device(2, ksigE1LC);
    const struct {
        int step;
        int result;
        const char* sent;
    } cases[] = {{-10, 0, "7"}, {-2, 0, "127"},  {-1, 0, "181"}, {0, 0, "256"},
                 {1, 0, "362"}, {10, 0, "8192"}, {11, 5, ""},    {-11, 5, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        Calls().clear();
        EXPECT_EQ(Channel(0).SetVolume(KFeatureLocation::Output, c.step), c.result);
        EXPECT_EQ(Calls(), c.result == 0 ? Lines{std::string("SetVolume(0,Output,") + c.sent + ")"}
                                         : Lines{});
    }
    // The refused steps 11 and -11 came last in the table, so 10 shows that a refusal keeps the
    // last accepted step.
    EXPECT_EQ(Channel(0).GetVolume(), 10);
    // Code 108 goes one step up, which from 10 would be 11 and is refused; code 109 goes one down,
    // to 9.
    EXPECT_EQ(Command(KMixerChannel::CmdVolumeStep, 0, 108), ksInvalidParams);
    EXPECT_EQ(Channel(0).GetVolume(), 10);
    EXPECT_EQ(Command(KMixerChannel::CmdVolumeStep, 0, 109), ksSuccess);
    EXPECT_EQ(Channel(0).GetVolume(), 9);
    // Muting sends 0, unmuting the gain of the step in force.
    Calls().clear();
    // The step was set through Output, yet unmuting Input sends 5792, the gain of step 9: both
    // sides use the same step.
    EXPECT_EQ(Channel(0).Mute(KFeatureLocation::Input, true), ksSuccess);
    EXPECT_EQ(Channel(0).Mute(KFeatureLocation::Input, false), ksSuccess);
    EXPECT_EQ(Calls(), (Lines{"SetVolume(0,Input,0)", "SetVolume(0,Input,5792)"}));
}

// The type is matched without regard to case and defaults to the output. A missing or non-numeric
// volume is refused, and "line" is accepted on device type 3 only, where it means the input; type
// 2 refuses it.
TEST_F(KMixerFeatures, SetVolumeReadsVolumeAndType) {
    const struct {
        uint32_t deviceType;
        const char* params;
        int result;
        const char* sent;
    } cases[] = {
        {2, "volume=\"3\" type=\"OUTPUT\"", 0, "SetVolume(0,Output,724)"},
        {2, "volume=\"-1\" type=\"input\"", 0, "SetVolume(0,Input,181)"},
        {2, "volume=\"2\"", 0, "SetVolume(0,Output,512)"},
        {2, "volume=\"3\" type=\"line\"", 5, nullptr},
        {2, "type=\"input\"", 5, nullptr},
        {2, "volume=\"x\"", 5, nullptr},
        {3, "volume=\"3\" type=\"line\"", 0, "SetVolume(0,Input,724)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        // A new device per row gives an empty call list and the row's own device type.
        Device(c.deviceType, ksigE1LC);
        EXPECT_EQ(Command(KMixerChannel::CmdSetVolume, 0, 160, c.params), c.result);
        EXPECT_EQ(Calls(), c.sent ? Lines{c.sent} : Lines{});
    }
}

// Audio events add 0x02 to the basic mask 9, which makes 11. Enabling twice sends 11 twice, as a
// repeat is not filtered out. Disabling brings the channel's own mask back to 9 but sends nothing,
// so the recorder still ends with 11.
TEST_F(KMixerFeatures, AudioEventsAreSwitchedOffWithoutTheHandler) {
    Device(2, ksigE1LC);
    KMixerChannel& channel = Channel(0);
    EXPECT_EQ(channel.EnableAudioEvents(true), ksSuccess);
    EXPECT_EQ(channel.EnableAudioEvents(true), ksSuccess);
    EXPECT_EQ(channel.GetDetectionMask(), 9u | 0x02);
    EXPECT_EQ(channel.EnableAudioEvents(false), ksSuccess);
    EXPECT_EQ(channel.GetDetectionMask(), 9u);
    EXPECT_EQ(channel.GetEnabledFeatures(), 0u);
    EXPECT_EQ(Calls(), (Lines{"SetDetectionTones(0,11)", "SetDetectionTones(0,11)"}));
}

// The refusal comes before any state changes: feature bit, detection mask and DSP are all
// untouched.
TEST_F(KMixerFeatures, PulseDetectionIsRefusedOnFxsLines) {
    Device(9, ksigAnalogFXS);
    EXPECT_EQ(Command(KMixerChannel::CmdPulseDetection, 0, 55), ksNotAvailable);
    EXPECT_EQ(Channel(0).GetEnabledFeatures(), 0u);
    EXPECT_EQ(Channel(0).GetDetectionMask(), 9u);
    EXPECT_EQ(Calls(), Lines{});
}

// Pulse detection adds 0x04 to 9, which makes 13. The internal stop takes it out of the detection
// mask and tells the DSP, but leaves the feature bit set, so the two masks may differ on purpose.
TEST_F(KMixerFeatures, PulseDetectionAndItsInternalStop) {
    Device(2, ksigE1LC);
    KMixerChannel& channel = Channel(0);
    EXPECT_EQ(channel.EnablePulseDetection(true), ksSuccess);
    EXPECT_EQ(channel.GetDetectionMask(), 9u | 0x04);
    channel.DisableInternalPulseDetection();
    EXPECT_EQ(channel.GetDetectionMask(), 9u);
    EXPECT_EQ(channel.GetEnabledFeatures(), uint32_t(kcfPulseDetection));
    EXPECT_EQ(Calls(), (Lines{"SetDetectionTones(0,13)", "SetDetectionTones(0,9)"}));
}

TEST_F(KMixerFeatures, ARecordingBoardSwitchesBothDirections) {
    // Two links of 30 channels: channel 5 of the first link has its counterpart at 5 + 30 = 35.
    // DTMF suppression asked for on 5 reaches both, while the audio events asked for on 35 produce
    // a single call, to 35.
    Device(3, ksigOpenR2, 30, 2);
    EXPECT_EQ(Channel(5).EnableDtmfSuppression(true), ksSuccess);
    EXPECT_EQ(Channel(35).GetEnabledFeatures(), uint32_t(kcfDtmfSuppression));
    EXPECT_EQ(Channel(35).EnableAudioEvents(true), ksSuccess);
    EXPECT_EQ(Calls(), (Lines{"ActivateDtmfSuppression(5,1)", "ActivateDtmfSuppression(35,1)",
                              "SetDetectionTones(35,11)"}));
}

TEST_F(KMixerFeatures, AnalyticsTakeThePlaceOfTheAnswerAnalysis) {
    WritePatternFiles("Version: 1\n", "{}\n");
    Device(2, ksigE1LC);
    KMixerChannel& channel = Channel(1);
    // Stopping analytics that are not running is an invalid state, and it sends no request, as the
    // list at the end shows.
    EXPECT_EQ(Command(KMixerChannel::CmdHMPAnalytics, 1, 79), ksInvalidState);
    EXPECT_EQ(channel.EnableCallAnswerInfo(true), ksSuccess);
    EXPECT_EQ(Command(KMixerChannel::CmdHMPAnalytics, 1, 78, "locale=\"5\""), ksSuccess);
    // The cast tells which analyzer the channel holds: starting the analytics replaces the object
    // itself, not just a flag.
    auto* analytics = dynamic_cast<ZARUAnalytics*>(&channel.GetAnalyzer());
    ASSERT_NE(analytics, nullptr);
    EXPECT_EQ(analytics->locale, 5);
    EXPECT_TRUE(analytics->IsEnabled());
    EXPECT_TRUE(channel.IsAnalyticsDetection());
    EXPECT_EQ(channel.GetEnabledFeatures(),
              uint32_t(kcfHmpAnalytics | kcfHmpDetection));  // answer analysis off
    EXPECT_EQ(channel.EnableCallAnswerInfo(true), ksInvalidState);
    EXPECT_EQ(
        LogCount("call_control", "Failed to enable call answer info, hmp analytics is enabled"),
        1u);
    EXPECT_EQ(Command(KMixerChannel::CmdHMPAnalytics, 1, 79), ksSuccess);
    EXPECT_EQ(channel.GetEnabledFeatures(), 0u);
    // Off again, the answer analysis comes back.
    EXPECT_EQ(channel.EnableCallAnswerInfo(true), ksSuccess);
    EXPECT_NE(dynamic_cast<KCallAnalyzer*>(&channel.GetAnalyzer()), nullptr);
    // Only the accepted start and stop reach the media server; the start carries the locale from
    // the command, the stop carries -1.
    EXPECT_EQ(services.requests, (Lines{"DetectionTones(1,1,5)", "DetectionTones(1,0,-1)"}));
}

TEST_F(KMixerFeatures, AnalyticsTakeTheConfiguredLocaleAndKeepNothingOnAFailedRequest) {
    LoadSection<config::SystemConfig>("{DetectionLocale: 'es-CL'}");
    WritePatternFiles("Version: 1\n", "{}\n");
    Device(2, ksigE1LC);
    services.detectionResult = ksServerCommFail;
    // Without parameters the command falls back on the configured locale. The server's error is
    // passed on to the caller, and the channel keeps neither the feature bits nor the detection
    // state.
    EXPECT_EQ(Command(KMixerChannel::CmdHMPAnalytics, 0, 78), ksServerCommFail);
    EXPECT_EQ(Channel(0).GetEnabledFeatures(), 0u);
    EXPECT_FALSE(Channel(0).IsAnalyticsDetection());
    const auto values = config::KConfig<config::SystemConfig>::instance()->Get();
    EXPECT_EQ(services.requests,
              Lines{"DetectionTones(0,1," + std::to_string(values->DetectionLocale) + ")"});
    // Guards the comparison above, which with a locale of 0 could not tell a configured value from
    // an unset one.
    EXPECT_NE(values->DetectionLocale, 0);
}

TEST_F(KMixerFeatures, AnalyticsThatCannotLoadTheirPatternsLeaveTheAnswerAnalysis) {
    WritePatternFiles("Version: 1\nPatterns: [{Name: A, State: Any}]\n", "{}\n");
    Device(2, ksigE1LC);
    // A pattern without a tone fails the load, so the old analyzer stays and the media server is
    // never asked.
    EXPECT_EQ(Channel(0).EnableHMPAnalytics(true, 0), ksFail);
    EXPECT_NE(dynamic_cast<KCallAnalyzer*>(&Channel(0).GetAnalyzer()), nullptr);
    EXPECT_EQ(LogCount("call_control", "Invalid pattern \"A\" has no tone."), 1u);
    EXPECT_TRUE(services.requests.empty());
    // An incompatible file lets the analytics in but refuses to enable them.
    WritePatternFiles("Version: 2\n", "{}\n");
    EXPECT_EQ(Channel(0).EnableHMPAnalytics(true, 0), ksNotAvailable);
    EXPECT_EQ(LogCount("hmp_analytics", "Could not enable, pattern configuration file and current "
                                        "Analytics are incompatible"),
              1u);
    // The cast to a reference throws if the analytics are not in place, so this line checks both
    // that they were installed and that they stayed disabled.
    EXPECT_FALSE(dynamic_cast<ZARUAnalytics&>(Channel(0).GetAnalyzer()).IsEnabled());
}

TEST_F(KMixerFeatures, CallFeaturesOfSipChannelsNeedMediaServerDetection) {
    Device(17, ksigSIP);
    EXPECT_EQ(Channel(0).EnableCallProgress(true), ksInvalidState);
    EXPECT_EQ(
        LogCount("call_control", "Failed to enable call progress, tone detection must be enabled"),
        1u);
    // Sets the detection bit directly, without a request to the media server, to meet the one
    // condition that the refusal above named.
    Channel(0).AddEnabledFeatures(kcfHmpDetection);
    EXPECT_EQ(Channel(0).EnableCallProgress(true), ksSuccess);
    EXPECT_NE(Channel(0).GetEnabledFeatures() & kcfCallProgress, 0u);
    EXPECT_EQ(Calls(), Lines{"SetDetectionTones(0,11)"});
}

// Channel 0 takes the general entry, and channel 1 of device 4711 the narrower one, so their tones
// differ: 8 and 9.
TEST_F(KMixerFeatures, BeepsTakeTheGenerationEntry) {
    LoadSection<config::DSPConfig>(
        "{Generation: {'*.*': {BeepFrequency: 425, BeepDuration: 300}, "
        "'4711.[1-1]': {BeepFrequency: 1100}}}");
    Device(5, ksigAnalogFXO);
    EXPECT_EQ(Command(KMixerChannel::CmdSendBeep, 0, 123), ksSuccess);
    EXPECT_EQ(Command(KMixerChannel::CmdSendBeep, 1, 123), ksSuccess);
    EXPECT_EQ(Calls()[0], "Beep(0,8,300)");
    // Only the text up to the tone is compared, because the entry for channel 1 names no duration.
    EXPECT_EQ(Calls()[1].substr(0, 9), "Beep(1,9,");
}

TEST_F(KMixerFeatures, TheConferenceBoardBeepsThroughTheChannelsMixer) {
    Device(2, ksigE1LC);
    device->mixer = true;
    EXPECT_EQ(Command(KMixerChannel::CmdSendBeep, 3, 124), ksSuccess);
    // The recorder turns the mixer pointer back into its table index, so the 3 proves that the
    // channel's own mixer was used. The DSP gets no beep.
    EXPECT_EQ(services.requests, Lines{"MixerBeep(3,124)"});
    EXPECT_EQ(Calls(), Lines{});
}

TEST_F(KMixerFeatures, MixerOnlyOnMixerDevices) {
    Device(2, ksigE1LC);
    // Caught by hand because the message matters too: it must name the device and the channel.
    try {
        Channel(1).GetMixer();
        ADD_FAILURE() << "no mixer expected";
    } catch (const KBaseException& e) {
        EXPECT_STREQ(e.what(), "Mixer required but not available (dev=4711 ch=1)");
    }
}

TEST_F(KMixerFeatures, DoubleAnswerOnlyWhereTheSignallingAllowsIt) {
    Device(2, ksigR2Digital);
    EXPECT_EQ(Command(KMixerChannel::CmdDoubleAnswer, 0, 12), ksSuccess);
    EXPECT_EQ(services.doubleAnswers, 1);
    Device(2, ksigISDNUser);
    EXPECT_EQ(Command(KMixerChannel::CmdDoubleAnswer, 0, 12), ksNotAvailable);
    EXPECT_EQ(LogCount("isdn_vx9", "Double answer not allowed on ISDN User signaling "), 1u);
    // The counter belongs to services and survives the change of device, so a count still at 1
    // means the refused command started nothing.
    EXPECT_EQ(services.doubleAnswers, 1);
}

TEST_F(KMixerFeatures, StartingACadenceNeedsItsParameters) {
    Device(2, ksigE1LC);
    // A start without a command to read from is answered with an error code.
    EXPECT_EQ(Channel(0).Cadence(true, nullptr), ksInvalidParams);
}

}  // namespace
