#include <gtest/gtest.h>

#include "KFXOTestSupport.h"

using namespace fxotest;

namespace {

TEST_F(KFXODeviceTest, EachSubmodelLoadsItsDescriptorFpgaImagesAndFirmware) {
    const struct {
        uint32_t subModel;
        uint8_t lines;
        uint32_t boundModel;
        const char* descriptor;
        std::vector<std::string> files;
    } cases[] = {
        {0, 8, 0, "qfxo80.dat", {"qfxo.qfw"}},
        {1, 8, 0, "qfxo80.dat", {"qfxo.qfw"}},
        {2, 16, 2, "qfxo160.dat", {"anahi160.qfw", "anahi161.qfw", "anahi162.qfw", "qfxo16.qfw"}},
        {3, 24, 3, "qfxo240.dat", {"anahi240.qfw", "anahi241.qfw", "anahi242.qfw", "qfxo24.qfw"}},
    };
    for (const auto& c : cases) {
        fxoBridge.resets = 0;
        KFXODevice& device = Fxo(c.subModel, c.lines);
        EXPECT_STREQ(device.GetDeviceFileName(), c.descriptor) << c.subModel;
        EXPECT_EQ(Files(), c.files) << c.subModel;
        // One reset before the firmware and one after each FPGA image.
        EXPECT_EQ(fxoBridge.resets, static_cast<int>(c.files.size())) << c.subModel;
        EXPECT_EQ(device.GetDeviceSubtype(), static_cast<int>(c.boundModel));
        EXPECT_EQ(device.GetChannelCount(), c.lines);
        EXPECT_EQ(device.GetInterfaceStatusSize(), 0u);
        EXPECT_EQ(device.GetTech(), "FXO");
    }
}

struct KEchoVoip : KFXOVoIPDevice {
    using KMixerDevice::SetEchoConfig;
};

TEST_F(KFXODeviceTest, TheVoipBoardTakesItsOwnFilesAndItsResourcesAsVoipChannels) {
    KEchoVoip& device = Fxo<KEchoVoip>(2, 16, 5, 12);
    EXPECT_STREQ(device.GetDeviceFileName(), "qfxov180.dat");
    EXPECT_EQ(Files(), std::vector<std::string>{"qfxov.qfw"});
    EXPECT_EQ(device.GetDeviceSubtype(), 0);
    EXPECT_EQ(device.GetChannelCount(), 16);
    // The descriptor's status size stands on this board.
    EXPECT_EQ(device.GetInterfaceStatusSize(), 0x10u);
    VX9_DEVICE_CONFIG config{};
    device.GetDeviceConfig(&config);
    EXPECT_EQ(config.ChannelCount, 16);
    const struct {
        uint32_t echo;
        bool canceller;
    } echoes[] = {{0, false}, {1, true}, {4, true}, {KMixerDevice::EchoFailure, false}};
    for (const auto& e : echoes) {
        device.SetEchoConfig(e.echo);
        EXPECT_EQ(device.HasEchoCanceller(), e.canceller) << e.echo;
    }
}

TEST_F(KFXODeviceTest, ChannelsUseTheBoardsDspFeaturesAndTheMediaServersTeletype) {
    KFXODevice& device = Fxo(0, 8);
    ASSERT_EQ(device.GetChannelList().GetChannelCount(), 8u);
    for (unsigned line = 0; line < 8; ++line) {
        KChannelRef channel = device.GetFxoChannel(line);
        EXPECT_EQ(channel->GetSignaling(), ksigAnalogFXO);
        EXPECT_EQ(channel->DspHandlers().Get(KDspFeatures::EchoCanceller),
                  device.GetDefaultDspHandler());
        EXPECT_EQ(channel->DspHandlers().Get(KDspFeatures::Tdd), &KDevice::HmpDspHandler);
    }
    EXPECT_THROW(device.GetFxoChannel(8), std::out_of_range);
}

TEST_F(KFXODeviceTest, DaughterBoardsGiveEachGroupOfFourLinesItsType) {
    uint8_t event[] = {KFXODevice::EvtIdDaughterCardCode, 0x06, 0xF6, 0, 0, 0, 0, 0};
    const struct {
        uint32_t type, subModel;
        uint8_t lines;
        std::vector<uint32_t> groups;  // one type per group of four lines
    } cases[] = {
        {1, 2, 16, {6, 15, 6, 0}},
        {1, 3, 24, {6, 15, 6, 0, 0, 0}},
        {5, 0, 16, {6, 15, 0, 0}},  // the VoIP board reports its first eight lines only
    };
    for (const auto& c : cases) {
        KFXODevice& device =
            c.type == 5 ? Fxo<KFXOVoIPDevice>(c.subModel, c.lines, 5) : Fxo(c.subModel, c.lines);
        VX9_CMD_DEF* row = device.GetEvtDef(event[0]);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(KFXODevice::EvtIdDaughterCard(&device, event, row), 0);
        for (unsigned line = 0; line < c.lines; ++line)
            EXPECT_EQ(DaughterOf(device, line), c.groups[line / 4]) << c.type << " line " << line;
        EXPECT_EQ(device.GetDeviceSubtype(), static_cast<int>(c.subModel));
        EXPECT_TRUE(device.GetFxoChannel(4).Get<KFXOChannel>().IsLineInterface());
    }
}

TEST_F(KFXODeviceTest, AStandardDaughterBoardMarksTheEightLineBoardAsSubmodelOne) {
    KFXODevice& device = Fxo(0, 8);
    uint8_t event[] = {KFXODevice::EvtIdDaughterCardCode, 0x00, 0x36, 0, 0, 0, 0, 0};
    KFXODevice::EvtIdDaughterCard(&device, event, device.GetEvtDef(event[0]));
    EXPECT_EQ(device.GetDeviceSubtype(), 1);
    EXPECT_EQ(DaughterOf(device, 0), 6u);
    EXPECT_EQ(DaughterOf(device, 4), 0u);  // 3 is no known line interface
    EXPECT_FALSE(device.GetFxoChannel(0).Get<KFXOChannel>().IsLineInterface());
}

TEST_F(KFXODeviceTest, DaughterBoardsOfAnotherBoardAreRefused) {
    KTestBoard& other = Board(0, 2);
    uint8_t event[] = {KFXODevice::EvtIdDaughterCardCode, 0x06, 0x06, 0, 0, 0, 0, 0};
    EXPECT_EQ(KFXODevice::EvtIdDaughterCard(&other, event, nullptr), 0);
    EXPECT_EQ(ApiLogCount("Received EvtIdDaughterCard on non FXO device."), 1u);
}

TEST_F(KFXODeviceTest, AnEventForALineBeyondTheBoardIsDroppedWithANotice) {
    KFXODevice& device = Fxo(0, 8);
    device.InitializeCallbacks();
    const VX9_CMD_DEF* ring = device.GetEvtDef(202);
    ASSERT_NE(ring, nullptr);
    ASSERT_EQ(ring->ObjectKind, static_cast<uint32_t>(kokChannel));
    uint8_t event[16] = {202, 8};
    EXPECT_EQ(device.ProcessEvent(0, event, kdmDeferred, 0), static_cast<int>(ring->MessageLength));
    EXPECT_EQ(ApiLogCount("Received CLH_LIBERACAO with an invalid channel 8"), 1u);
    // The event rows of the board: the daughter boards' handler is installed.
    EXPECT_EQ(device.GetEvtDef(186)->Handler,
              reinterpret_cast<KDefHandler>(&KFXODevice::EvtIdDaughterCard));
    EXPECT_EQ(device.GetEvtDef(203)->Handler, nullptr);
}

TEST_F(KFXODeviceTest, TheStartBlinksLedZeroAndLightsTheOthers) {
    KFXODevice& device = Fxo(0, 8);
    device.StartOperation();
    const std::vector<std::pair<int, KLedState>> started = {
        {0, klsToggle}, {1, klsOn}, {2, klsOn}, {3, klsOn}, {4, klsOn}};
    EXPECT_EQ(fxoBridge.leds, started);
    EXPECT_EQ(Intf(0).log.back(), "StartCommunication");
    fxoBridge.leds.clear();
    device.LedEvent();
    EXPECT_EQ(fxoBridge.leds, (std::vector<std::pair<int, KLedState>>{{0, klsToggle}}));
}

TEST_F(KFXODeviceTest, TheTwentyFourLineBoardSendsItsLineSensibility) {
    const struct {
        uint32_t subModel;
        uint8_t lines;
        const char* system;
        std::vector<Bytes> sent;
    } cases[] = {
        {3, 24, "FXOLineSensibility: {'4711.FXO': 48}", {{0x5A, 0, 1}, {0x5A, 1, 1}}},
        {3, 24, "FXOLineSensibility: {'4711.FXO': 47}", {{0x5A, 0, 0}, {0x5A, 1, 0}}},
        {3, 24, "FXOLineSensibility: {'4712.FXO': 0}", {{0x5A, 0, 1}, {0x5A, 1, 1}}},
        {2, 16, "FXOLineSensibility: {'4711.FXO': 48}", {}},
        {0, 8, "FXOLineSensibility: {'4711.FXO': 48}", {}},
    };
    for (const auto& c : cases) {
        LoadSystem(c.system);
        KFXODevice& device = Fxo(c.subModel, c.lines);
        device.ConfigReloaded();  // not yet configuring: nothing is sent
        EXPECT_TRUE(CommandsOf(0x5A).empty());
        device.SendConfig();
        EXPECT_EQ(CommandsOf(0x5A), c.sent) << c.system << " submodel " << c.subModel;
    }
}

// The events the application received.
TEST_F(KFXOStartedBoardTest, ChannelEventsOfTheBoardReachTheApplicationAsCallEvents) {
    EnableApiTraces("CallControl=true\n");
    Started();
    const struct {
        Bytes event;
        int code, addInfo;
    } cases[] = {
        {{197, 5}, kceDtmfSendFinish, 0},
        {{201, 5, 3}, kcePulseDetected, '3'},
    };
    size_t seen = 0;
    for (const auto& c : cases) {
        Intf(0).Inject(c.event);
        Intf(0).DispatchEvents();
        const std::vector<vx9test::KSeenEvent> events = fxoEvents.Await(++seen);
        ASSERT_EQ(events.size(), seen) << int(c.event[0]);
        EXPECT_EQ(events.back().object, 5) << int(c.event[0]);
        EXPECT_EQ(events.back().code, c.code) << int(c.event[0]);
        EXPECT_EQ(events.back().addInfo, c.addInfo) << int(c.event[0]);
    }
    // The channel free event is the line's recovery: the line becomes free.
    const size_t before = CallControlLines("|D4711 C05| Physical ok");
    Intf(0).Inject({160, 5});
    Intf(0).DispatchEvents();
    const std::vector<vx9test::KSeenEvent> events = fxoEvents.Await(++seen);
    ASSERT_EQ(events.size(), seen);
    EXPECT_EQ(events.back().code, kceChannelFree);
    EXPECT_EQ(CallControlLines("|D4711 C05| Physical ok"), before + 1);
}

// A dropped collect call on a board line: the board commands that the rows
// of CM_DISCONNECT (3) and CM_CONNECT (5) map to, for the line, one delay
// apart.
TEST_F(KFXOStartedBoardTest, ADroppedCollectCallSendsTheMappedBoardCommands) {
    KFXODevice& device = Started();
    VX9_COMMAND drop{3, 12, nullptr};
    ASSERT_EQ(device.SendCommand(&drop), ksSuccess);
    timers.Advance(299);
    EXPECT_TRUE(Intf(0).Commands().empty());
    timers.Advance(1);
    EXPECT_EQ(Intf(0).Commands(), (std::vector<Bytes>{{0x03, 3}}));
    timers.Advance(300);
    EXPECT_EQ(Intf(0).Commands(), (std::vector<Bytes>{{0x05, 3}}));
    timers.Advance(1000);
    EXPECT_TRUE(Intf(0).Commands().empty());
}

}  // namespace
