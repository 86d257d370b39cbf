#include <gtest/gtest.h>

#include <string>

#include "VX9/Channels/Behaviours/tests/KBehaviorTestSupport.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/vx9api.h"

namespace vx9test {
namespace {

constexpr const char* kGeneration =
    "{Generation: {'*.*': {DtmfGenTime: 80, SilenceGenTimeDtmf: 40}}}";

KChannelPlace PlaceOf(int deviceType, KSignaling signaling = ksigISDNUser) {
    KChannelPlace place;
    place.deviceSerial = 4711;
    place.deviceType = deviceType;
    place.tech = "E1";
    place.channel = 3;
    place.signaling = signaling;
    return place;
}

class KDtmfBehaviorTest : public ::testing::Test {
protected:
    KManualTimers timers;
    KInstalledSection<config::DSPConfig> dsp{kGeneration};
    KTestGenerator generator{timers};
    std::shared_ptr<KTestChannel> channel = std::make_shared<KTestChannel>(&generator, PlaceOf(0));

    void UseDevice(int deviceType, KSignaling signaling = ksigISDNUser) {
        channel->place = PlaceOf(deviceType, signaling);
    }
    // Lets every pending digit end.
    void RunOut() { timers.Advance(100000); }
};

TEST_F(KDtmfBehaviorTest, TwentyDigitsAreDialledOneByOneAndTwentyOneOverflow) {
    const std::string twenty = "0123456789*#ABCD0123";
    EXPECT_EQ(channel->dtmf.DialDtmf((twenty + "9").c_str()), ksOverflow);
    EXPECT_TRUE(generator.calls.empty());

    ASSERT_EQ(channel->dtmf.DialDtmf(twenty.c_str()), ksSuccess);
    RunOut();
    std::vector<std::string> expected;
    for (char digit : twenty)
        expected.push_back(std::string("digit ") + digit);
    EXPECT_EQ(generator.What(), expected);
    EXPECT_EQ(channel->journal, std::vector<std::string>{"dtmf finished"});
    EXPECT_TRUE(channel->dtmf.IsFree());
}

TEST_F(KDtmfBehaviorTest, DigitsAreSpacedByToneAndPauseAndOnTheSipDeviceByToneAnd150Ms) {
    struct Case {
        int deviceType;
        uint64_t spacing;
    } cases[] = {{0, 80 + 40}, {17, 80 + 150}};
    for (const Case& c : cases) {
        generator.calls.clear();
        UseDevice(c.deviceType);
        ASSERT_EQ(channel->dtmf.DialDtmf("123"), ksSuccess);
        uint64_t start = timers.Now();
        RunOut();
        EXPECT_EQ(generator.calls,
                  (std::vector<KGeneratorCall>{{"digit 1", start},
                                               {"digit 2", start + c.spacing},
                                               {"digit 3", start + 2 * c.spacing}}))
            << "device type " << c.deviceType;
    }
}

TEST_F(KDtmfBehaviorTest, TheEndOfTheStringComesAfterTheLastDigitsPause) {
    ASSERT_EQ(channel->dtmf.DialDtmf("12"), ksSuccess);
    timers.Advance(2 * 120 - 1);
    EXPECT_TRUE(channel->journal.empty());
    timers.Advance(1);
    EXPECT_EQ(channel->journal, std::vector<std::string>{"dtmf finished"});
}

TEST_F(KDtmfBehaviorTest, AStringBeingDialledRefusesAnotherStringAndSingleDigits) {
    ASSERT_EQ(channel->dtmf.DialDtmf("12"), ksSuccess);
    EXPECT_EQ(channel->dtmf.DialDtmf("3"), ksBusy);
    EXPECT_EQ(channel->dtmf.DialDtmf(rozozi::kstring("3"), 50, 50), ksBusy);
    EXPECT_EQ(channel->dtmf.SendDtmf('4'), ksBusy);
    RunOut();
    EXPECT_EQ(channel->dtmf.SendDtmf('4'), ksSuccess);
    EXPECT_EQ(generator.What(), (std::vector<std::string>{"digit 1", "digit 2", "digit 4"}));
}

TEST_F(KDtmfBehaviorTest, ABlockedBehaviourRefusesDiallingExceptWithGivenTimes) {
    channel->dtmf.SetBlocked(true);
    EXPECT_EQ(channel->dtmf.DialDtmf("1"), ksInvalidState);
    EXPECT_EQ(channel->dtmf.SendDtmf('1'), ksInvalidState);
    EXPECT_TRUE(generator.calls.empty());
    ASSERT_EQ(channel->dtmf.DialDtmf(rozozi::kstring("12"), 60, 30), ksSuccess);
    EXPECT_EQ(channel->dtmf.GetToneTime(), 60u);
    EXPECT_EQ(channel->dtmf.GetPauseTime(), 30u);
    timers.Advance(89);
    EXPECT_EQ(generator.What(), std::vector<std::string>{"digit 1"});
    timers.Advance(1);
    EXPECT_EQ(generator.What(), (std::vector<std::string>{"digit 1", "digit 2"}));
}

TEST_F(KDtmfBehaviorTest, AGeneratorThatTakesStringsGetsTheWholeStringAndFxoLinesShowDialling) {
    generator.takesStrings = true;
    struct Case {
        int deviceType;
        KSignaling signaling;
        bool dialling;
    } cases[] = {{19, ksigAnalogFXO, true},
                 {22, ksigAnalogFXO, true},
                 {22, ksigISDNUser, false},
                 {1, ksigAnalogFXO, false}};
    for (const Case& c : cases) {
        UseDevice(c.deviceType, c.signaling);
        channel->journal.clear();
        generator.calls.clear();
        ASSERT_EQ(channel->dtmf.DialDtmf("5#"), ksSuccess);
        EXPECT_EQ(generator.What(), std::vector<std::string>{"string 5#"});
        EXPECT_EQ(channel->journal,
                  c.dialling ? std::vector<std::string>{"dialling"} : std::vector<std::string>{})
            << "device type " << c.deviceType;
        EXPECT_TRUE(channel->dtmf.IsFree());
    }
    generator.calls.clear();
    ASSERT_EQ(channel->dtmf.DialDtmf(rozozi::kstring("7"), 90, 45), ksSuccess);
    EXPECT_EQ(generator.What(), std::vector<std::string>{"string 7 90/45"});
}

TEST_F(KDtmfBehaviorTest, BoardDevicesAnswerWhatTheMixerSaysAndTheDigitIsTraced) {
    channel->place.boardDevice = true;
    channel->mixerAnswer = ksBusy;
    EXPECT_EQ(channel->dtmf.SendDtmf('9'), ksBusy);
    EXPECT_EQ(generator.What(), std::vector<std::string>{"digit 9"});
    EXPECT_EQ(channel->lines, std::vector<std::string>{"4 TX_DTMF: 9 (ret=3)"});
    RunOut();
}

TEST_F(KDtmfBehaviorTest, AChannelThatCannotSendDigitsAnswersNotAvailableAndStaysFree) {
    generator.sendsDigits = false;
    EXPECT_EQ(channel->dtmf.DialDtmf("12"), ksNotAvailable);
    EXPECT_TRUE(channel->dtmf.IsFree());
    EXPECT_EQ(channel->lines, std::vector<std::string>{"4 Function SendDtmf not implemented"});
    EXPECT_EQ(timers.ArmedCount(), 0u);
    KTestChannel without(nullptr, PlaceOf(0));
    EXPECT_EQ(without.dtmf.SendDtmf('1'), ksNotAvailable);
    EXPECT_EQ(without.lines, std::vector<std::string>{"4 DSP Feature: 1"});
}

TEST_F(KDtmfBehaviorTest, SoftwareDiallingBeforeTheDspSectionIsLoadedFails) {
    config::KConfig<config::DSPConfig>::object = nullptr;
    config::DSPConfig empty;
    config::KConfig<config::DSPConfig>::object = &empty;
    try {
        channel->dtmf.DialDtmf("1");
        FAIL() << "dialled without settings";
    } catch (const KBaseException& e) {
        EXPECT_STREQ(e.what(), "Feature configs not yet loaded (cfg=Generation)");
    }
    EXPECT_TRUE(channel->dtmf.IsFree());
    config::KConfig<config::DSPConfig>::object = nullptr;
}

TEST_F(KDtmfBehaviorTest, AFreedChannelTakesItsDigitTimerAlong) {
    ASSERT_EQ(channel->dtmf.DialDtmf("12"), ksSuccess);
    channel.reset();
    EXPECT_EQ(timers.ArmedCount(), 0u) << "the freed channel took its digit timer along";
    RunOut();
    EXPECT_EQ(generator.What(), std::vector<std::string>{"digit 1"});
}

}  // namespace
}  // namespace vx9test
