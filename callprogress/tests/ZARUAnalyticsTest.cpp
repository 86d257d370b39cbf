/*
 * Exercises the answer analytics of a mixer channel: tones, ringback, answer and release go in,
 * and API events come out. The set-up writes one pattern file for outgoing and one for incoming
 * calls, makes a line, enables the analytics and clears the events. Tests begin a call, report
 * tones and notifications, and move time with Run or AdvanceTimers. They then compare the events,
 * written as a code, a slash and the parameters, and check whether the analytics is still active.
 */
#include <gtest/gtest.h>

#include "KAnalysisTestSupport.h"
#include "callprogress/ZARUAnalytics.h"

using namespace vx9test;
using Lines = std::vector<std::string>;

namespace {

const char* const kOutgoing =
    "Version: 1\n"
    "Patterns:\n"
    "  - {Name: Ringback, State: Ringing, Classification: Ringback Signal, Pattern: [\n"
    "     {Tone: Call Progress, Min: 900, Max: 1100}, {Tone: Silence, Min: 3800, Max: 4200},\n"
    "     {Tone: Call Progress, Min: 900, Max: 1100}]}\n";
// Collect has no Classification. Its tones are matched by frequency, 600 Hz and then 1000 Hz, with
// a short silence between.
const char* const kIncoming =
    "Patterns:\n"
    "  - {Name: Collect, State: Any, Pattern: [{Tone: 600, Min: 350, Max: 650},\n"
    "     {Tone: Silence, Min: 20, Max: 300}, {Tone: 1000, Min: 350, Max: 550}]}\n";

class ZARUAnalyticsTest : public KAnalysisFixture {
protected:
    void SetUp() override {
        KAnalysisFixture::SetUp();
        WritePatternFiles(kOutgoing, kIncoming);
        // A line without call control of its own: it refuses to disconnect.
        Device(2, ksigOpenCAS, 1);
        ASSERT_EQ(Line().EnableHMPAnalytics(true, 3), ksSuccess);
        // Drops whatever the set-up raised, so a test sees only its own events.
        events.Clear();
    }
    KMixerChannel& Line() { return Channel(0); }
    // The cast to a reference throws std::bad_cast if another analyser is in place, so this may be
    // called only while the analytics is enabled.
    ZARUAnalytics& Analytics() { return dynamic_cast<ZARUAnalytics&>(Line().GetAnalyzer()); }
    void Report(KDetectionTone kind, bool begin, uint32_t duration = 0, uint32_t frequency = 0) {
        // The member hides the support function of the same name, hence the qualified call.
        KFreqDetectedData report = vx9test::Report(kind, begin, duration, frequency);
        Line().HandleFrequencyDetection(report, true);
    }
    // A tone of the media server that lasts ms of virtual time.
    void Tone(KDetectionTone kind, uint32_t ms, uint32_t frequency = 0) {
        Report(kind, true, 0, frequency);
        // Run keeps the channel working while the tone sounds, so its checks can act before the
        // end is reported.
        Run(Line(), ms);
        Report(kind, false, ms, frequency);
    }
};

TEST_F(ZARUAnalyticsTest, AnAnswerRightAfterRingbackIsInterception) {
    Line().OnCallBegin(kcsOutgoing);
    Line().NotifyCallSuccess("", 0);
    AdvanceTimers(300);
    Line().NotifyConnect("", 0, 0);
    EXPECT_TRUE(EventsOf(45).empty());
    // The event comes 300 + 225 = 525 ms after the ringback. The time counts from the ringback and
    // not from the answer, as the next test shows.
    AdvanceTimers(225);
    EXPECT_EQ(Await(45), Lines{"2/"});
    EXPECT_TRUE(Analytics().IsActive());  // the recognisers start over
}

TEST_F(ZARUAnalyticsTest, ASecondRingbackTimerReplacesTheFirst) {
    Line().OnCallBegin(kcsOutgoing);
    Line().NotifyCallSuccess("", 0);
    AdvanceTimers(200);
    Line().NotifyCallSuccess("", 0);
    Line().NotifyConnect("", 0, 0);
    // Counted once the second ringback has set its timer. The same count after the first timer's
    // moment shows that the first was replaced and did not run out on its own.
    const size_t armed = TimerManager::ArmedTimers();
    AdvanceTimers(325);  // the first timer would have fired by now
    EXPECT_TRUE(EventsOf(45).empty());
    EXPECT_EQ(TimerManager::ArmedTimers(), armed);
    // 325 + 200 = 525 ms after the second ringback, the same delay as in the test before.
    AdvanceTimers(200);
    EXPECT_EQ(Await(45), Lines{"2/"});
}

TEST_F(ZARUAnalyticsTest, AnAnswerWithoutVoiceEndsInSilence) {
    Line().OnCallBegin(kcsOutgoing);
    Line().NotifyConnect("", 0, 0);
    // The limit for silence after the answer is bracketed: nothing by 3975 ms, the event by 4025
    // ms.
    AdvanceTimers(3975);
    EXPECT_TRUE(EventsOf(45).empty());
    AdvanceTimers(50);
    EXPECT_EQ(Await(45), Lines{"11/"});
    EXPECT_FALSE(Analytics().IsActive());
    EXPECT_EQ(Logged("hmp_analytics", "Silence timeout!"), 1u);
}

TEST_F(ZARUAnalyticsTest, VoiceThenSilenceIsAShortOrALongHumanAnswer) {
    const struct {
        uint32_t voice;
        const char* event;
        const char* line;
    } cases[] = {{600, "8/", "Reporting 'short human answer' because found 600ms of voice"},
                 {1500, "9/", "Reporting 'long human answer' because found 1500ms of voice"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.voice);
        events.Clear();
        Line().OnCallBegin(kcsOutgoing);
        Line().NotifyConnect("", 0, 0);
        Tone(ktoneVoice, c.voice);
        Report(ktoneSilence, true);
        // The verdict needs a little over 1000 ms of silence after the voice: none after 1000,
        // there after 1050. The length of the voice then chooses the event, 600 ms giving 8 and
        // 1500 ms giving 9.
        Run(Line(), 1000);
        EXPECT_TRUE(EventsOf(45).empty());
        Run(Line(), 50);
        EXPECT_EQ(Await(45), Lines{c.event});
        EXPECT_EQ(Logged("hmp_analytics", c.line), 1u);
        EXPECT_FALSE(Analytics().IsActive());
        // Both rounds use one line, so the call is released before the next one begins.
        Line().NotifyRelease(0, 0);
    }
}

TEST_F(ZARUAnalyticsTest, VoiceBeforeTheAnswerIsAnAnnouncement) {
    Line().OnCallBegin(kcsOutgoing);
    Tone(ktoneVoice, 700);
    // The 700 ms of voice are judged at the moment of the answer, with no timer to wait for.
    Line().NotifyConnect("", 0, 0);
    EXPECT_EQ(Await(45), Lines{"5/"});
    EXPECT_TRUE(Analytics().IsActive());
    // The outgoing file holds one pattern, so one recogniser stands ready again.
    EXPECT_EQ(Analytics().RecognizerCount(), 1u);
}

TEST_F(ZARUAnalyticsTest, ARecognizedPatternReportsItsNameAndClassification) {
    Line().OnCallBegin(kcsOutgoing);
    Tone(ktoneCallProgr, 1000, 425);
    Tone(ktoneSilence, 4000);
    Report(ktoneCallProgr, true, 0, 425);
    // 850 ms is below the minimum of 900; the next 50 ms reach it while the tone still sounds.
    Run(Line(), 850);
    EXPECT_TRUE(EventsOf(45).empty());
    Run(Line(), 50);
    // The parameters include their terminating zero, so it is appended by hand. The std::string is
    // needed for that, as adding a char to a literal would only move the pointer.
    EXPECT_EQ(Await(45), Lines{std::string("7/name=\"Ringback\"") + '\0'});
    // Before the answer the recognisers start over, also with the stop option.
    EXPECT_TRUE(Analytics().IsActive());
    EXPECT_EQ(Analytics().RecognizerCount(), 1u);
}

TEST_F(ZARUAnalyticsTest, ACollectCallIsReportedAndDroppedOutsideTheAnalyserLock) {
    Line().GetAnalyzerSlot().With([](IAnalyzer& a) { a.ActivateDropCollectCalls(true); });
    Line().OnCallBegin(kcsIncoming);
    Tone(ktoneAutoSingleFrequency, 500, 600);
    Tone(ktoneSilence, 100);
    Report(ktoneAutoSingleFrequency, true, 0, 1000);
    // The last tone needs 350 ms, so 400 are enough. A collect call is reported as event 40, and
    // no event 45 may accompany it.
    Run(Line(), 400);
    EXPECT_EQ(Await(40), Lines{"0/"});
    EXPECT_TRUE(EventsOf(45).empty());
    EXPECT_EQ(Logged("hmp_analytics", "Collect call! Pattern 'Collect' recognized."), 1u);
    // This line refuses to disconnect; the attempt is logged, not lost.
    EXPECT_EQ(Logged("call_control", "Disconnect exception: Function Disconnect not implemented"),
              1u);
    EXPECT_FALSE(Analytics().IsActive());
}

TEST_F(ZARUAnalyticsTest, TwoReportsOfOneToneAreOneToneForTheRecognizers) {
    Line().OnCallBegin(kcsOutgoing);
    // One report of 500 ms would miss the minimum of 900 ms for the first tone, and the pattern
    // would never be found.
    Tone(ktoneCallProgr, 500, 425);
    Tone(ktoneCallProgr, 500, 425);  // joined: 1000 ms
    Tone(ktoneSilence, 4000);
    Report(ktoneCallProgr, true, 0, 425);
    Run(Line(), 900);
    EXPECT_EQ(Await(45).size(), 1u);
}

TEST_F(ZARUAnalyticsTest, ATimerOfAReplacedAnalyserFindsNoAnalytics) {
    Line().OnCallBegin(kcsOutgoing);
    Line().NotifyConnect("", 0, 0);  // the silence timer runs
    EXPECT_EQ(Line().EnableHMPAnalytics(false, 0), ksSuccess);
    ASSERT_EQ(Line().EnableCallAnswerInfo(true), ksSuccess);
    // Runs past the silence limit of about 4000 ms. The timer was set for the analytics, but now a
    // different analyser is in its place, and the timer must leave it alone.
    AdvanceTimers(4100);
    EXPECT_TRUE(EventsOf(45).empty());
}

}  // namespace
