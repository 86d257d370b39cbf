#include <gtest/gtest.h>

#include "ROzozi/KEnvelope.h"
#include "VX9/E1/KnE1Device.h"
#include "VX9/E1/tests/KE1TestSupport.h"
#include "VX9/Interface/ZAruConnection.h"
#include "platform/mediaserver/KMediaServerStandIn.h"

using namespace e1test;

namespace {

using KPlainBoard = KTestE1<KnE1Device>;

mediaserver::KMediaServerStandIn& MediaServer() {
    static mediaserver::KMediaServerStandIn server;
    return server;
}

// The one media-server connection of the process, to the stand-in.
class KClockNoticeEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const unsigned port = MediaServer().Up();
        vx9test::WriteConfig("system.yaml",
                             "---\nNetwork:\n  MediaServerAddress: 127.0.0.1\n  MediaServerPort: " +
                                 std::to_string(port) + "\n");
        ZAruConnection::Connection();
    }
    void TearDown() override {
        ZAruConnection::Close();
        MediaServer().Down();
    }
};
::testing::Environment* const clockEnvironment =
    ::testing::AddGlobalTestEnvironment(new KClockNoticeEnvironment);

class KE1DeviceTest : public KE1Fixture {
protected:
    KPlainBoard& Plain(uint32_t type = 0, uint32_t model = 1, unsigned links = 2) {
        bridge.image = IdentificationImage(links);
        return Bring(std::make_unique<KPlainBoard>(type, model));
    }
    // One board event through both passes, as the interface hands it over.
    static int Deliver(KE1Device& board, Bytes event, int interface = 0) {
        Bytes copy = event;
        board.ProcessEvent(interface, event.data(), kdmImmediate, 0);
        return board.ProcessEvent(interface, copy.data(), kdmDeferred, 0);
    }
    // The stand-in serves the whole program and keeps every notice it was
    // sent: a case looks only at those sent since it began.
    void SetUp() override {
        KE1Fixture::SetUp();
        earlierNotices = AllClockNotices().size();
    }
    std::vector<std::pair<uint32_t, uint32_t>> ClockNotices() const {
        auto notices = AllClockNotices();
        notices.erase(notices.begin(), notices.begin() + static_cast<long>(earlierNotices));
        return notices;
    }

private:
    static std::vector<std::pair<uint32_t, uint32_t>> AllClockNotices() {
        std::vector<std::pair<uint32_t, uint32_t>> notices;
        for (const comm::KEnvelope& e : MediaServer().Requests(KE1Device::ClockNoticeModule,
                                                               KE1Device::ClockNoticeCode))
            notices.emplace_back(e.group, e.id);
        return notices;
    }
    size_t earlierNotices = 0;
};

