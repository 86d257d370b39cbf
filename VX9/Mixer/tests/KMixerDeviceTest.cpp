#include <gtest/gtest.h>

#include <cstdio>

#include "ROzozi/KConfig.h"
#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/Config/tests/KConfigTestSupport.h"
#include "VX9/KApi.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KChannelFeatures.h"
#include "VX9/KCommandParams.h"
#include "VX9/Mixer/tests/KMixerTestSupport.h"
#include "callprogress/KFreqDetectedData.h"

using namespace mixtest;

namespace {

using config::test::MessageOf;

class KMixerBoard : public KMixerFixture {
protected:
    VX9_CMD_DEF& EventRow(KTestBoard& board, int code, uint32_t length, uint32_t kind,
                          KDefHandler handler = nullptr, uint32_t mapped = 0) {
        VX9_CMD_DEF& row = *board.GetEvtDef(code);
        row.MessageLength = length;
        row.ObjectKind = kind;
        row.Handler = handler;
        row.MappedCode = mapped;
        return row;
    }
    // Sends the configuration, so that the board is ready.
    KTestBoard& ReadyBoard(uint32_t type, uint32_t channels,
                           const std::string& descriptor = kDescriptor) {
        KTestBoard& board = Board(type, channels, descriptor);
        board.SendConfig();
        return board;
    }
};

// ---- Command groups and interfaces

TEST_F(KMixerBoard, CommandGroupsReachTheirInterfaces) {
    KTestBoard& one = Board(0, 2, kDescriptor, 0, 0);
    EXPECT_EQ(one.GetInterfaceCount(), 1u);
    const uint8_t bytes[] = {0x11, 0x22, 0x33};
    EXPECT_EQ(one.SendBoardCommand(kcgFirst, bytes, 3), ksSuccess);
    EXPECT_EQ(one.SendBoardCommand(kcgSecond, bytes, 1), ksSuccess);
    EXPECT_EQ(Intf(0).Commands(), (std::vector<Bytes>{{0x11, 0x22, 0x33}, {0x11}}));
    EXPECT_EQ(MessageOf<KBaseException>(
                  [&] { one.SendBoardCommand(static_cast<KCommandGroup>(2), bytes, 3); }),
              "SendBoardCommand to invalid group 2 (dev=4711)");

    KTestBoard& two = Board(0, 2);
    two.SendBoardCommand(kcgSecond, bytes, 2);
    EXPECT_TRUE(Intf(0).Commands().empty());
    EXPECT_EQ(Intf(1).Commands(), (std::vector<Bytes>{{0x11, 0x22}}));
    EXPECT_EQ(MessageOf<KTemplateException<KSingleParam>>([&] { two.SendToIntf(2, bytes, 3); }),
              "Invalid interface 2 (dev=4711 max=2)");
    EXPECT_EQ(MessageOf<KTemplateException<KSingleParam>>([&] { two.SendToIntf(-1, bytes, 3); }),
              "Invalid interface -1 (dev=4711 max=2)");
}

TEST_F(KMixerBoard, ARawCommandOfTheApiIsRefusedBeyondOneLengthByte) {
    KTestBoard& board = Board(0, 2);
    std::vector<uint8_t> bytes(256, 7);
    EXPECT_EQ(board.SendBoardCommand(0, bytes.data(), 256), ksInvalidParams);
    EXPECT_EQ(board.SendBoardCommand(0, bytes.data(), -1), ksInvalidParams);
    EXPECT_TRUE(Intf(0).Commands().empty());
    EXPECT_EQ(board.SendBoardCommand(0, bytes.data(), 255), ksSuccess);
    EXPECT_EQ(Intf(0).Commands(), std::vector<Bytes>{Bytes(255, 7)});
    EXPECT_EQ(ApiLogCount("Raw command of 256 bytes refused"), 1u);
}

TEST_F(KMixerBoard, ModemLinesAndControlsLeaveAsBoardCommands) {
    KTestBoard& board = Board(0, 2, kDescriptor, 0, 0);
    const KChannelRef channel = board.GetChannelList().GetChannel(1);
    const auto slot = static_cast<uint8_t>(channel->GetTimeSlot());
    KMessageHandler& handler = board.GetMessageHandler();
    handler.SendAtCommand(channel, "AT", true);
    handler.SendAtCommand(channel, "0011", false);
    handler.EnableModem(channel);
    handler.DisableModem(channel);
    handler.SendModemControl(channel, 3);
    EXPECT_EQ(Intf(0).Commands(), (std::vector<Bytes>{{0x4D, slot, 3, 'A', 'T', 0x0D},
                                                      {0x4D, slot, 4, '0', '0', '1', '1'},
                                                      {78, slot, 12},
                                                      {78, slot, 10},
                                                      {78, slot, 3}}));
    // 251 characters and CR fill a board command of 255 bytes; longer
    // lines are refused whole, by the board or by the handler.
    handler.SendAtCommand(channel, std::string(251, 'A').c_str(), true);
    EXPECT_ANY_THROW(handler.SendAtCommand(channel, std::string(252, 'A').c_str(), true));
    EXPECT_EQ(MessageOf<KBaseException>(
                  [&] { handler.SendAtCommand(channel, std::string(253, 'A').c_str(), true); }),
              "MODEM_TX : \"string too long (253)\"");
    const std::vector<Bytes> sent = Intf(0).Commands();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), 255u);
}

