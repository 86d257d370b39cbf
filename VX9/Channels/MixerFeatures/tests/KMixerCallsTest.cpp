#include <gtest/gtest.h>

#include <algorithm>

#include "callprogress/KCallAnalyzer.h"
#include "callprogress/KCallProgress.h"
#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Channels/MixerFeatures/tests/KMixerFeaturesTestSupport.h"
#include "VX9/Config/KChannelGroupProfile.h"

using namespace vx9test;
using Lines = std::vector<std::string>;

namespace {

class KMixerCalls : public KMixerFeaturesFixture {
protected:
    std::string Text(const char* text) { return std::string(text) + '\0'; }
    // The tone events: code, tone and parameter text.
    KCallAnalyzer& Analyzer(uint32_t n) {
        return dynamic_cast<KCallAnalyzer&>(Channel(n).GetAnalyzer());
    }
    Lines Tones() {
        Lines tones;
        for (const KRecordedEvent& e : events.Taken())
            if (e.code >= kceToneBegin && e.code <= kceHmpToneEnd)
                tones.push_back(std::to_string(e.code) + "/" + std::to_string(e.addInfo) + "/" +
                                e.params.c_str());
        return tones;
    }
};

TEST_F(KMixerCalls, AutomaticFeaturesComeFromTheConfigurationAndFollowTheCall) {
    LoadSection<config::SystemConfig>("{EnableAudioEvents: true}");
    LoadSection<config::FeaturesConfig>(
        "{AutoDtmfSuppression: '4711.[1-1]', AutoAGC: '*.*', AutoCallAnalyzer: '4711.[1-1]',"
        " DropCollectCalls: {'*.*': {DropCallAnalyzer: true}}}");
    Device(5, ksigAnalogFXO);  // channel ranges apply to analog lines
    const KChannelGroupProfile profile;
    for (uint32_t n : {0u, 1u})
        Channel(n).SetChannelResources(profile);
    EXPECT_EQ(Channel(0).GetAutoEnableFeatures(), uint32_t(kcfAudioEvents | kcfAutoGainControl));
    const uint32_t automatic =
        kcfAudioEvents | kcfAutoGainControl | kcfDtmfSuppression | kcfCallAnswerInfo;
    KMixerChannel& channel = Channel(1);
    ASSERT_EQ(channel.GetAutoEnableFeatures(), automatic);
    EXPECT_TRUE(Analyzer(1).GetDropCollectCalls());
    Calls().clear();
    channel.StartUp();
    EXPECT_EQ(channel.GetEnabledFeatures(), automatic);
    // A call: on at connect, the automatic DTMF suppression off at release.
    channel.OnCallBegin(kcsIncoming);
    Calls().clear();
    channel.NotifyConnect("", 0, 0);
    EXPECT_EQ(Calls(), (Lines{"SetDetectionTones(1,11)", "ActivateDtmfSuppression(1,1)",
                              "ActivateAgc(1,Input,1)"}));
    Calls().clear();
    channel.NotifyRelease(0, 0);
    EXPECT_EQ(Calls(), (Lines{"ActivateDtmfSuppression(1,0)", "ActivateAgc(1,Input,0)"}));
    EXPECT_EQ(channel.GetEnabledFeatures() & kcfDtmfSuppression, 0u);
    EXPECT_EQ(channel.GetAudioStatus(), 0);
}

TEST_F(KMixerCalls, RecordingBoardsTakeNoAutomaticGainControl) {
    LoadSection<config::FeaturesConfig>("{AutoAGC: '*.*', AutoDtmfSuppression: '*.*'}");
    Device(3, ksigOpenR2, 30, 2);
    Channel(0).SetChannelResources(KChannelGroupProfile());
    EXPECT_EQ(Channel(0).GetAutoEnableFeatures(), uint32_t(kcfDtmfSuppression));
}

TEST_F(KMixerCalls, IncomingCallsOfAnE1LinkTakeItsPrefix) {
    const struct {
        KSignaling signaling;
        const char* prefix;
        const char* dest;
        const char* text;
    } cases[] = {
        {ksigISDNUser, "0", "1234", "dest_addr=\"01234\" orig_addr=\"55\" x=\"1\""},
        {ksigISDNUser, "", "1234", "dest_addr=\"1234\" orig_addr=\"55\" x=\"1\""},
        {ksigISDNUser, "0", "", "dest_addr=\"\" orig_addr=\"55\" x=\"1\""},
        {ksigSIP, "0", "1234", "dest_addr=\"1234\" orig_addr=\"55\" x=\"1\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        events.Clear();
        services.prefix = c.prefix;
        Device(2, c.signaling);
        Channel(1).NotifyNewCall(c.dest, "55", "x=\"1\"", 3, 4);
        const auto got = events.Await(1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].code, kceNewCall);
        EXPECT_EQ(got[0].params, Text(c.text));
        EXPECT_EQ(Channel(1).GetOriginAddress(), "55");
    }
}

TEST_F(KMixerCalls, ARecordingBoardGivesBothDirectionsTheAddresses) {
    Device(3, ksigOpenR2, 30, 2);
    Channel(5).NotifyNewCall("100", "200", "", 0, 0);
    Channel(36).NotifyNewCall("300", "400", "", 0, 0);
    EXPECT_EQ(Channel(35).GetDestinationAddress(), "100");
    EXPECT_EQ(Channel(35).GetOriginAddress(), "200");
    EXPECT_EQ(Channel(6).GetDestinationAddress(), "300");
}

TEST_F(KMixerCalls, TheAnalysesFollowTheCall) {
    Device(2, ksigE1LC);
    KMixerChannel& channel = Channel(0);
    channel.OnCallBegin(kcsIncoming);
    EXPECT_TRUE(Analyzer(0).IsEnabled());
    EXPECT_EQ(Analyzer(0).CallState(), kacsIncoming);
    channel.NotifyConnect("", 0, 0);
    EXPECT_EQ(Analyzer(0).CallState(), kacsIncomingConnected);
    channel.NotifyDisconnect("", 16, 0);
    // Not answer-analysed by configuration: the analyzer stops with the call.
    EXPECT_FALSE(Analyzer(0).IsEnabled());
    channel.NotifySeizeResult(true, 0);
    EXPECT_EQ(channel.GetCallProgress().dialStage, KCallProgress::WaitConnect);
    channel.NotifySeizeResult(false, 0);
    EXPECT_EQ(channel.GetCallProgress().dialStage, KCallProgress::Idle);
    // A SIP call is analysed only with media-server detection.
    Device(17, ksigSIP);
    Channel(0).OnCallBegin(kcsIncoming);
    EXPECT_FALSE(Analyzer(0).IsEnabled());
}

TEST_F(KMixerCalls, BoardToneReportsBecomeBeginAndEndRecords) {
    Device(2, ksigE1LC);
    KMixerChannel& channel = Channel(0);
    channel.EnableAudioEvents(true);
    const uint32_t start = 1000000;  // ticks after the channel's construction
    // Classes are the hundreds of the frequency code (test services).
    channel.HandleFrequencyDetection(100, start + 40);   // tone 1 begins
    channel.HandleFrequencyDetection(500, start + 290);  // tone 1 ends
    channel.HandleFrequencyDetection(600, start + 300);  // class 6: tone 2
    channel.HandleFrequencyDetection(700, start + 310);  // ignored
    events.Await(4);
    const Lines tones = Tones();
    ASSERT_EQ(tones.size(), 4u);
    EXPECT_EQ(tones[0].substr(0, 5), "93/0/");  // the end of the tone before
    EXPECT_EQ(tones[1], "92/1/freq0=\"100\"");
    EXPECT_EQ(tones[2], "93/1/duration=\"250\"");
    // Tone 1 leaves no end record of its own before the next tone.
    EXPECT_EQ(tones[3], "92/2/freq0=\"600\"");
    EXPECT_EQ(channel.GetAudioStatus(), 2);
    channel.HandleFrequencyDetection(900, start + 320);  // class 9: no tone
    EXPECT_EQ(Tones().size(), 4u);
    EXPECT_EQ(LogCount("call_control", "MixerTone=9 has no DetectionTone equivalent"), 1u);
}

TEST_F(KMixerCalls, MediaServerToneSixIsReportedAsReceivedOrAsToneFour) {
    for (const char* any : {"true", "false"}) {
        SCOPED_TRACE(any);
        LoadSection<config::SystemConfig>(
            (std::string("{ReportAnySingleFrequency: ") + any + "}").c_str());
        events.Clear();
        Device(17, ksigSIP);
        Channel(0).AddEnabledFeatures(kcfHmpDetection);
        KFreqDetectedData data{400, 0, 6, 0, true};
        Channel(0).HandleFrequencyDetection(data, true);
        events.Await(1);
        EXPECT_EQ(Tones(),
                  Lines{std::string(any) == "true" ? "94/6/freq0=\"400\"" : "94/4/freq0=\"0\""});
    }
}

TEST_F(KMixerCalls, WithoutToneEventsOnlyToneThreeIsReported) {
    Device(2, ksigE1LC);
    for (int32_t tone : {1, 2, 3, 4}) {
        KFreqDetectedData data{425, 0, tone, 0, true};
        Channel(0).HandleFrequencyDetection(data, false);
    }
    events.Await(1);
    EXPECT_EQ(Tones(), Lines{"92/3/freq0=\"425\""});
    EXPECT_EQ(Channel(0).GetAudioStatus(), 4);
}

TEST_F(KMixerCalls, PulseDigitsAreReportedAsCharacters) {
    Device(2, ksigE1LC);
    Channel(0).HandlePulseDetection(7);
    const auto got = events.Await(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, kcePulseDetected);
    EXPECT_EQ(got[0].addInfo, '7');
}

TEST_F(KMixerCalls, AReplacingChannelTakesTheHandlersAndFeaturesOfTheOldOne) {
    Device(2, ksigISDNUser);
    Channel(2).OnCallBegin(kcsIncoming);
    ASSERT_EQ(Channel(2).EnableDtmfSuppression(true), ksSuccess);
    ASSERT_EQ(Channel(2).EnableAGC(KFeatureLocation::Player, true), ksSuccess);
    Calls().clear();
    device->GetChannelList().GetGroup(0)->Replace(ksigISDNNetwork, 0);
    KMixerChannel& replaced = Channel(2);
    EXPECT_EQ(replaced.GetSignaling(), ksigISDNNetwork);
    EXPECT_TRUE(replaced.DspHandlers().IsComplete());
    EXPECT_EQ(replaced.GetEnabledFeatures(),
              uint32_t(kcfDtmfSuppression | kcfPlayerAutoGainControl));
    EXPECT_NE(std::find(Calls().begin(), Calls().end(), "ActivateDtmfSuppression(2,1)"),
              Calls().end());
}

}  // namespace