TEST_F(KE1DeviceTest, EnabledFeaturesFollowTheBoardAndFallBackWithTheirWarning) {
    const struct {
        uint32_t type;
        const char* setting;
        int32_t level;
        const char* warning;
    } cases[] = {
        {0, "{'*.*': 3}", 1,
         "Configuration DSP:EnabledFeatures not valid for this board. Value=3, using default 1"},
        {4, "{'*.*': 3}", 3, nullptr},
        {0, "{'*.*': 5}", 1,
         "Invalid configuration value DSP:EnabledFeatures for this board. Value=5, using default "
         "1"},
        {3, "{'*.0': 2}", 6, nullptr},  // an entry of a link is not the board's
        {0, "{'4711.E1': 4}", 4, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        LoadE1Documents(std::string("  EnabledFeatures: ") + c.setting + "\n", "  AutoAGC: ''\n",
                        kFourR2);
        KPlainBoard& board = Plain(c.type);
        Sent(1);
        board.DefineLimitedFeatures();
        EXPECT_EQ(board.GetEnabledFeatures(), c.level);
        EXPECT_EQ(Sent(1), (std::vector<Bytes>{{0x4F, static_cast<uint8_t>(c.level)}}));
        if (c.warning) {
            EXPECT_EQ(mixtest::ApiLogCount(c.warning), 1u);
        }
    }
}

TEST_F(KE1DeviceTest, TheFeatureLevelDecidesWhatTheBoardCanDo) {
    KPlainBoard& board = Plain(3);
    EXPECT_TRUE(board.IsFeatureCapable(kcfAutoGainControl));  // nothing configured yet
    LoadE1Documents("  Other: 1\n", "  AutoAGC: ''\n", kFourR2);
    board.DefineLimitedFeatures();
    ASSERT_EQ(board.GetEnabledFeatures(), 6);
    EXPECT_FALSE(board.IsFeatureCapable(kcfPulseDetection));
    EXPECT_TRUE(board.IsFeatureCapable(kcfAutoGainControl));
}

TEST_F(KE1DeviceTest, OnlyBoardsOfMoreThanSixtyChannelsGetTheNetworkEchoCommand) {
    KPlainBoard& two = Plain(0, 1, 2);
    Sent(0);
    two.SendEchoConfig();
    EXPECT_TRUE(Sent(0).empty());
    KPlainBoard& four = Plain(0, 1, 4);
    ASSERT_EQ(four.GetChannelCount(), 120);
    Sent(0);
    four.SendEchoConfig();
    EXPECT_EQ(Sent(0), (std::vector<Bytes>{{0x45, 0xFF, 0x3C, 0x03, 0x3C, 0x02, 0x78}}));
}

TEST_F(KE1DeviceTest, TheMediaServerHearsOfEveryChangeOfTheClockReference) {
    KPlainBoard& board = Plain();
    const struct {
        uint8_t pll;     // mode in bits 7-6, state in bits 3-0
        uint8_t clock;   // bus clock selection in bits 2-0
        KE1ClockReference reference;
        size_t notices;  // so far
    } steps[] = {
        {0x41, 0, kcrHoldover, 1},
        {0x41, 0, kcrHoldover, 1},  // unchanged: nothing sent
        {0x49, 0, kcrLineSyncLink1, 2},
        {0x00, 1, kcrBusSyncClockB, 3},
    };
    for (const auto& step : steps) {
        board.GetBoardH100()->SetH100Status({step.pll, step.clock, 0});
        Deliver(board, {0xE3, 0x00, 0x00});  // a link alarm
        EXPECT_EQ(board.GetClockReference(), step.reference);
        EXPECT_EQ(ClockNotices().size(), step.notices);
    }
    using N = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(ClockNotices(), (std::vector<N>{{4711, 3}, {4711, 4}, {4711, 1}}));
}

TEST_F(KE1DeviceTest, LinkIndicationsPastTheLinksAreRefusedOrOnlyLogged) {
    KPlainBoard& board = Plain();
    Bytes atCount = {0xE7, 0x01, 0x02};
    try {
        board.ProcessEvent(0, atCount.data(), kdmImmediate, 0);
        ADD_FAILURE() << "link 2 of 2 was taken";
    } catch (const KBaseException& e) {
        EXPECT_STREQ(e.what(), "Invalid link (link=2 max=2)");
    }
    Bytes beyond = {0xE7, 0x01, 0x03};
    EXPECT_EQ(board.ProcessEvent(0, beyond.data(), kdmImmediate, 0), 3);
    EXPECT_EQ(mixtest::ApiLogCount("EvtLinkActivateInd at link 3"), 1u);
}

TEST_F(KE1DeviceTest, AReferenceFailureInFreeRunIsReportedWhileTheBusIsActive) {
    KPlainBoard& board = Plain();
    board.StartOperation();
    board.SendConfig();  // a board delivers once it is ready
    Deliver(board, {0xE4, 0x00});  // the bus is not connected
    board.GetBoardH100()->SetFunction(kcfMaster);
    Deliver(board, {0xE4, 0x08});
    Deliver(board, {0xE4, 0x00});
    board.FlushSaveEvents();
    // Events go in order: one from the first two would come first.
    const std::vector<vx9test::KSeenEvent> seen = seenEvents.Await(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, KE1Device::EvReferenceFail);
    EXPECT_EQ(seen[0].object, -1);
    EXPECT_EQ(seen[0].device, 4711);
}

TEST_F(KE1DeviceTest, LinkCommandsCheckTheLinkAndH100SetupFails) {
    KPlainBoard& board = Plain();
    VX9_COMMAND command{};
    command.Object = 2;
    EXPECT_EQ(KE1Device::CmdResetLink(&board, &command, nullptr), ksInvalidParams);
    EXPECT_EQ(KE1Device::CmdClearLinkErrorCounter(&board, &command, nullptr), ksInvalidParams);
    command.Object = 1;
    Sent(0);
    EXPECT_EQ(KE1Device::CmdClearLinkErrorCounter(&board, &command, nullptr), ksSuccess);
    EXPECT_EQ(Sent(0), (std::vector<Bytes>{{0x2E, 0x01}, {0x2F, 0x01}}));
    EXPECT_EQ(KE1Device::CmdSetupH100(&board, &command, nullptr), ksFail);
}

TEST_F(KE1DeviceTest, H100SettingsGoOnlyToBoardsWithTheBus) {
    const Bytes setting = {0x50, 0x02, 0x07};
    KPlainBoard& without = Plain(7, 2);
    Sent(0);
    EXPECT_EQ(without.SendBoardCommand(kcgFirst, setting.data(), 3), ksNotAvailable);
    EXPECT_EQ(without.GetBoardH100()->GetConfig(2), KH100::Unset);
    EXPECT_TRUE(Sent(0).empty());
    KPlainBoard& with = Plain(7, 1);
    Sent(0);
    EXPECT_EQ(with.SendBoardCommand(kcgFirst, setting.data(), 3), ksSuccess);
    EXPECT_EQ(with.GetBoardH100()->GetConfig(2), 7);
    EXPECT_EQ(Sent(0), std::vector<Bytes>{setting});
}

int lastChannel = -1;
int RecordChannel(KChannelRef* channel, uint8_t* event) {
    lastChannel = static_cast<int>((*channel)->GetTimeSlot());
    return event[1];
}

TEST_F(KE1DeviceTest, TheFirstInterfaceCountsChannelsFromOne) {
    KPlainBoard& board = Plain();
    for (int code : {0xA0, 0x87})
        board.GetEvtDef(code)->Handler = reinterpret_cast<KDefHandler>(&RecordChannel);
    Bytes free = {0xA0, 0x05};
    Bytes copy = free;
    board.ProcessEvent(0, free.data(), kdmImmediate, 0);
    EXPECT_EQ(lastChannel, -1);  // channel events wait for the dispatcher
    board.ProcessEvent(0, copy.data(), kdmDeferred, 0);
    EXPECT_EQ(lastChannel, 4);
    EXPECT_EQ(copy[1], 0x05);
    // Line signalling is followed at once, and the buffer stays as read.
    Bytes line = {0x87, 0x0A, 0x00};
    board.ProcessEvent(0, line.data(), kdmImmediate, 0);
    EXPECT_EQ(lastChannel, 9);
    EXPECT_EQ(line[1], 0x0A);
    lastChannel = -1;
    board.ProcessEvent(0, line.data(), kdmDeferred, 0);
    EXPECT_EQ(lastChannel, -1);
}

TEST_F(KE1DeviceTest, ConfigurationWaitsForTheStartThenConfiguresBusFeaturesLinksAndEcho) {
    KPlainBoard& board = Plain(0, 1, 4);
    board.ConfigReloaded();
    EXPECT_FALSE(board.GetEnabledFeatures());
    board.StartOperation();
    Sent(0);
    Sent(1);
    board.SendConfig();
    EXPECT_EQ(busConfig->configured, std::vector<KMixerDevice*>{&board});
    EXPECT_EQ(board.GetEnabledFeatures(), 2);
    EXPECT_TRUE(Holds(Sent(1), {0x4F, 0x02}));
    const std::vector<Bytes> first = Sent(0);
    for (uint8_t link = 0; link < 4; ++link)
        EXPECT_TRUE(Holds(first, {0x2E, link})) << int(link);
    EXPECT_TRUE(Holds(first, {0x45, 0xFF, 0x3C, 0x03, 0x3C, 0x02, 0x78}));
    EXPECT_EQ(bridge.leds, (std::vector<std::pair<int, KLedState>>{
                               {0, klsToggle}, {1, klsOn}, {2, klsOn}, {3, klsOn}, {4, klsOn}}));
}

TEST_F(KE1DeviceTest, EveryChannelGetsTheBoardsDspFeaturesAndTheMediaServersTdd) {
    KPlainBoard& board = Plain();
    for (uint32_t n : {0u, 59u}) {
        const KDspHandlerList& handlers = board.GetChannelList().GetChannel(n)->DspHandlers();
        EXPECT_EQ(handlers.Get(KDspFeatures::Beep), board.GetDefaultDspHandler());
        EXPECT_EQ(handlers.Get(KDspFeatures::FskDetection), board.GetDefaultDspHandler());
        EXPECT_EQ(handlers.Get(KDspFeatures::Tdd), &KDevice::HmpDspHandler);
    }
}

}  // namespace