TEST_F(KMixerBoard, BindingCreatesTheInterfacesAndMixersOfTheDescriptor) {
    KTestBoard& board = Board(0, 2, kDescriptor + "CommunicationType=2\n");
    EXPECT_EQ(bridge.initialized, 1);
    EXPECT_EQ(bridge.contexts, (std::vector<int>{0, 1}));
    EXPECT_TRUE(Intf(0).bound);
    EXPECT_EQ(Intf(0).kind, kikDevPolling);
    EXPECT_EQ(Intf(1).number, 1);
    EXPECT_EQ(Intf(1).device, &board);
    EXPECT_EQ(board.callbacks, 1);
    EXPECT_EQ(board.GetMixerCount(), 4u);
    EXPECT_EQ(board.GetMixer(3)->GetTrackCount(), 8u);
    EXPECT_EQ(board.GetMixer(4), nullptr);
    board.CheckDspInitialization();
    EXPECT_EQ(Intf(0).log, std::vector<std::string>{"IdentifyChip"});
    EXPECT_EQ(Intf(1).log, std::vector<std::string>{"IdentifyChip"});
    EXPECT_EQ(board.firmware, 1);
}

TEST_F(KMixerBoard, InitializeBindsTheBridgeOfItsKindAndLoadsTheFirmware) {
    rozozi::test::KTestEnvironment::WriteFile(
        std::string(KHostSystem::GetWorkDirectory()) + "config/devices.yaml",
        "Devices:\n- 4711: {Type: Q2E1600, Links: [{0: {Profile: E1 ISDN}}]}\n");
    rozozi::test::KTestEnvironment::WriteFile(
        std::string(KHostSystem::GetWorkDirectory()) + "config/profiles.yaml",
        "ChannelGroupProfiles:\n- E1 ISDN: {Type: ISDN}\n");
    rozozi::test::KTestEnvironment::WriteFile(
        std::string(KHostSystem::GetWorkDirectory()) + "config/system.yaml",
        "Network:\n  LocalAudioInterface: 10.1.2.3\n");
    WriteDescriptor("mixtest.dat", kDescriptor);
    KTestBoard usb(0, 2);
    usb.bridgeType = 7;
    EXPECT_EQ(MessageOf<KBaseException>([&] { usb.Initialize(); }),
              "Unknown bridge type 7 (dev=4711)");
    KTestBoard board(0, 2);
    board.SetVoip(3);
    PlxBridge = &bridge;
    board.Initialize();
    PlxBridge = nullptr;
    EXPECT_EQ(board.GetProps().SubModel, KDeviceProps::GetDevProps("Q2E1600").SubModel);
    EXPECT_EQ(bridge.initialized, 1);
    EXPECT_EQ(board.firmware, 1);
    EXPECT_EQ(board.GetMixerCount(), 4u);
    EXPECT_EQ(board.AudioPump().GetBuffer().size(), 12u);
}

TEST_F(KMixerBoard, FewerMixersThanChannelsAreRefused) {
    WriteDescriptor("mixtest.dat", kDescriptor);
    KTestBoard board(0, 5);
    board.KDevice::Initialize();
    EXPECT_EQ(MessageOf<KDeviceException>([&] { board.SetBridge(&bridge); }),
              "MixerCount 4 is below the channel count 5(dev=0/4711)");
}

TEST_F(KMixerBoard, ReleaseStopsTheInterfacesAndTheBoardAfterTheDspsFinish) {
    KTestBoard& board = Board(0, 2);
    const uint64_t before = clock.now;
    board.ReleaseObjects();
    EXPECT_EQ(clock.now - before, 1000u);
    EXPECT_EQ(bridge.stopped.size(), 1u);
    ASSERT_EQ(retiredLogs.size(), 2u);
    for (const auto& log : retiredLogs)
        EXPECT_EQ(log, std::vector<std::string>{"StopCommunication"});
    EXPECT_EQ(board.GetIntf(0), nullptr);
    EXPECT_EQ(board.GetMixer(0), nullptr);
    EXPECT_FALSE(board.IsReady());
}

// ---- Start and configuration

