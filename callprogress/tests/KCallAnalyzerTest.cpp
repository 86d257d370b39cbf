/*
 * Plays whole calls to the analyser in a line's slot, in virtual time, and checks the answer it
 * reports. A test begins a call, sends tone begins and ends through the channel's frequency
 * handler, lets ticks pass between them, and then reads the reported flag, the trace and the
 * recorded events. Trace counts run from the start of the test across its rounds, whereas most
 * loops clear the events for each round. Rounds end with a release, because an analyser that has
 * reported stays mute in the next call until its analysis has stopped.
 */
#include <gtest/gtest.h>

#include "KAnalysisTestSupport.h"
#include "callprogress/Config/CallAnalyzerConfig.h"
#include "callprogress/KAnalyzerStates.h"
#include "callprogress/KCallAnalyzer.h"

using namespace vx9test;
using Lines = std::vector<std::string>;

namespace {

// Events are compared as "addInfo/params". For the answer event the tests expect 0 for a person, 1
// for a machine, 2 for a cell phone message box, 3 for undetermined, 4 for a carrier message and 5
// for a fax.
constexpr int kAnswerInfo = 39;
constexpr int kCollectCall = 40;

class KCallAnalyzerTest : public KAnalysisFixture {
protected:
    void SetUp() override {
        KAnalysisFixture::SetUp();
        // The base fixture sets no start for this log. Without one, the map would yield 0 and
        // Traced would also count the lines of earlier tests in the process.
        logStart["analyzer"] = rozozi::test::LogLines("analyzer").size();
        logStart["call_control"] = rozozi::test::LogLines("call_control").size();
        Settings("{}");
        // A line without call control of its own: it refuses to disconnect.
        Device(2, ksigOpenCAS, 1);
        // Whatever the set-up itself caused must not count as an event of the test.
        events.Clear();
    }
    void Settings(const char* yaml) { LoadSection<config::CallAnalyzerConfig>(yaml); }
    KMixerChannel& Line() { return Channel(0); }
    // The cast to a reference throws if the slot holds another kind of analyser, so the test fails
    // there instead of using a wrong object.
    KCallAnalyzer& Analyzer() { return dynamic_cast<KCallAnalyzer&>(Line().GetAnalyzer()); }
    void Enable() {
        Line().GetAnalyzerSlot().With([](IAnalyzer& a) { a.SetEnable(true); });
    }
    // An outgoing call whose analysis is on, answered when `connect`.
    void Outgoing(bool connect = true) {
        Enable();
        Line().OnCallBegin(kcsOutgoing);
        if (connect)
            Line().NotifyConnect("", 0, 0);
    }
    // A begin carries duration 0; the length of a segment arrives with its end.
    void Report(KDetectionTone kind, bool begin, uint32_t duration = 0, uint32_t frequency = 0) {
        KFreqDetectedData report = vx9test::Report(kind, begin, duration, frequency);
        Line().HandleFrequencyDetection(report, false);
    }
    void Begin(KDetectionTone kind, uint32_t frequency = 0) { Report(kind, true, 0, frequency); }
    // A segment of ms of virtual time, ticked every 50 ms, and its end.
    void Tone(KDetectionTone kind, uint32_t ms, uint32_t frequency = 0) {
        Begin(kind, frequency);
        // Run moves in whole ticks, so the clock may pass the reported length: 239 ms takes five
        // steps, 250 ms, while the end report still says 239.
        Run(Line(), ms);
        Report(kind, false, ms, frequency);
    }
    // A segment shorter than a tick: the clock moves without a tick.
    void Short(KDetectionTone kind, uint32_t ms, uint32_t frequency = 0) {
        Begin(kind, frequency);
        // Clock and reported length agree to the millisecond here, and no rule that depends on a
        // tick can act during the segment.
        ChannelClock().Advance(ms);
        Report(kind, false, ms, frequency);
    }
    size_t Traced(const std::string& text) { return Logged("analyzer", text); }
    Lines Answers() { return Await(kAnswerInfo); }
    bool Reported() { return Analyzer().IsReported(); }
};

// ---- Voice and silence of a connected call ---------------------------------------

TEST_F(KCallAnalyzerTest, VoiceThenSilenceIsAPersonOrAMachineByTheVoiceLength) {
    // The voice lengths lie on either side of the default 1400 ms that a machine needs: 800 ms
    // waits for a long silence, 1600 ms is decided as soon as the silence begins.
    const struct {
        uint32_t voice;
        uint32_t silenceBeforeReport;  // ms of the closing silence before the report
        const char* answer;
    } cases[] = {{800, 1000, "0/"}, {1600, 0, "1/"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.voice);
        events.Clear();
        Outgoing();
        Tone(ktoneSilence, 300);
        Tone(ktoneVoice, c.voice);
        if (c.silenceBeforeReport != 0) {
            Begin(ktoneSilence);
            // Stops one tick early: at 950 ms of silence the call is still open, and the next
            // tick, at exactly 1000 ms, decides it.
            Run(Line(), c.silenceBeforeReport - 50);
            EXPECT_FALSE(Reported());
            Run(Line(), 50);
        } else {
            // The end of the voice decides nothing yet; the begin of the next segment does,
            // without a tick.
            EXPECT_FALSE(Reported());
            Begin(ktoneSilence);
        }
        EXPECT_TRUE(Reported());
        EXPECT_EQ(Answers(), Lines{c.answer});
        Line().NotifyRelease(0, 0);
    }
    EXPECT_EQ(Traced("Sending human because there's silence for over 1000ms"), 1u);
    EXPECT_EQ(Traced("Sending answering because answersil!=0 and 0xEE time was 1600ms"), 1u);
}

// Beginning a new call does not clear the reported flag. In the round without a release, the
// second call reaches the same verdict, but its event is suppressed and traced as prevented.
TEST_F(KCallAnalyzerTest, TheNextCallReportsAgainOnlyAfterTheAnalysisStopped) {
    for (bool release : {true, false}) {
        SCOPED_TRACE(release);
        events.Clear();
        Outgoing();
        Tone(ktoneVoice, 1600);
        Begin(ktoneSilence);
        EXPECT_EQ(Answers(), Lines{"1/"});
        if (release)
            Line().NotifyRelease(0, 0);
        const size_t prevented = Traced("Prevented event Answering machine, because we're done!");
        Outgoing();  // the next call
        Tone(ktoneVoice, 1600);
        Begin(ktoneSilence);
        EXPECT_EQ(Traced("Prevented event Answering machine, because we're done!"),
                  prevented + (release ? 0 : 1));
        // The device queue hands events over on its own thread: the second
        // call's answer must be in before the next round clears the events.
        if (release) {
            EXPECT_EQ(AwaitCount(kAnswerInfo, 2).size(), 2u);
        }
        Line().NotifyRelease(0, 0);
    }
    // Two calls of the first round reported, one of the second.
    EXPECT_EQ(Traced("Event: Answering machine"), 3u);
}

// ---- Carrier messages --------------------------------------------------------

TEST_F(KCallAnalyzerTest, AnAnswerRightAfterTheRingbackIsACarrierMessage) {
    // The limit is strict: 300 ms between call success and connect is below 500 and gives a
    // carrier message, while exactly 500 ms does not.
    for (uint32_t ringback : {300u, 500u}) {
        SCOPED_TRACE(ringback);
        Outgoing(false);
        Line().NotifyCallSuccess("", 0);
        Run(Line(), ringback);
        Line().NotifyConnect("", 0, 0);
        EXPECT_EQ(Reported(), ringback < 500);
        Line().NotifyRelease(0, 0);
    }
    // The events are not cleared between the rounds, so this one entry stands for both: the 500 ms
    // round added none.
    EXPECT_EQ(Answers(), Lines{"4/"});
    EXPECT_EQ(Traced("Sending carrier message because ringbacktime (300) < minringbacktime(500)"),
              1u);
    EXPECT_EQ(Traced("Event: Carrier message"), 1u);
}

TEST_F(KCallAnalyzerTest, VoiceBeforeTheConnectIsHeldUntilTheConnect) {
    // Both lengths take 250 ms of clock time in Run, so the reported duration alone makes the
    // difference at the 240 ms limit.
    for (uint32_t voice : {239u, 240u}) {
        SCOPED_TRACE(voice);
        events.Clear();
        Settings("{AnalysisTimeOutOutgoing: 2000}");
        Outgoing(false);
        Tone(ktoneVoice, voice);
        Begin(ktoneSilence);
        EXPECT_FALSE(Reported());
        Line().NotifyConnect("", 0, 0);
        EXPECT_EQ(Reported(), voice >= 240);
        // With 239 ms nothing was held, and the timeout reports undetermined. With 240 ms the
        // carrier message has gone out at the connect, so the timeout's verdict is prevented.
        Run(Line(), 2000);  // the timeout decides, once
        EXPECT_TRUE(Reported());
        EXPECT_EQ(Answers(), Lines{voice >= 240 ? "4/" : "3/"});
        Line().NotifyRelease(0, 0);
    }
    EXPECT_EQ(Traced("SavedEvent(Carrier message)"), 1u);
    EXPECT_EQ(Traced("Event: Carrier message was waiting connect."), 1u);
    EXPECT_EQ(Traced("Prevented event Undetermined, because we're done!"), 1u);
}

// ---- 600 Hz and 1000 Hz before the connect -------------------------------------

TEST_F(KCallAnalyzerTest, AnIncomingCollectCallIsReportedAndDroppedWhenAsked) {
    for (bool drop : {false, true}) {
        SCOPED_TRACE(drop);
        events.Clear();
        Line().OnCallBegin(kcsIncoming);  // incoming calls are analysed on their own
        Line().GetAnalyzerSlot().With([&](IAnalyzer& a) { a.ActivateDropCollectCalls(drop); });
        Tone(ktoneInterception, 500, 600);
        Tone(ktoneSilence, 200);
        Tone(ktoneInterception, 450, 1000);
        EXPECT_TRUE(EventsOf(kCollectCall).empty());
        // The 1000 Hz tone is judged when the next segment begins, as its length is known by then.
        Begin(ktoneSilence);
        EXPECT_EQ(Await(kCollectCall), Lines{"0/"});
        Line().NotifyRelease(0, 0);
    }
    EXPECT_EQ(Traced("Sending 1000 collect because 0xFB time was 450ms (collect)"), 2u);
    // This line refuses to disconnect: the one attempt is logged.
    EXPECT_EQ(Logged("call_control", "Disconnect exception: Function Disconnect not implemented"),
              1u);
    EXPECT_TRUE(EventsOf(kAnswerInfo).empty());
}

// The begin of the second 600 Hz tone is enough, whatever its length. Unlike the carrier message
// held for the connect, this answer goes out while the call is still unconnected.
TEST_F(KCallAnalyzerTest, ASecond600HzToneBeforeTheConnectIsACellPhoneMessageBox) {
    Outgoing(false);
    Tone(ktoneInterception, 500, 600);
    Tone(ktoneSilence, 300);
    EXPECT_FALSE(Reported());
    Begin(ktoneInterception, 600);
    EXPECT_TRUE(Reported());
    EXPECT_EQ(Answers(), Lines{"2/"});
}

TEST_F(KCallAnalyzerTest, AShort600HzGlitchGoesBackToTheStateThatHeardIt) {
    Outgoing(false);
    Short(ktoneInterception, 100, 600);
    // The end report leaves the 600 Hz state in place; the begin of the next tone sends the
    // analyser back to idle.
    ASSERT_EQ(Analyzer().Current()->Kind(), kas600HzGeneric);
    Begin(ktoneCallProgr, 425);
    EXPECT_EQ(Analyzer().Current()->Kind(), kasIdle);
    EXPECT_EQ(Analyzer().CallState(), kacsOutgoing);
}

// ---- Network error tones, fax and the timeout ----------------------------------

TEST_F(KCallAnalyzerTest, NetworkErrorTonesInSuccessionAreAMachine) {
    // The tones are 940, 1400 and 1800 Hz. A first gap of 100 ms still keeps the succession and
    // 101 ms breaks it; in the last case a 50 ms gap before the third tone is enough to prevent
    // the report.
    const struct {
        uint32_t firstGap;
        uint32_t secondGap;  // 0: none
        bool reported;
    } cases[] = {{100, 0, true}, {101, 0, false}, {100, 50, false}};
    // These calls hold no voice, so with the default minimum the machine verdict would be turned
    // into a person.
    Settings("{MinVoiceTimeAnsweringMachine: 0}");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstGap * 1000 + c.secondGap);
        events.Clear();
        // Rounds share the log, so resets are counted from here.
        const size_t hotResets = Traced("(GSM Error) Hot reset");
        Outgoing();
        Tone(ktoneCustom, 300, 940);
        ASSERT_EQ(Analyzer().Current()->Kind(), kasGsmErrorTone);
        Short(ktoneSilence, c.firstGap);
        Tone(ktoneCustom, 300, 1400);
        EXPECT_EQ(Analyzer().Current()->Kind(), c.firstGap <= 100 ? kasGsmErrorTone : kasIdle);
        EXPECT_EQ(Traced("(GSM Error) Hot reset"), hotResets + (c.firstGap <= 100 ? 0 : 1));
        if (c.secondGap)
            Short(ktoneSilence, c.secondGap);
        Begin(ktoneCustom, 1800);
        EXPECT_EQ(Reported(), c.reported);
        if (c.reported) {
            EXPECT_EQ(Answers(), Lines{"1/"});
        }
        Line().NotifyRelease(0, 0);
    }
}

