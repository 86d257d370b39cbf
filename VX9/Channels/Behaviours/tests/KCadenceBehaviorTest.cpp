#include <gtest/gtest.h>

#include <string>

#include "VX9/Channels/Behaviours/tests/KBehaviorTestSupport.h"
#include "VX9/KCommandParams.h"
#include "VX9/vx9api.h"

namespace vx9test {
namespace {

// The parameters of CM_START_CADENCE from their text.
struct KCadence {
    explicit KCadence(std::string source) : text(std::move(source)), params(text.data()) {}
    std::string text;
    KCadenceParams params;
};

class KCadenceBehaviorTest : public ::testing::Test {
protected:
    KManualTimers timers;
    KTestGenerator generator{timers};
    std::shared_ptr<KTestChannel> channel =
        std::make_shared<KTestChannel>(&generator, KChannelPlace{});

    int Start(const std::string& text) {
        KCadence cadence(text);
        return channel->cadence.Start(&cadence.params);
    }
};

TEST_F(KCadenceBehaviorTest, CadencesOfAnOddCountOrTimesOutOfRangeAreRefused) {
    for (const char* text : {"cadence_times=\"100,200,300\"", "cadence_times=\"100,10001\"",
                             "cadence_times=\"0,100\"", "mixer_track=\"1\""}) {
        EXPECT_EQ(Start(text), ksInvalidParams) << text;
        EXPECT_FALSE(channel->cadence.IsPlaying());
    }
    EXPECT_EQ(Start("cadence_times=\"1,10000\""), ksSuccess);
    EXPECT_TRUE(generator.calls.size() > 0);
}

TEST_F(KCadenceBehaviorTest, ASoftwareCadenceSwitchesTheToneAtEachTimeUntilStopped) {
    ASSERT_EQ(Start("cadence_times=\"100,200\""), ksSuccess);
    EXPECT_EQ(Start("cadence_times=\"100,200\""), ksBusy);
    timers.Advance(650);
    EXPECT_EQ(
        generator.calls,
        (std::vector<KGeneratorCall>{
            {"tone 8", 0}, {"silence", 100}, {"tone 8", 300}, {"silence", 400}, {"tone 8", 600}}));
    EXPECT_EQ(channel->cadence.Stop(), ksSuccess);
    EXPECT_EQ(timers.ArmedCount(), 0u);
    EXPECT_FALSE(channel->cadence.IsPlaying());
    EXPECT_EQ(generator.What().back(), "silence");
    EXPECT_EQ(channel->cadence.Stop(), ksInvalidState);
}

TEST_F(KCadenceBehaviorTest, AContinuousToneIsSwitchedOnOnceAndPlaysUntilStopped) {
    ASSERT_EQ(Start("cadence_times=\"Continuous\""), ksSuccess);
    EXPECT_EQ(timers.ArmedCount(), 0u);
    timers.Advance(100000);
    EXPECT_EQ(generator.What(), std::vector<std::string>{"tone 8"});
    EXPECT_TRUE(channel->cadence.IsPlaying());
    EXPECT_EQ(channel->cadence.Stop(), ksSuccess);
    EXPECT_EQ(generator.What(), (std::vector<std::string>{"tone 8", "silence"}));
}

TEST_F(KCadenceBehaviorTest, AGeneratorThatPlaysCadencesGetsTheWholeCadence) {
    generator.playsCadences = true;
    ASSERT_EQ(Start("cadence_times=\"300 700\""), ksSuccess);
    EXPECT_EQ(timers.ArmedCount(), 0u);
    EXPECT_EQ(channel->cadence.Stop(), ksSuccess);
    EXPECT_EQ(generator.What(), (std::vector<std::string>{"cadence 300 700", "clear cadence"}));
}

TEST_F(KCadenceBehaviorTest, WithoutAToneGeneratorStartAndStopAnswerNotAvailable) {
    generator.generatesTones = false;
    EXPECT_EQ(Start("cadence_times=\"100,200\""), ksNotAvailable);
    EXPECT_FALSE(channel->cadence.IsPlaying());
    EXPECT_EQ(timers.ArmedCount(), 0u);
    EXPECT_EQ(channel->lines,
              std::vector<std::string>{"4 Start Function GenerateFrequency not implemented"});
}

TEST_F(KCadenceBehaviorTest, BlockedCadencesRefuseStartAndStop) {
    ASSERT_EQ(Start("cadence_times=\"continuous\""), ksSuccess);
    channel->cadence.SetBlocked(true);
    EXPECT_EQ(channel->cadence.Stop(), ksInvalidState);
    EXPECT_TRUE(channel->cadence.IsPlaying());
    channel->cadence.SetBlocked(false);
    EXPECT_EQ(channel->cadence.Stop(), ksSuccess);
    channel->cadence.SetBlocked(true);
    EXPECT_EQ(Start("cadence_times=\"continuous\""), ksInvalidState);
}

TEST_F(KCadenceBehaviorTest, OnABoardTheMixerTrackMustBeBelowTheMixerCapacity) {
    channel->place.boardDevice = true;
    channel->mixerCapacity = 4;
    EXPECT_EQ(Start("cadence_times=\"continuous\" mixer_track=\"4\""), ksInvalidParams);
    EXPECT_EQ(Start("cadence_times=\"continuous\" mixer_track=\"3\""), ksSuccess);
    EXPECT_EQ(channel->cadence.GetMixerTrack(), 3u);
}

TEST_F(KCadenceBehaviorTest, AStepTimerOfAFreedChannelRunsNothing) {
    ASSERT_EQ(Start("cadence_times=\"100,200\""), ksSuccess);
    channel.reset();
    EXPECT_EQ(timers.ArmedCount(), 0u);
    timers.Advance(1000);
    EXPECT_EQ(generator.What(), std::vector<std::string>{"tone 8"});
}

}  // namespace
}  // namespace vx9test
