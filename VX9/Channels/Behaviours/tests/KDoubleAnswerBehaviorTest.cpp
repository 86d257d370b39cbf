#include <gtest/gtest.h>

#include "VX9/Channels/Behaviours/tests/KBehaviorTestSupport.h"
#include "VX9/Config/TargetConfig.h"

namespace vx9test {
namespace {

KChannelPlace PlaceOf(KSignaling signaling, bool board) {
    KChannelPlace place;
    place.deviceSerial = 4711;
    place.deviceType = board ? 0 : 6;
    place.boardDevice = board;
    place.tech = "E1";
    place.signaling = signaling;
    return place;
}

class KDoubleAnswerBehaviorTest : public ::testing::Test {
protected:
    KManualTimers timers;
    KInstalledSection<config::FeaturesConfig> features{
        "{DropCollectCalls: {'*.*': {AutoDoubleAnswer: true, DoubleAnswerDelay: 300}}}"};
    std::shared_ptr<KTestChannel> channel =
        std::make_shared<KTestChannel>(nullptr, PlaceOf(ksigAnalogFXO, false));

    void Configure(KSignaling signaling, bool board) {
        channel->place = PlaceOf(signaling, board);
        channel->doubleAnswer.Configure();
    }
};

TEST_F(KDoubleAnswerBehaviorTest, AnFxoLineGoesOnHookAndOffHookAfterTheDelayAndThenRests) {
    Configure(ksigAnalogFXO, false);
    EXPECT_TRUE(channel->doubleAnswer.IsEnabled());
    EXPECT_EQ(channel->doubleAnswer.GetDelay(), 300u);
    channel->doubleAnswer.Start();
    timers.Advance(299);
    EXPECT_TRUE(channel->journal.empty());
    timers.Advance(1);
    EXPECT_EQ(channel->journal, std::vector<std::string>{"hook OnHook"});
    timers.Advance(300);
    EXPECT_EQ(channel->journal, (std::vector<std::string>{"hook OnHook", "hook OffHook"}));
    EXPECT_EQ(channel->doubleAnswer.GetStage(), KDoubleAnswerBehavior::Done);
    EXPECT_FALSE(channel->doubleAnswer.IsValidStart());
    timers.Advance(10000);
    EXPECT_EQ(channel->journal.size(), 2u);
    channel->doubleAnswer.Stop();
    EXPECT_TRUE(channel->doubleAnswer.IsValidStart());
}

TEST_F(KDoubleAnswerBehaviorTest, BoardsSendTheMappedCommandsAndOtherChannelsDisconnectAndConnect) {
    struct Case {
        KSignaling signaling;
        bool board;
        std::vector<std::string> steps;
    } cases[] = {{ksigR2Digital, true, {"board command 5", "board command 6"}},
                 {ksigAnalogFXO, true, {"board command 5", "board command 6"}},
                 {ksigR2Digital, false, {"disconnect standard", "connect"}}};
    for (const Case& c : cases) {
        Configure(c.signaling, c.board);
        channel->journal.clear();
        channel->doubleAnswer.Stop();
        channel->doubleAnswer.Start();
        timers.Advance(600);
        EXPECT_EQ(channel->journal, c.steps);
    }
}

TEST_F(KDoubleAnswerBehaviorTest, StopBeforeAStepAndAFreedChannelRunNothing) {
    Configure(ksigAnalogFXO, false);
    channel->doubleAnswer.Start();
    timers.Advance(200);
    channel->doubleAnswer.Stop();
    channel->doubleAnswer.Start();  // a new run: the old step does not count
    timers.Advance(200);
    EXPECT_TRUE(channel->journal.empty());
    timers.Advance(100);
    EXPECT_EQ(channel->journal, std::vector<std::string>{"hook OnHook"});
    channel.reset();
    timers.Advance(1000);
}

// The warning is written once per process: this test runs in a process of its own.
TEST_F(KDoubleAnswerBehaviorTest, OnASignallingThatCannotDoItTheSettingWarnsOncePerProcess) {
    Configure(ksigISDNUser, false);
    Configure(ksigISDNUser, false);
    EXPECT_EQ(channel->lines,
              std::vector<std::string>{
                  "1 AutoDoubleAnswer has no effect for this signaling (signaling=ISDN User)"});
    EXPECT_TRUE(KDoubleAnswerBehavior::IsSupported(ksigR2DTMF));
    EXPECT_FALSE(KDoubleAnswerBehavior::IsSupported(ksigSIP));
    EXPECT_FALSE(KDoubleAnswerBehavior::IsSupported(channel->Ref()));  // a SIP channel
}

TEST_F(KDoubleAnswerBehaviorTest, WithoutTheFeaturesDocumentConfigureFails) {
    config::FeaturesConfig empty;
    config::KConfig<config::FeaturesConfig>::object = &empty;
    try {
        channel->doubleAnswer.Configure();
        FAIL() << "configured without settings";
    } catch (const KBaseException& e) {
        EXPECT_STREQ(e.what(), "Feature configs not yet loaded (cfg=DropCollectCalls)");
    }
    config::KConfig<config::FeaturesConfig>::object = nullptr;
}

}  // namespace
}  // namespace vx9test