// The same three tones as above under default settings: the verdict is a machine, but 0 ms of
// voice is below 1400.
TEST_F(KCallAnalyzerTest, AMachineWithLittleVoiceInTheCallIsAPerson) {
    Outgoing();
    Tone(ktoneCustom, 300, 940);
    Short(ktoneSilence, 50);
    Tone(ktoneCustom, 300, 1400);
    Begin(ktoneCustom, 1800);
    EXPECT_EQ(Answers(), Lines{"0/"});
    EXPECT_EQ(Traced("Changing to Human Answer, because VoiceTime(0) < 1400"), 1u);
}

TEST_F(KCallAnalyzerTest, AFaxToneOfAtLeast55msIsAFax) {
    for (uint32_t ms : {54u, 55u}) {
        SCOPED_TRACE(ms);
        events.Clear();
        Outgoing();
        // Short is needed for the 1 ms difference: Tone would move the clock 100 ms for both
        // lengths.
        Short(ktoneFax, ms, 2100);
        Begin(ktoneSilence);
        EXPECT_EQ(Reported(), ms >= 55);
        if (ms >= 55) {
            EXPECT_EQ(Answers(), Lines{"5/"});
            // The fax disarmed the voice states for the rest of the call.
            Tone(ktoneVoice, 1600);
            // In a call without the fax, this voice and silence would be taken for a machine.
            Begin(ktoneSilence);
            EXPECT_EQ(Analyzer().Current()->Kind(), kasIdle);
        }
        Line().NotifyRelease(0, 0);
    }
}