TEST_F(KMixerBoard, StartOperationConnectsEveryChannelsMixer) {
    KTestBoard& e1 = Board(0, 2);
    e1.StartOperation();
    EXPECT_EQ(Intf(1).Commands(), (std::vector<Bytes>{{0x3F, 3, 0, 0, 5, 0},
                                                      {0x3F, 3, 0, 1, 9, 15},
                                                      {0x3F, 0, 0, 1, 8, 0},
                                                      {0x3F, 3, 1, 0, 5, 1},
                                                      {0x3F, 3, 1, 1, 9, 15},
                                                      {0x3F, 0, 1, 1, 8, 1}}));
    KTestBoard& recorder = Board(3, 1);
    recorder.StartOperation();
    EXPECT_EQ(Intf(1).Commands(),
              (std::vector<Bytes>{{0x3F, 3, 0, 0, 5, 0}, {0x3F, 3, 0, 1, 9, 15}}));
}

TEST_F(KMixerBoard, SendConfigStartsTheChannelsOnceAndMakesTheBoardReady) {
    KTestBoard& board = Board(0, 2, kDescriptor + ">A0A0B\n>B01\n");
    EXPECT_FALSE(board.IsReady());
    board.SendConfig();
    EXPECT_TRUE(board.IsReady());
    EXPECT_TRUE(board.IsActive());
    EXPECT_EQ(Intf(0).Commands(), (std::vector<Bytes>{{0x0A, 0x0B}}));
    // Reset of the two channels' mixers, then the descriptor's command.
    EXPECT_EQ(Intf(1).Commands(), (std::vector<Bytes>{{0x3F, 0, 0, 0xFF, 9, 15},
                                                      {0x3F, 0, 0, 1, 8, 0},
                                                      {0x3F, 0, 1, 0xFF, 9, 15},
                                                      {0x3F, 0, 1, 1, 8, 1},
                                                      {0x01}}));
    board.ConfigReloaded();
    EXPECT_TRUE(Intf(0).Commands().empty());
    EXPECT_TRUE(Intf(1).Commands().empty());
    board.SetUnplugged(true);
    EXPECT_FALSE(board.IsActive());
}

TEST_F(KMixerBoard, DescriptorCommandsStopAtABadInterfaceAndSendCompletePairs) {
    Board(0, 2, kDescriptor + ">A01020\n>A03\n", 0, 0).SendConfig();
    EXPECT_EQ(Intf(0).Commands(), (std::vector<Bytes>{{0x3F, 0, 0, 0xFF, 9, 15},
                                                      {0x3F, 0, 0, 1, 8, 0},
                                                      {0x3F, 0, 1, 0xFF, 9, 15},
                                                      {0x3F, 0, 1, 1, 8, 1},
                                                      {0x01, 0x02},
                                                      {0x03}}));
    EXPECT_EQ(ApiLogCount("Invalid command in hardware descriptor file."), 1u);

    Board(0, 2, kDescriptor + ">B0102\n>A03\n", 0, 0).SendConfig();
    EXPECT_EQ(Intf(0).Commands().size(), 4u);  // the mixer resets only
    EXPECT_EQ(ApiLogCount("Invalid dsp identifier in a command of the hardware descriptor file."),
              1u);
}

// ---- Commands

int MixerHandler(KMixer* mixer, VX9_COMMAND* command, VX9_CMD_DEF*) {
    return static_cast<int>(mixer->GetDspChannel()) * 100 + command->Code;
}

TEST_F(KMixerBoard, MixerRowsReachTheMixerOfTheObject) {
    KTestBoard& board = Board(0, 2);
    VX9_CMD_DEF& row = *board.GetCmdDef(96);
    row.ObjectKind = kokMixer;
    row.Handler = reinterpret_cast<KDefHandler>(&MixerHandler);
    VX9_COMMAND command{3, 96, nullptr};
    EXPECT_EQ(board.SendCommand(&command), ksFail);  // not operating yet
    board.SendConfig();
    EXPECT_EQ(board.SendCommand(&command), 196);  // mixer 3 drives DSP channel 1
    command.Object = 4;
    EXPECT_EQ(board.SendCommand(&command), ksInvalidParams);
    command.Object = 0;
    row.Handler = nullptr;
    EXPECT_EQ(board.SendCommand(&command), ksFail);
    board.InitCmdDef(96, reinterpret_cast<KDefHandler>(&KMixer::CmdMixer));
    EXPECT_EQ(board.SendCommand(&command), ksNotAvailable);
    command.Code = 300;
    EXPECT_EQ(board.SendCommand(&command), ksNotAvailable);
}

// ---- Board events

struct KSeen {
    int calls = 0;
    uint32_t interface = 99;
    KMixerChannel* channel = nullptr;
} seen;

int DeviceEventHandler(KMixerDevice*, uint8_t*, VX9_CMD_DEF* row) {
    ++seen.calls;
    seen.interface = row->Interface;
    return 0;
}

int ChannelEventHandler(KChannelRef* channel, uint8_t*) {
    ++seen.calls;
    seen.channel = channel->Channel();
    return 0;
}

