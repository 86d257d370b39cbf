/*
 * Tests two recognisers on the virtual clock. KPatternRecognizer follows one pattern through tones
 * that have ended, and can accept the last tone while it still sounds. KRecognizer collects the on
 * and off times of call-progress tones and compares them with the configured cadences; it also
 * watches for long silence and for a continuous tone. Tests of the first feed whole tones with
 * their predecessors, while tests of the second call Recognize with a kind and a duration, on a
 * recogniser initialised in the set-up.
 */
#include <gtest/gtest.h>

#include "KAnalysisTestSupport.h"
#include "callprogress/KPatternRecognizer.h"
#include "callprogress/KRecognizer.h"

using namespace vx9test;

namespace {

class KPatternRecognizerTest : public KAnalysisFixture {
protected:
    // The tones ended in order, each with the one before it.
    void Feed(KPatternRecognizer& recognizer, const std::vector<KTone>& tones) {
        // The previous tone is kept in the fixture, so a second Feed in the same test continues
        // the stream where the first one stopped.
        for (const KTone& tone : tones) {
            recognizer.recognize(tone, last);
            last = tone;
        }
    }
    KTone last;
};

TEST_F(KPatternRecognizerTest, TheLastToneCountsOnceItHasLastedItsMinimum) {
    KPatternRecognizer recognizer(PatternOf(kRingbackPattern), 1, 2);
    Feed(recognizer, {ToneOf(ktoneCallProgr, 1000), ToneOf(ktoneSilence, 4000)});
    ASSERT_TRUE(recognizer.isWaitingLastTone());
    EXPECT_FALSE(recognizer.wasRecognized());
    // A duration of 0 stands for a tone that has just begun; from here the clock measures it. The
    // pattern asks for at least 900 ms, so 899 is refused and 900 accepted, with no end report
    // needed.
    recognizer.validateLastTone(ToneOf(ktoneCallProgr, 0));
    ChannelClock().Advance(899);
    EXPECT_FALSE(recognizer.wasRecognized());
    ChannelClock().Advance(1);
    EXPECT_TRUE(recognizer.wasRecognized());
    // 5900 ms: the two ended tones plus the 900 ms that the last one has sounded so far.
    EXPECT_EQ(recognizer.getRecognizedDuration(), 1000 + 4000 + 900);
    EXPECT_EQ(Logged("analytics.recognizer", "Found Ringback with timer"), 1u);
}

TEST_F(KPatternRecognizerTest, AnotherToneBeginningInsteadOfTheLastRestarts) {
    KPatternRecognizer recognizer(PatternOf(kRingbackPattern), 1, 2);
    Feed(recognizer, {ToneOf(ktoneCallProgr, 1000), ToneOf(ktoneSilence, 4000)});
    // The recogniser waits for a call-progress tone. Voice beginning in its place drops the two
    // tones already matched, and the duration falls back to 0.
    recognizer.validateLastTone(ToneOf(ktoneVoice, 0));
    EXPECT_FALSE(recognizer.isWaitingLastTone());
    EXPECT_EQ(recognizer.getRecognizedDuration(), 0);
    EXPECT_EQ(Logged("analytics.recognizer", "[Ringback] restarted"), 1u);
}

TEST_F(KPatternRecognizerTest, AShortFirstToneIsNeitherMatchedNorMerged) {
    KPatternRecognizer recognizer(PatternOf(kRingbackPattern), 1, 2);
    // Merged, 600 + 400 = 1000 ms would fit the first tone of the pattern. The duration of 0 shows
    // that neither piece was kept.
    Feed(recognizer, {ToneOf(ktoneCallProgr, 600), ToneOf(ktoneCallProgr, 400)});
    EXPECT_EQ(recognizer.getRecognizedDuration(), 0);
    // The match starts afresh with a first tone that fits.
    Feed(recognizer, {ToneOf(ktoneCallProgr, 1000), ToneOf(ktoneSilence, 4000)});
    EXPECT_TRUE(recognizer.isWaitingLastTone());
}

TEST_F(KPatternRecognizerTest, FragmentsOfTheLastToneAreMerged) {
    KPatternRecognizer recognizer(PatternOf(kRingbackPattern), 1, 2);
    // Neither 600 nor 350 ms reaches the minimum of 900. With the gap of 30 ms between them they
    // make 980 ms, which fits, so the gap counts as part of the tone.
    Feed(recognizer, {ToneOf(ktoneCallProgr, 1000, 425), ToneOf(ktoneSilence, 4000),
                      ToneOf(ktoneCallProgr, 600, 425), ToneOf(ktoneSilence, 30)});
    EXPECT_FALSE(recognizer.wasRecognized());
    Feed(recognizer, {ToneOf(ktoneCallProgr, 350, 425)});
    EXPECT_TRUE(recognizer.wasRecognized());
    EXPECT_EQ(recognizer.getRecognizedDuration(), 1000 + 4000 + 980);
}

TEST_F(KPatternRecognizerTest, OneLongToneCoversSeveralPatternTones) {
    KPatternRecognizer recognizer(
        PatternOf("{Name: Two, State: Any, Pattern: [{Tone: Voice, Min: 900, Max: 1100},"
                  " {Tone: Voice, Min: 900, Max: 1100}]}"),
        1, 2);
    // Two pattern tones of 900 to 1100 ms follow each other with the same kind, so together they
    // take 1800 to 2200 ms, and a single tone of 2000 ms fits both.
    Feed(recognizer, {ToneOf(ktoneVoice, 2000)});
    EXPECT_TRUE(recognizer.wasRecognized());
    // The long tone counts once for each pattern tone it covers.
    EXPECT_EQ(recognizer.getRecognizedDuration(), 4000);
}

TEST_F(KPatternRecognizerTest, WithoutMergingAShortToneRestartsAtTheNextTone) {
    LoadSection<config::ZARUAnalyticsConfig>("{CanMergeTones: false}");
    KPatternRecognizer recognizer(PatternOf(kRingbackPattern), 1, 2);
    // The silence of 2000 ms is too short for the pattern, but by itself it causes no restart.
    // That comes with the next tone, when it is clear that nothing will be added to the silence.
    Feed(recognizer, {ToneOf(ktoneCallProgr, 1000), ToneOf(ktoneSilence, 2000)});
    EXPECT_EQ(Logged("analytics.recognizer", "[Ringback] restarted"), 0u);
    Feed(recognizer, {ToneOf(ktoneCallProgr, 1000)});
    EXPECT_EQ(Logged("analytics.recognizer", "[Ringback] restarted"), 1u);
    // The fallback had taken that tone as a new first tone: the match goes on
    // from there, with the silence.
    EXPECT_EQ(recognizer.getRecognizedDuration(), 0);
    Feed(recognizer, {ToneOf(ktoneSilence, 4000)});
    EXPECT_TRUE(recognizer.isWaitingLastTone());
}

TEST_F(KPatternRecognizerTest, ARestartOfANewRecognizerDoesNothing) {
    KPatternRecognizer recognizer(PatternOf(kRingbackPattern), 1, 2);
    // With nothing matched yet there is nothing to drop, so no restart is logged, and the
    // recogniser still works afterwards.
    recognizer.restart();
    EXPECT_EQ(Logged("analytics.recognizer", "restarted"), 0u);
    Feed(recognizer, {ToneOf(ktoneCallProgr, 1000), ToneOf(ktoneSilence, 4000)});
    EXPECT_TRUE(recognizer.isWaitingLastTone());
}

class KRecognizerTest : public KAnalysisFixture {
protected:
    void SetUp() override {
        KAnalysisFixture::SetUp();
        // The only cadence has letter C: 400 ms on and 200 ms off, twice, so four intervals are
        // needed.
        LoadSection<config::CallProgressConfig>(
            "{Version: 3, Cadences: [{C: {Name: Short, Type: 1, Tolerance: 50,"
            " Cadence: [400, 200, 400, 200]}}]}");
        recognizer.Initialize();
    }
    KRecognizer recognizer;
};

TEST_F(KRecognizerTest, ACadenceIsRecognizedWhenItsLastIntervalEnds) {
    EXPECT_FALSE(recognizer.Recognize(ktoneCallProgr, 400));
    EXPECT_FALSE(recognizer.Recognize(ktoneSilence, 200));
    EXPECT_FALSE(recognizer.Recognize(ktoneCallProgr, 400));
    // The result tests as false until a cadence is complete. Three intervals already fit C, but
    // only the fourth settles it.
    const auto cadence = recognizer.Recognize(ktoneSilence, 200);
    ASSERT_TRUE(cadence);
    EXPECT_EQ(cadence->letter, 'C');
    EXPECT_EQ(Logged("call_control", "Trying to recognize [400,200,400,200]"), 1u);
}

TEST_F(KRecognizerTest, TimesThatFitNoCadenceStartOver) {
    recognizer.Recognize(ktoneCallProgr, 400);
    // Other tones between two call-progress tones add to the silence.
    recognizer.Recognize(ktoneSilence, 100);
    // 100 ms of silence and 100 ms of voice make an off time of 200, which still fits C. It is the
    // tone of 900 ms that rules the cadence out; that tone is dropped too, since the count ends at
    // 0 and not at 1.
    recognizer.Recognize(ktoneVoice, 100);
    EXPECT_EQ(recognizer.GetIntervals()[1], 200u);
    EXPECT_FALSE(recognizer.Recognize(ktoneCallProgr, 900));
    EXPECT_EQ(Logged("call_control", "Could not recognize any cadence, restarting recognition."),
              1u);
    EXPECT_EQ(recognizer.GetIntervalCount(), 0);
}

TEST_F(KRecognizerTest, ANinthToneStartsOver) {
    // A cadence long enough never to be ruled out.
    LoadSection<config::CallProgressConfig>(
        "{Version: 3, Cadences: [{L: {Name: Long, Type: 1, Repetitions: 10, Cadence: [100, "
        "100]}}]}");
    // Ten repetitions of two intervals make 20, more than the 16 that are held, so the cadence
    // still fits when the room runs out.
    for (int tone = 0; tone < 8; ++tone) {
        recognizer.Recognize(ktoneCallProgr, 100);
        recognizer.Recognize(ktoneSilence, 100);
    }
    // Eight tones and eight silences give 15 and not 16: the last silence can still grow, as in
    // the test above, and is not counted yet.
    EXPECT_EQ(recognizer.GetIntervalCount(), 15);
    EXPECT_FALSE(recognizer.Recognize(ktoneCallProgr, 100));
    EXPECT_EQ(Logged("call_control", "Cadence not recognized after 16 intervals, retrying"), 1u);
    EXPECT_EQ(recognizer.GetIntervalCount(), 0);
}

TEST_F(KRecognizerTest, SilenceTimeouts) {
    // SilenceTimeForConnection: 200 ms off at most, raised to 3000, plus 2000.
    const struct {
        // The limits are exclusive: 7000 ms of silence is allowed while waiting for dial tone and
        // 7001 gives 10. The connected stage has a limit of 90000 ms. The idle stage and the
        // statuses 0 and 4 give 0 even after 100000 ms.
        KDialStage stage;
        int32_t status;
        uint32_t elapsed;
        uint32_t result;
    } cases[] = {{kdsWaitDialTone, 2, 7000, 0},     {kdsWaitDialTone, 2, 7001, 10},
                 {kdsWaitConnect, 2, 5001, 3},      {kdsWaitConnect, 2, 5000, 0},
                 {kdsConnected, 2, 90001, 4},       {kdsConnected, 2, 90000, 0},
                 {kdsIdle, 2, 100000, 0},           {kdsConnected, 0, 100000, 0},
                 {kdsConnected, 4, 100000, 0},      {kdsWaitDialTone, 2, 100000, 10}};
    recognizer.seizeTimeout = 7000;
    for (const auto& c : cases) {
        // The start of the silence is moved into the past instead of the clock forward, so each
        // row stands on its own.
        recognizer.silenceReferenceTick = KHostSystem::GetTick() - c.elapsed;
        EXPECT_EQ(recognizer.CheckSilence(c.stage, c.status), c.result)
            << c.stage << "/" << c.status << "/" << c.elapsed;
    }
}

TEST_F(KRecognizerTest, AContinuousToneIsOneLongerThanEveryCadenceTone) {
    EXPECT_EQ(recognizer.CheckDialTone(), 0u);  // nothing heard yet
    recognizer.Recognize(ktoneCallProgr, 0);     // a tone begins
    // The limit is the longest on time plus 1000 ms, here 400 + 1000 = 1400, and the tone must
    // exceed it: 1400 gives 0 and 1401 gives 9.
    ChannelClock().Advance(1400);                // the longest on time is 400
    EXPECT_EQ(recognizer.CheckDialTone(), 0u);
    ChannelClock().Advance(1);
    EXPECT_EQ(recognizer.CheckDialTone(), 9u);
    EXPECT_EQ(recognizer.CheckDialTone(), 0u);  // measured again from now
}

}  // namespace