TEST_F(KCallAnalyzerTest, NothingDecidedByTheTimeoutIsUndetermined) {
    for (bool classify : {false, true}) {
        SCOPED_TRACE(classify);
        events.Clear();
        Settings(classify ? "{AnalysisTimeOutOutgoing: 2000, ClassifyUnknownAnsweringMachine: true}"
                          : "{AnalysisTimeOutOutgoing: 2000}");
        Outgoing();
        Begin(ktoneSilence);
        Run(Line(), 1950);
        EXPECT_FALSE(Reported());
        Run(Line(), 50);
        EXPECT_EQ(Answers(), Lines{classify ? "1/" : "3/"});
        Line().NotifyRelease(0, 0);
    }
    // Both rounds reach the unknown verdict; the setting changes it afterwards, in the second
    // round alone.
    EXPECT_EQ(Traced("sending unknown because timeout and I DON'T KNOW"), 2u);
    EXPECT_EQ(Traced("Tones Report: ktoneSilence(2000ms)"), 2u);
    EXPECT_EQ(Traced("MyTones: Total time: 2000, voice:0(0%, 0ms) , silence: 2000(100%, 0ms), "
                     "other: 0(0%)"),
              2u);
    EXPECT_EQ(
        Traced("Changing to AnsweringMachine, because of ClassifyUnknownAnsweringMachine config "
               "is true"),
        1u);
}