TEST_F(KMixerBoard, EventsReachTheirHandlersOnlyInTheDeferredPass) {
    KTestBoard& board = ReadyBoard(0, 2);
    seen = {};
    EventRow(board, 0x90, 4, kokDevice, reinterpret_cast<KDefHandler>(&DeviceEventHandler));
    EventRow(board, 0x91, 3, kokChannel, reinterpret_cast<KDefHandler>(&ChannelEventHandler));
    uint8_t device[] = {0x90, 0, 0, 0};
    uint8_t channel[] = {0x91, 1, 0};
    EXPECT_EQ(board.ProcessEvent(1, device, kdmImmediate, 0), 4);
    EXPECT_EQ(board.ProcessEvent(1, channel, kdmImmediate, 0), 3);
    EXPECT_EQ(seen.calls, 0);
    EXPECT_EQ(board.ProcessEvent(1, device, kdmDeferred, 0), 4);
    EXPECT_EQ(seen.interface, 1u);
    EXPECT_EQ(board.ProcessEvent(0, channel, kdmDeferred, 0), 3);
    EXPECT_EQ(seen.channel, board.Channel(1));
    EXPECT_EQ(seen.calls, 2);
}

TEST_F(KMixerBoard, EventsOfUnknownCodesAndChannelsAreSkippedWithAWarning) {
    KTestBoard& board = ReadyBoard(0, 2);
    seen = {};
    EventRow(board, 0x91, 3, kokChannel, reinterpret_cast<KDefHandler>(&ChannelEventHandler));
    EventRow(board, 0x92, 5, kokChannel);
    uint8_t invalidChannel[] = {0x91, 2, 0};
    uint8_t unknown[] = {0x77, 0, 0};
    uint8_t unhandled[] = {0x92, 0, 0, 0, 0};
    EXPECT_EQ(board.ProcessEvent(0, invalidChannel, kdmImmediate, 0), 3);
    EXPECT_EQ(board.ProcessEvent(0, unknown, kdmDeferred, 0), 1);
    EXPECT_EQ(board.ProcessEvent(0, unhandled, kdmDeferred, 0), 5);
    EXPECT_EQ(seen.calls, 0);
    EXPECT_EQ(ApiLogCount("Reception of event 91 in an invalid channel 2."), 1u);
    EXPECT_EQ(ApiLogCount("Unknow event: 77"), 1u);
}

TEST_F(KMixerBoard, ARunOfUnderrunsIsConsumedWithOneStarvationLine) {
    KTestBoard& board = ReadyBoard(0, 2);
    uint8_t events[] = {206, 206, 206, 199, 0, 0x12, 0};
    EXPECT_EQ(board.ProcessEvent(0, events, kdmDeferred, 0), 3);
    EXPECT_EQ(ApiLogCount("DSP buffer starved 3 times"), 1u);
    EXPECT_EQ(board.ProcessEvent(0, events + 3, kdmDeferred, 0), 3);
    EXPECT_EQ(board.AudioPump().GetAddress(0), 0x4012);
}

TEST_F(KMixerBoard, TheAudioAddressListEndsAtItsMarker) {
    KTestBoard& board = ReadyBoard(0, 2);
    uint8_t address[] = {199, 0x00, 0x12};
    uint8_t end[] = {199, 0xFF, 0xFF};
    board.ProcessEvent(0, address, kdmDeferred, 0);
    EXPECT_FALSE(board.AudioPump().IsComplete());
    board.ProcessEvent(0, end, kdmDeferred, 0);
    EXPECT_TRUE(board.AudioPump().IsComplete());
    EXPECT_EQ(board.AudioPump().GetBufferCount(), 1u);
    EXPECT_EQ(MessageOf<KDeviceException>([&] { board.ProcessEvent(0, address, kdmDeferred, 0); }),
              "Invalid firmware running in the dsp(dev=0/4711)");
    EXPECT_FALSE(board.AudioPump().IsComplete());
}

TEST_F(KMixerBoard, DetectedDigitsGoToTheHandlerAndItsErrorsAreWarnings) {
    KTestBoard& board = ReadyBoard(0, 2);
    EventRow(board, 0xC3, 3, kokChannel, nullptr, KMixerDevice::EvDtmfDetected);
    uint8_t digit[] = {0xC3, 1, 5};
    EXPECT_EQ(board.ProcessEvent(0, digit, kdmDeferred, 1234), 3);
    EXPECT_EQ(board.dtmf, (std::vector<std::pair<uint8_t, uint32_t>>{{5, 1234}}));
    board.dtmfThrowsApi = true;
    EXPECT_EQ(board.ProcessEvent(0, digit, kdmDeferred, 1), 3);
    EXPECT_EQ(ApiLogCount("Invalid tone exception: bad tone 5 (chan=1)"), 1u);
}

