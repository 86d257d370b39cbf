/*
 * Feeds simulated tone reports to an analog FXO channel on a virtual clock and checks the
 * call-progress events that come out. The fixture makes a device and a probe channel, enables the
 * feature and begins an outgoing call. Tests then set dialStage by hand, send tones through
 * HandleFrequencyDetection, or let time pass with Run so that the periodic checks act. Results are
 * read from the probe's recorded lines, from dialStage, from the statistics and from the log.
 */
#include <gtest/gtest.h>

#include "KAnalysisTestSupport.h"
#include "VX9/Channels/KBasicChannel.h"
#include "VX9/Channels/KChannelList.h"
#include "callprogress/KCallProgress.h"

using namespace vx9test;
using Lines = std::vector<std::string>;

namespace {

// A line channel whose signalling records the call-progress events.
class KProbeChannel : public KBasicChannel<KMixerChannel> {
public:
    explicit KProbeChannel(KChannelGroup* group) : KBasicChannel(group, ksigAnalogFXO, "FXO") {}
    void OnCallProgress(uint32_t code, int32_t info) override {
        // Code and info are joined as text, so "10,3" is code 10 with info 3. Tests compare the
        // whole vector, which also catches a repeated or unexpected event.
        progress.push_back(std::to_string(code) + "," + std::to_string(info));
    }
    Lines progress;
};

class KCallProgressTest : public KAnalysisFixture {
protected:
    void SetUp() override {
        KAnalysisFixture::SetUp();
        Device(5, ksigAnalogFXO, 1);
        probe = std::make_unique<KProbeChannel>(device->GetChannelList().GetGroup(0));
        probe->Initialize(device.get(), 0);
        // The tones count for nothing without this feature; NothingWithoutTheFeature sends similar
        // ones to a channel that lacks it.
        probe->AddEnabledFeatures(kcfCallProgress);
        probe->OnCallBegin(kcsOutgoing);
    }
    KCallProgress& Progress() { return probe->GetCallProgress(); }
    // A segment that begins and, after ms of virtual time, ends.
    void Segment(KDetectionTone kind, uint32_t ms) {
        // The end report carries the same ms by which the clock moved, so both ways of measuring
        // the tone agree. Only the clock moves here; a test that needs the periodic check calls
        // Run.
        KFreqDetectedData begin = Report(kind, true);
        probe->HandleFrequencyDetection(begin, false);
        ChannelClock().Advance(ms);
        KFreqDetectedData end = Report(kind, false, ms);
        probe->HandleFrequencyDetection(end, false);
    }
    // Two rounds of 250 ms tone and 250 ms silence, 1000 ms in all, which the default cadences
    // know as the one with letter B.
    void Busy() {
        for (int round = 0; round < 2; ++round) {
            Segment(ktoneCallProgr, 250);
            Segment(ktoneSilence, 250);
        }
    }
    // Leaves the tone open, for tests in which it must be judged while it still sounds.
    void Begin(KDetectionTone kind) {
        KFreqDetectedData begin = Report(kind, true);
        probe->HandleFrequencyDetection(begin, false);
    }