TEST_F(KCallAnalyzerTest, TheToneReportKeeps256SegmentsAndSumsTheRest) {
    // The timeout must lie beyond the loop, whose 600 segments of 20 ms take 12000 ms; the 3000 ms
    // of silence after it then end exactly at 15000.
    Settings("{AnalysisTimeOutOutgoing: 15000}");
    Outgoing();
    for (int i = 0; i < 300; ++i) {
        Short(ktoneCallProgr, 20, 425);
        Short(ktoneSilence, 20);
    }
    EXPECT_EQ(Analyzer().ToneEntries(), KCallAnalyzer::MaxToneEntries);
    Begin(ktoneSilence);
    Run(Line(), 3000);
    EXPECT_EQ(Answers(), Lines{"3/"});
    // The sums include segments past the kept entries: 300 times 20 ms of call progress is 6000,
    // and as much silence plus the open 3000 ms is 9000.
    EXPECT_EQ(Traced("MyTones: Total time: 15000, voice:0(0%, 0ms) , silence: 9000(60%, 6000ms), "
                     "other: 6000(40%)"),
              1u);
}

// ---- Clock and bad reports -----------------------------------------------------

TEST_F(KCallAnalyzerTest, AWrapOfTheTickGivesTheTrueElapsedTime) {
    // The silence after the voice runs across the wrap of the 32-bit tick.
    const uint64_t now = ChannelClock().NowMs();
    // The next multiple of 2^32 above the present time, where the 32-bit tick returns to 0.
    const uint64_t wrap = ((now >> 32) + 1) << 32;
    // Starts 1800 ms before the wrap. After 1100 ms of silence and voice, the closing silence
    // begins 700 ms before it and reaches its 1000 ms 300 ms after it.
    ChannelClock().Advance(wrap - now - 1800);
    Outgoing();
    Tone(ktoneSilence, 300);
    Tone(ktoneVoice, 800);
    Begin(ktoneSilence);
    Run(Line(), 950);
    EXPECT_FALSE(Reported());
    Run(Line(), 50);
    EXPECT_EQ(Answers(), Lines{"0/"});
    EXPECT_EQ(Traced("Sending human because there's silence for over 1000ms"), 1u);
}

TEST_F(KCallAnalyzerTest, AnUnknownFrequencyIsWarnedAndChangesNothing) {
    Outgoing();
    Tone(ktoneSilence, 300);
    Tone(ktoneVoice, 800);
    Begin(ktoneSilence);
    // Half of the 1000 ms that the verdict needs; had the bad report restarted the silence, the
    // 500 ms at the end would not suffice.
    Run(Line(), 500);
    const KAnalyzerState* before = Analyzer().Current();
    const size_t entries = Analyzer().ToneEntries();
    Begin(ktoneInterception, 1234);
    EXPECT_EQ(Logged("call_control",
                     "HandleFrequencyDetection error: Unrecognized FrequencyData 2[1234-0]"),
              1u);
    EXPECT_EQ(Analyzer().Current(), before);
    EXPECT_EQ(Analyzer().ToneEntries(), entries);
    Run(Line(), 500);  // the silence still counts from its begin
    EXPECT_EQ(Answers(), Lines{"0/"});
}

}  // namespace