TEST_F(KMixerBoard, EchoStatusSetsTheCancellerConfiguration) {
    struct Case {
        uint32_t type;
        uint8_t second, third;
        uint32_t voip;
        int echo;
        bool warned;
    } cases[] = {
        {0, 0x20, 0x40, 0, 1, false}, {0, 0x20, 0x80, 0, 3, false}, {0, 0x40, 0x40, 0, 2, false},
        {0, 0x40, 0xC0, 0, 4, false}, {5, 0x08, 0x40, 0, 1, false}, {0, 0x00, 0x40, 0, 0, false},
        {0, 0x60, 0x40, 2, 0, true},  {7, 0x00, 0x00, 0, 0, true},
    };
    for (const Case& c : cases) {
        KTestBoard& board = Board(c.type, 2);
        board.SetVoip(c.voip);
        const size_t before = ApiLogCount("WARNING: echo canceller not present in a VoIP system");
        uint8_t event[] = {0x80, c.second, c.third};
        KMixerDevice::EvtStatusEcho(&board, event, nullptr);
        EXPECT_EQ(board.GetEchoConfig(), c.echo) << int(c.second) << " " << int(c.third);
        EXPECT_EQ(ApiLogCount("WARNING: echo canceller not present in a VoIP system") - before,
                  c.warned ? 1u : 0u);
    }
    KTestBoard& failed = Board(0, 2);
    failed.SetEchoConfig(KMixerDevice::EchoFailure);
    uint8_t event[] = {0x80, 0x20, 0x40};
    KMixerDevice::EvtStatusEcho(&failed, event, nullptr);
    EXPECT_EQ(failed.GetEchoConfig(), KMixerDevice::EchoFailure);
}

TEST_F(KMixerBoard, DspWarningsNameTheInterface) {
    KTestBoard& board = Board(0, 2);
    VX9_CMD_DEF row{};
    row.Interface = 1;
    uint8_t event[] = {0x81, 0x3C};
    KMixerDevice::EvtInvalidCommand(&board, event, &row);
    KMixerDevice::EvtBufferOverflow(&board, event, &row);
    KMixerDevice::EvtProcOverload(&board, event, &row);
    const std::string log = ApiLogText();
    EXPECT_NE(log.find("Invalid command in interface: 3C"), std::string::npos);
    EXPECT_NE(log.find("Interface buffer overflow"), std::string::npos);
    EXPECT_NE(log.find("DSP overload"), std::string::npos);
}

// ---- Tick

TEST_F(KMixerBoard, TheTickReachesEveryChannelAndTheLedsEveryFifthTime) {
    KTestBoard& board = Board(0, 2);
    for (uint32_t tick = 1; tick <= 10; ++tick)
        board.SoftTimerEvent(tick);
    EXPECT_EQ(board.leds, 2);
}

// ---- Records, firmware name and description

TEST_F(KMixerBoard, RecordsOfTheBoardAndTheDevice) {
    std::string many = kDescriptor;
    many.replace(many.find("MixerCount=4"), 12, "MixerCount=40");
    KTestBoard& board = Board(3, 60, many);
    board.SetSubModel(2);
    board.SetCtbus(16);
    board.h100 = true;
    board.bus.SetFunction(kcfMaster);
    VX9_DEVICE_CONFIG device{};
    EXPECT_EQ(board.GetDeviceConfig(&device), ksSuccess);
    EXPECT_EQ(device.DeviceModel, 2);
    EXPECT_EQ(device.SerialNumber, 4711);
    EXPECT_EQ(device.LinkCount, 1);
    EXPECT_EQ(device.ChannelCount, 30);
    VX9_BOARD_CONFIG config{};
    EXPECT_EQ(board.GetBoardConfig(&config), ksSuccess);
    EXPECT_EQ(config.MixerCount, 64);
    EXPECT_EQ(config.MixerCapacity, 8);
    EXPECT_EQ(config.CtBusMode, 1);
    EXPECT_EQ(config.CtBusChannelCount, 16);

    KTestBoard& fxo = Board(1, 2);
    fxo.h100 = true;
    fxo.bus.SetFunction(kcfMaster);
    fxo.links = 4;
    fxo.GetBoardConfig(&config);
    EXPECT_EQ(config.CtBusMode, 4);  // this board type has no CT-bus mode
    fxo.GetDeviceConfig(&device);
    EXPECT_EQ(device.LinkCount, 0);
    EXPECT_EQ(device.ChannelCount, 2);
}

TEST_F(KMixerBoard, TheFirmwareNameTakesTheConfiguredCountry) {
    rozozi::test::KTestEnvironment::WriteFile(
        std::string(KHostSystem::GetWorkDirectory()) + "config/system.yaml",
        "System:\n  MfcPatternCountry: 3\n");
    KTestBoard& board = Board(0, 2);
    char name[] = "q2e1600aE85-60-BR.qfw";
    EXPECT_EQ(board.CheckFirmwareCountry(name), name);
    EXPECT_STREQ(name, "q2e1600aE85-60-CL.qfw");
    char plain[] = "q2e1600aE85-60.qfw";
    EXPECT_STREQ(board.CheckFirmwareCountry(plain), "q2e1600aE85-60.qfw");
}

