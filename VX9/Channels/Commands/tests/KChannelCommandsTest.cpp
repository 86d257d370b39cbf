#include <gtest/gtest.h>

#include "VX9/Channels/Commands/tests/KCommandTestSupport.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/vx9api.h"

namespace vx9test {
namespace {

class KChannelCommandsTest : public ::testing::Test {
protected:
    KManualTimers timers;
    KTestGenerator generator{timers};
    KInstalledSection<config::DSPConfig> dsp{"{Generation: {}}"};
    KRecordingMediaServer mediaServer;
    // Shared, so that the channel's timers find it.
    std::shared_ptr<KCommandTestChannel> owner = std::make_shared<KCommandTestChannel>(&generator);
    KCommandTestChannel& channel = *owner;

    int Run(int32_t code, const char* text) {
        KTestCommand command(code, text);
        const KChannelCommands::Binding* binding = KChannelCommands::Find(code);
        EXPECT_NE(binding, nullptr) << code;
        return binding ? binding->handler(channel, &command.command) : -1;
    }
};

TEST_F(KChannelCommandsTest, DtmfTextsAreDigitsStarHashAndAToDInAnyCase) {
    EXPECT_EQ(KChannelCommands::TestDtmf("12*#aD"), ksSuccess);
    EXPECT_EQ(KChannelCommands::TestDtmf("0123456789ABCDabcd"), ksSuccess);
    for (const char* bad : {"12E", "", "1 2", "#e"})
        EXPECT_EQ(KChannelCommands::TestDtmf(bad), ksInvalidParams) << bad;
    EXPECT_EQ(KChannelCommands::TestDtmf(nullptr), ksInvalidParams);
}

TEST_F(KChannelCommandsTest, DialDtmfChecksTheDigitsAndRefusesMoreThanTwenty) {
    EXPECT_EQ(Run(4, "12E"), ksInvalidParams);
    EXPECT_EQ(Run(4, "123456789012345678901"), ksOverflow);
    EXPECT_EQ(Run(4, nullptr), ksInvalidParams);
    EXPECT_TRUE(generator.calls.empty());
    EXPECT_EQ(Run(4, "1#"), ksSuccess);
    EXPECT_EQ(generator.What(), std::vector<std::string>{"digit 1"});
    EXPECT_EQ(Run(209, "5"), ksBusy);
    timers.Advance(1000);
    EXPECT_EQ(Run(209, "5"), ksSuccess);
    EXPECT_EQ(Run(209, ""), ksInvalidParams);
}

TEST_F(KChannelCommandsTest, MakeCallRefusesAnAnswerTimeoutBelowOneWithoutCalling) {
    for (const char* text : {"dest_addr=\"1\" answer_timeout=\"0\"", "answer_timeout=\"-5\"",
                             "answer_timeout=\"soon\""}) {
        EXPECT_EQ(Run(13, text), ksInvalidParams) << text;
    }
    EXPECT_TRUE(channel.journal.empty());
    EXPECT_EQ(channel.destination, "");
}

TEST_F(KChannelCommandsTest, AnAcceptedCallArmsTheAnswerTimerAndKeepsItsAddresses) {
    EXPECT_EQ(Run(13, "dest_addr=\"4830\" orig_addr=\"2100\" answer_timeout=\"3000\""), ksSuccess);
    EXPECT_EQ(channel.journal, (std::vector<std::string>{"MakeCall", "answer timer 3000"}));
    EXPECT_EQ(channel.destination, "4830");
    EXPECT_EQ(channel.origin, "2100");

    channel.journal.clear();
    channel.result = ksBusy;
    EXPECT_EQ(Run(13, "dest_addr=\"9999\" answer_timeout=\"3000\""), ksBusy);
    EXPECT_EQ(channel.journal, std::vector<std::string>{"MakeCall"});
    EXPECT_EQ(channel.destination, "4830");
}

TEST_F(KChannelCommandsTest, CallControlFailuresAnswerInvalidParamsWithAWarningNamingTheCommand) {
    struct Case {
        int32_t code;
        const char* refuse;
        const char* text;
        const char* warning;
    } cases[] = {
        {6, "Connect", "", "1 CM_CONNECT: Function Connect not implemented"},
        {7, "PreConnect", "", "1 CM_PRE_CONNECT: Function PreConnect not implemented"},
        {14, "RingBack", "", "1 CM_RINGBACK: Function RingBack not implemented"},
        {5, "Disconnect", "", "1 CM_DISCONNECT: Function Disconnect not implemented"},
        {13, "MakeCall", "", "1 CM_MAKE_CALL: Function MakeCall not implemented"},
        {6, nullptr, "=\"x\"", "1 CM_CONNECT: character '=' found without key"},
    };
    for (const Case& c : cases) {
        channel.lines.clear();
        channel.refuse = c.refuse;
        EXPECT_EQ(Run(c.code, c.text), ksInvalidParams) << c.warning;
        ASSERT_EQ(channel.lines.size(), 1u) << c.warning;
        EXPECT_EQ(channel.lines[0].rfind(c.warning, 0), 0u) << channel.lines[0];
    }
}

TEST_F(KChannelCommandsTest, LockAndFlashOfAClassWithoutThemReachTheCommandLayer) {
    EXPECT_EQ(Run(16, nullptr), ksSuccess);
    EXPECT_EQ(Run(19, nullptr), ksSuccess);
    EXPECT_EQ(channel.journal, (std::vector<std::string>{"Lock 16", "Unlock 19"}));
    channel.refuse = "Flash";
    EXPECT_THROW(Run(54, nullptr), KNotImplementedException);
    channel.refuse = "Lock";
    EXPECT_THROW(Run(18, nullptr), KNotImplementedException);
}

TEST_F(KChannelCommandsTest, DisconnectStopsTheDoubleAnswerFirst) {
    KInstalledSection<config::FeaturesConfig> features{
        "{DropCollectCalls: {'*.*': {AutoDoubleAnswer: true}}}"};
    channel.doubleAnswer.Configure();
    channel.doubleAnswer.Start();
    EXPECT_EQ(Run(5, "r2_type=\"force\""), ksSuccess);
    EXPECT_TRUE(channel.doubleAnswer.IsValidStart());
    timers.Advance(5000);
    EXPECT_EQ(channel.journal, std::vector<std::string>{"Disconnect"});
}

TEST_F(KChannelCommandsTest, SeizeCommandsHandTheirTextOrAnEmptyOneToTheSeizeBehaviour) {
    EXPECT_EQ(Run(1, nullptr), ksSuccess);
    channel.onSeize = [&] { channel.seize.OnSeizeResult(false, 3); };
    EXPECT_EQ(Run(2, "x=\"1\""), ksBusy);
    EXPECT_EQ(channel.journal, (std::vector<std::string>{"seize ", "call begin 2", "seize x=\"1\"",
                                                         "call begin 2"}));
}

TEST_F(KChannelCommandsTest, ClearCallStatsAnswersSuccess) {
    EXPECT_EQ(Run(247, nullptr), ksSuccess);
    EXPECT_EQ(channel.journal, std::vector<std::string>{"stats cleared"});
}

}  // namespace
}  // namespace vx9test