    std::unique_ptr<KProbeChannel> probe;
};

TEST_F(KCallProgressTest, ABusyCadenceFailsTheSeizureThenTheCallOnce) {
    // The stage decides what the same cadence means: here it yields "10,3" and moves on to
    // kdsWaitConnect, where the next one yields "6,66". The 66 is the character code of the letter
    // 'B'.
    Progress().dialStage = kdsWaitDialTone;
    Busy();
    EXPECT_EQ(probe->progress, Lines{"10,3"});
    EXPECT_EQ(Progress().dialStage, kdsWaitConnect);
    Busy();
    Busy();  // the same event again reaches the channel once
    EXPECT_EQ(probe->progress, (Lines{"10,3", "6,66"}));
    EXPECT_EQ(probe->GetStatistic(15), 2u);
    EXPECT_EQ(probe->GetStatistic(7), 2u);
    EXPECT_EQ(Logged("call_control", "Seizure returning fail. DialTone cad B detected"), 1u);
    EXPECT_EQ(Logged("call_control", "Omitting repeated event - Ev: 06 Cad: 'B'"), 1u);
    // The cadence event is an API event only when the system asks for it.
    EXPECT_TRUE(EventsOf(35).empty());
    LoadSection<config::SystemConfig>("{EnableCadenceEvents: true}");
    Busy();
    EXPECT_EQ(Await(35), Lines{"66/"});
}

TEST_F(KCallProgressTest, AutomaticSeizureIgnoresSeizeCadences) {
    LoadSection<config::CallProgressConfig>(
        "{Version: 3, TimeForAutomaticSeizeSuccess: 2000, Cadences: ["
        "{A: {Name: Dial, Type: 0, Cadence: [1000, 4000]}}]}");
    // The set-up began its call before this section was loaded, so the call is begun anew under
    // it.
    probe->OnCallBegin(kcsOutgoing);
    Progress().dialStage = kdsWaitDialTone;
    // The two segments fit the Dial cadence exactly and take 5000 ms, well past the 2000 ms of the
    // automatic seizure. Still nothing is reported until Run lets the periodic check act.
    Segment(ktoneCallProgr, 1000);
    Segment(ktoneSilence, 4000);
    EXPECT_EQ(Logged("call_control", "Ignoring seize cadences (TempoParaOcupacaoSemTom > 0)"), 1u);
    EXPECT_TRUE(probe->progress.empty());
    // The periodic check after the automatic time seizes.
    Run(*probe, 650);
    EXPECT_EQ(probe->progress, Lines{"9,0"});
    EXPECT_EQ(Progress().dialStage, kdsWaitConnect);
}

TEST_F(KCallProgressTest, VoiceAfterDialingAnswersOnce) {
    Progress().dialStage = kdsWaitConnect;
    probe->OnDtmfSent();
    Begin(ktoneVoice);
    // The answer time is bracketed: 150 ms of voice is too little, 200 ms is enough, and the voice
    // need not have ended.
    Run(*probe, 150);
    EXPECT_TRUE(probe->progress.empty());
    Run(*probe, 50);
    EXPECT_EQ(probe->progress, Lines{"3,0"});
    EXPECT_EQ(Progress().dialStage, kdsConnected);
    ChannelClock().Advance(100);
    // 150 + 50 + 100 = 300 ms since the voice began. Neither this end nor the further 500 ms of
    // voice may report a second answer.
    KFreqDetectedData end = Report(ktoneVoice, false, 300);
    probe->HandleFrequencyDetection(end, false);
    Segment(ktoneVoice, 500);
    Run(*probe, 1000);
    EXPECT_EQ(probe->progress, Lines{"3,0"});
}

TEST_F(KCallProgressTest, NoAnswerLongAfterDialing) {
    Progress().dialStage = kdsWaitConnect;
    probe->OnDtmfSent();
    // Nothing may come in the first 90000 ms; the event and the return to kdsIdle fall in the next
    // 600 ms.
    Run(*probe, 90000);
    EXPECT_TRUE(probe->progress.empty());
    Run(*probe, 600);
    EXPECT_EQ(probe->progress, Lines{"7,0"});
    EXPECT_EQ(Progress().dialStage, kdsIdle);
}

TEST_F(KCallProgressTest, ReportsAreIgnoredRightAfterAFlash) {
    Progress().dialStage = kdsConnected;
    Progress().OnFlash();
    ChannelClock().Advance(1000);
    // The tone ends 1000 + 250 = 1250 ms after the flash, inside the 3000 ms pause. The later Run
    // of 2000 ms brings the total to 3250 ms and so ends the pause.
    Segment(ktoneCallProgr, 250);
    EXPECT_EQ(Logged("call_control", "0x01 tone ignored"), 1u);
    EXPECT_EQ(Progress().dialStage, kdsConnected);
    Run(*probe, 2000);
    EXPECT_EQ(Progress().dialStage, kdsWaitDialTone);
    EXPECT_EQ(Logged("call_control", "Starting call progress 3000ms after FLASH"), 1u);
}

TEST_F(KCallProgressTest, AContinuousToneInTheConnectedStageFailsTheCall) {
    Progress().dialStage = kdsConnected;
    Segment(ktoneSilence, 300);
    Begin(ktoneCallProgr);
    // The longest tone of the cadences is 1000 ms: a tone of 2000 ms is continuous.
    Run(*probe, 2600);
    // The info is 0 and not a letter, because the length of the tone decides and no cadence was
    // matched.
    EXPECT_EQ(probe->progress, Lines{"6,0"});
    EXPECT_EQ(probe->GetStatistic(15), 1u);
}

TEST_F(KCallProgressTest, NothingWithoutTheFeature) {
    Device(5, ksigAnalogFXO, 1);
    // Set up like the fixture's probe except that AddEnabledFeatures is left out.
    KProbeChannel off(device->GetChannelList().GetGroup(0));
    off.Initialize(device.get(), 0);
    off.OnCallBegin(kcsOutgoing);
    off.GetCallProgress().dialStage = kdsWaitDialTone;
    for (int round = 0; round < 2; ++round)
        for (KDetectionTone kind : {ktoneCallProgr, ktoneSilence}) {
            KFreqDetectedData begin = Report(kind, true), end = Report(kind, false, 250);
            off.HandleFrequencyDetection(begin, false);
            off.HandleFrequencyDetection(end, false);
        }
    Run(off, 10000);
    EXPECT_TRUE(off.progress.empty());
    EXPECT_EQ(off.GetCallProgress().dialStage, kdsWaitDialTone);
}

}  // namespace