TEST_F(KMixerBoard, TheDescriptionListsInterfacesChannelsAndBus) {
    KTestBoard& board = Board(1, 2);
    board.SetCtbus(8);
    board.h100 = true;
    board.bus.SetFunction(kcfSecondaryMaster);
    Intf(1).dspType = 1;
    char* text = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&text, &size);
    board.DescribeDevice(file);
    fclose(file);
    EXPECT_EQ(std::string(text, size),
              "FXO serial: 4711 model: 0 channel: 2\n"
              "\tDSP_A ID: 2186n\n\tDSP_B ID: 2185n\n"
              "\tChannels: 2\n\tNetwork channels: 2\n\tEnabled channels: 0\n"
              "\tH100 channels: 8\n\tCTbus function: Sec. master\n\tCTbus status: ACTIVE\n");
    free(text);
}

}  // namespace

namespace {

TEST_F(KMixerBoard, TheMessageHandlerSendsLinkCommandsToTheFirstInterface) {
    KTestBoard& board = Board(0, 2);
    KMixerMessageHandler& handler = board.GetMixerHandler();
    handler.StartLink(1);
    handler.StopLink(1);
    handler.RequestLinkErrors(&board, 2);
    handler.ClearLinkErrors(&board, 3);
    handler.ConfigureCRC4(1, true);
    handler.ConfigureCRC4(0, false);
    EXPECT_EQ(Intf(0).Commands(),
              (std::vector<Bytes>{{0x24, 1}, {0x2F, 2}, {0x2E, 3}, {0x55, 1, 1}, {0x55, 0, 0}}));
    EXPECT_TRUE(Intf(1).Commands().empty());
}

}  // namespace

namespace {

using KQueued = KQueuedEvent;

// The API events the board queued since the last look.
std::vector<KQueued> Flushed(KTestBoard& board) {
    return std::exchange(board.queued, {});
}

TEST_F(KMixerBoard, ChannelEventsOfTheBoardBecomeTheChannelsCallEvents) {
    using Decoder = int (*)(KChannelRef*, uint8_t*);
    struct Case {
        Decoder decoder;
        uint8_t code, data;
        KQueued expected;
    } cases[] = {
        {KMixerMessageHandler::OnCLH_INDIC_TARIFACAO, 0x85, 0, {kceBillingPulse, 1, 0}},
        {KMixerMessageHandler::OnCLH_FALHA_E1, 0xA3, 0, {kceChannelFail, 1, 0xA3}},
        {KMixerMessageHandler::OnCLH_FALHA_E1, 0xA7, 0, {kceChannelFail, 1, 0xA7}},
        {KMixerMessageHandler::OnCLH_DEST_NAO_ATENDE, 0xA8, 0, {kceNoAnswer, 1, 0}},
        {KMixerMessageHandler::OnCLH_FIM_TRANS_DTMF, 0xC5, 0, {kceDtmfSendFinish, 1, 0}},
        {KMixerMessageHandler::OnCLH_PULSO_DETECTADO, 0xC9, 7, {kcePulseDetected, 1, '7'}},
        {KMixerMessageHandler::OnCLH_PULSO_DETECTADO, 0xC9, 12, {kcePulseDetected, 1, '0'}},
    };
    KTestBoard& board = ReadyBoard(0, 2);
    for (const Case& c : cases) {
        KChannelRef channel = board.GetChannelList().GetChannel(1);
        uint8_t event[] = {c.code, 1, c.data};
        EXPECT_EQ(c.decoder(&channel, event), 0);
        EXPECT_EQ(Flushed(board), std::vector<KQueued>{c.expected}) << int(c.code);
    }
}

TEST_F(KMixerBoard, DetectedKeypadCodesAreDigitsAndOtherCodesTones) {
    KTestBoard& board = ReadyBoard(0, 2);
    KChannelRef channel = board.GetChannelList().GetChannel(0);
    const std::pair<uint8_t, char> digits[] = {{0x04, '1'}, {0x17, 'B'}, {0x34, '*'},
                                               {0x35, '0'}, {0x36, '#'}, {0x37, 'D'}};
    for (const auto& [code, digit] : digits) {
        uint8_t event[] = {0xC3, 0, code};
        KMixerMessageHandler::OnCLH_DTMF_DETECTADO(channel, event, 100);
        EXPECT_EQ(Flushed(board), (std::vector<KQueued>{{kceDtmfDetected, 0, digit}})) << int(code);
    }
    // Other bytes are tone codes: 0x08 is none, 249 (1100 Hz) is always
    // reported.
    uint8_t unknown[] = {0xC3, 0, 0x08};
    KMixerMessageHandler::OnCLH_DTMF_DETECTADO(channel, unknown, 100);
    EXPECT_TRUE(Flushed(board).empty());
    uint8_t tone[] = {0xC3, 0, 249};
    KMixerMessageHandler::OnCLH_DTMF_DETECTADO(channel, tone, 100);
    const std::vector<KQueued> reported = Flushed(board);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].code, kceToneBegin);
}

TEST_F(KMixerBoard, BoardToneCodesHaveTheirClassAndFrequencies) {
    const std::tuple<uint32_t, int, uint32_t, uint32_t> tones[] = {
        {208, 1, 350, 440}, {209, 1, 440, 480}, {210, 1, 480, 620}, {248, 1, 425, 0},
        {224, 5, 0, 0},     {232, 5, 0, 0},     {238, 4, 0, 0},     {239, 0, 0, 0},
        {240, 7, 0, 0},     {249, 3, 1100, 0},  {252, 3, 2100, 0},  {250, 6, 600, 0},
        {251, 6, 1000, 0},  {255, 0, 0, 0},
    };
    for (const auto& [code, tone, first, second] : tones) {
        EXPECT_EQ(KMixerMessageHandler::TranslateFrequency(code), tone) << code;
        uint32_t f1 = 9, f2 = 9;
        KMixerMessageHandler::RetrieveFrequencies(code, &f1, &f2);
        EXPECT_EQ(std::make_pair(f1, f2), std::make_pair(first, second)) << code;
    }
    EXPECT_EQ(MessageOf<KBaseException>([] { KMixerMessageHandler::TranslateFrequency(211); }),
              "Unrecognized frequency 211");
}

TEST(KMixerToneCodes, DetectedTonesHaveTheAnalysersToneCodes) {
    // kind, frequency, begin -> code
    const std::tuple<int32_t, uint32_t, bool, uint8_t> reports[] = {
        {0, 600, true, 0xFF},   {1, 425, false, 0xE8}, {4, 0, true, 0xEE},
        {5, 940, false, 0xEE},  {1, 350, true, 0xD0},  {2, 350, false, 0xE0},
        {1, 440, true, 0xD1},   {2, 440, false, 0xE1}, {1, 480, true, 0xD2},
        {3, 480, false, 0xE2},  {1, 425, true, 0xF8},  {2, 600, false, 0xFA},
        {2, 1000, true, 0xFB},  {3, 1100, true, 0xF9}, {3, 2100, false, 0xFC},
        {6, 1000, true, 0xFB},
    };
    for (const auto& [kind, frequency, begin, code] : reports) {
        KFreqDetectedData data;
        data.tone = kind;
        data.frequency0 = frequency;
        data.begin = begin;
        EXPECT_EQ(KMixerMessageHandler::TranslateFrequency(data), code)
            << kind << "/" << frequency << "/" << begin;
    }
    KFreqDetectedData unknown;
    unknown.tone = 2;
    unknown.frequency0 = 1234;
    unknown.frequency1 = 77;
    EXPECT_EQ(MessageOf<KTemplateException<KApi>>(
                  [&] { KMixerMessageHandler::TranslateFrequency(unknown); }),
              "Unrecognized FrequencyData 2[1234-77]");
}

constexpr int kDisconnect = 5;  // CM_DISCONNECT

TEST_F(KMixerBoard, TheMessageHandlerOpensHdlcSetsTheHookAndSendsMappedCommands) {
    KTestBoard& board = Board(0, 2);
    KMixerMessageHandler& handler = board.GetMixerHandler();
    handler.HdlcLinkActivateRequest(&board, 1);
    Bytes activate(32, 3);
    activate[0] = 0x21;
    activate[1] = 1;
    EXPECT_EQ(Intf(0).Commands(), (std::vector<Bytes>{{0x20, 1, 5, 0, 0, 0, 0}, activate}));
    handler.HdlcLinkActivateRequest(nullptr, 1);
    EXPECT_EQ(ApiLogCount("HdlcLinkActivateRequest exception: Bad attempt of converting KDevice "
                          "in KMixerDevice (dev=0)"),
              1u);

    KTestBoard& fxo = Board(1, 2);
    KChannelRef line = fxo.GetChannelList().GetChannel(1);
    fxo.GetMixerHandler().SetHook(line, KHook::OffHook);
    fxo.GetMixerHandler().SetHook(line, KHook::OnHook);
    EXPECT_EQ(Intf(0).Commands(), (std::vector<Bytes>{{0x05, 1}, {0x03, 1}}));

    // Group 0 of a board with E1 links counts channels from one.
    struct Case {
        uint32_t type;
        int links;
        uint32_t group;
        Bytes sent;
    } cases[] = {
        {0, 1, 0, {0x42, 2}}, {1, 0, 0, {0x42, 1}}, {8, 0, 0, {0x42, 2}}, {0, 1, 1, {0x42, 1}}};
    for (const Case& c : cases) {
        KTestBoard& mapped = Board(c.type, 2);
        mapped.links = c.links;
        VX9_CMD_DEF& row = *mapped.GetCmdDef(kDisconnect);
        row.MappedCode = 0x42;
        row.Interface = c.group;
        mapped.GetMixerHandler().SendFirmwareMappedCommand(mapped.GetChannelList().GetChannel(1),
                                                           kDisconnect);
        EXPECT_EQ(Intf(c.group).Commands(), std::vector<Bytes>{c.sent}) << c.type;
    }
}

TEST_F(KMixerBoard, CancellersOnTheCtBusMarkEveryChannelsEchoCanceller) {
    for (const int location : {0, 1}) {
        KTestBoard& board = Board(0, 2);
        board.echoCanceller = true;
        board.echoLocation = location;
        uint8_t event[] = {0x80, 0x20, 0x40};
        KMixerDevice::EvtStatusEcho(&board, event, nullptr);
        for (uint32_t c = 0; c < 2; ++c)
            EXPECT_EQ(board.Channel(c)->GetEnabledFeatures() & kcfEchoCanceller,
                      location == 1 ? uint32_t{kcfEchoCanceller} : 0u);
    }
}

}  // namespace

namespace {

// The time-slot commands of a CAS line share one code; the third byte says
// what the firmware does on the slot (numbered from 1).
TEST_F(KMixerBoard, SlotCommandsOfCasLinesCarryTheirSubCode) {
    KTestBoard& board = Board(0, 2);
    KMixerMessageHandler& handler = board.GetMixerHandler();
    const KChannelRef line = board.GetChannelList().GetChannel(1);
    handler.SetLine(line, 0x9);
    handler.SendMfc(line, 3);
    handler.SendMfc(line, 15);
    handler.SendMfc(line, 20);  // beyond the signals: no tone
    handler.ConfigureMFC(line, kcsFree);
    handler.ConfigureMFC(line, kcsIncoming);
    handler.ConfigureMFC(line, kcsOutgoing);
    handler.EnableAudioCAS(line, false);
    handler.PreConnect(line);
    handler.RequestLineState(line);
    EXPECT_EQ(Intf(0).Commands(),
              (std::vector<Bytes>{{0x18, 2, 0x09}, {0x18, 2, 0xF3}, {0x18, 2, 0xFF},
                                  {0x18, 2, 0xF0}, {0x18, 2, 0xE0}, {0x18, 2, 0xE9},
                                  {0x18, 2, 0xE8}, {0x18, 2, 0xD0}, {0x18, 2, 0xD0},
                                  {0x18, 2, 0xD1}}));
    EXPECT_THROW(
        {
            try {
                handler.ConfigureMFC(line, kcsFail);
            } catch (const KBaseException& e) {
                EXPECT_STREQ(e.what(), "Invalid CallStatus value (dev=4711 ch=1 callstatus=4)");
                throw;
            }
        },
        KBaseException);
    EXPECT_TRUE(Intf(0).Commands().empty());
    EXPECT_TRUE(Intf(1).Commands().empty());
}

// One command's length byte bounds an HDLC frame: the longest frame goes
// whole, a longer one is refused with a warning and nothing is sent.
TEST_F(KMixerBoard, HdlcFramesBeyondOneCommandAreRefusedNotCut) {
    KTestBoard& board = Board(0, 2);
    KMixerMessageHandler& handler = board.GetMixerHandler();
    handler.HdlcPhysicalDataRequest(&board, 1, "\x01\x02\x03", 3);
    EXPECT_EQ(Intf(0).Commands(), (std::vector<Bytes>{{0x56, 5, 1, 3, 1, 2, 3}}));
    const Bytes longest(KMixerMessageHandler::MaxHdlcFrame, 0x7E);
    handler.HdlcPhysicalDataRequest(&board, 0, longest.data(),
                                    static_cast<uint32_t>(longest.size()));
    const std::vector<Bytes> sent = Intf(0).Commands();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), 255u);
    EXPECT_EQ(sent[0][1], 253);
    EXPECT_TRUE(std::equal(longest.begin(), longest.end(), sent[0].begin() + 4));
    const Bytes tooLong(KMixerMessageHandler::MaxHdlcFrame + 1, 0x7E);
    handler.HdlcPhysicalDataRequest(&board, 2, tooLong.data(),
                                    static_cast<uint32_t>(tooLong.size()));
    EXPECT_TRUE(Intf(0).Commands().empty());
    EXPECT_EQ(ApiLogCount("HdlcPhysicalDataRequest exception: Buffer overflow when sending HDLC "
                          "packet (dev=4711 link=2 size=252)"),
              1u);
}

}  // namespace
