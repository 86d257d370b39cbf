#include <gtest/gtest.h>

#include <yaml-cpp/yaml.h>

#include "ROzozi/KConfig.h"
#include "ROzozi/KConfigReloader.h"
#include "VX9/Channels/Behaviours/tests/KBehaviorTestSupport.h"
#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Channels/KFXOChannel.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/Devices/tests/KVpdBoards.h"
#include "VX9/FXO/KFXODevice.h"
#include "VX9/FXO/KFXOVoIPDevice.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"
#include "VX9/Links/tests/KLinkTestSupport.h"
#include "VX9/Mixer/tests/KMixerTestSupport.h"

using namespace mixtest;

namespace {

constexpr uint16_t kSerial = 4711;
constexpr int kFpgaAddress = 0x100;
const std::string kFxoDescriptor =
    "MaxIntfStatusSize=10\nMixerCount=18\nMixerCapacity=8\nDspIdmaDataMemAddr=100\n";

class KFxoBridge : public KTestBridge {
public:
    bool Reset(KBoardHandle, bool hardReset) override {
        resets += hardReset;
        return true;
    }
    void SetLedState(KDevice*, int led, KLedState state) override { leds.push_back({led, state}); }
    int resets = 0;
    std::vector<std::pair<int, KLedState>> leds;
};

class KFXODeviceTest : public KMixerFixture {
protected:
    void SetUp() override {
        KMixerFixture::SetUp();
        VPDLib = const_cast<BDILib*>(&vpdtest::Library());
        for (const char* name : {"qfxo80.dat", "qfxo160.dat", "qfxo240.dat", "qfxov180.dat"})
            WriteDescriptor(name, kFxoDescriptor);
    }
    void TearDown() override {
        fxo.reset();
        VPDLib = nullptr;
        KMixerFixture::TearDown();
    }
    // A board of the identification data, bound, loaded and with channels.
    template <typename Device = KFXODevice>
    Device& Fxo(uint32_t subModel, uint8_t lines, uint32_t type = 1, uint32_t resources = 0) {
        auto made = std::make_unique<Device>();
        made->SetBoardIdentity(
            &handle, KVPD_PEX8311,
            vpdtest::BoardImage(static_cast<uint8_t>(type), static_cast<uint8_t>(subModel), kSerial,
                                {lines, 0, 0, 0, 0, 0, 0, 0}, resources),
            type, subModel, kSerial);
        Device& device = *made;
        fxo = std::move(made);
        firstInterface = madeInterfaces.size();
        device.KDevice::Initialize();
        device.SetBridge(&fxoBridge);
        // The DSP reports every FPGA image as loaded, without error.
        Intf(0).WriteSingleData(kFpgaAddress, 1);
        device.CheckDspInitialization();
        device.InitializeChannels();
        return device;
    }
    std::vector<std::string> Files() {
        std::vector<std::string> names;
        for (const std::string& path : Intf(0).files)
            names.push_back(path.substr(path.rfind('/') + 1));
        return names;
    }
    // The board commands of that code queued on interface 0.
    std::vector<Bytes> CommandsOf(uint8_t code) {
        std::vector<Bytes> found;
        for (const Bytes& command : Intf(0).Commands())
            if (!command.empty() && command[0] == code)
                found.push_back(command);
        return found;
    }
    // The first load of the live section from the missing file fails; the
    // section then stays with its defaults until a document is loaded.
    static void LoadSystem(const std::string& yaml) {
        config::SystemConfig* live = nullptr;
        try {
            live = config::KConfig<config::SystemConfig>::instance();
        } catch (const std::exception&) {
            live = config::KConfig<config::SystemConfig>::object;
        }
        config::KConfigReloader::Reload(*live, false, YAML::Load(yaml));
    }
    static uint32_t DaughterOf(KFXODevice& device, unsigned line) {
        return device.GetFxoChannel(line).Get<KFXOChannel>().GetDaughterType();
    }

    int handle = 0;
    KFxoBridge fxoBridge;
    std::unique_ptr<KFXODevice> fxo;
};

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
        EXPECT_TRUE(device.GetFxoChannel(4).Get<KFXOChannel>().DetectsCallProgress());
    }
}

TEST_F(KFXODeviceTest, AStandardDaughterBoardMarksTheEightLineBoardAsSubmodelOne) {
    KFXODevice& device = Fxo(0, 8);
    uint8_t event[] = {KFXODevice::EvtIdDaughterCardCode, 0x00, 0x36, 0, 0, 0, 0, 0};
    KFXODevice::EvtIdDaughterCard(&device, event, device.GetEvtDef(event[0]));
    EXPECT_EQ(device.GetDeviceSubtype(), 1);
    EXPECT_EQ(DaughterOf(device, 0), 6u);
    EXPECT_EQ(DaughterOf(device, 4), 0u);  // 3 is no known line interface
    EXPECT_FALSE(device.GetFxoChannel(0).Get<KFXOChannel>().DetectsCallProgress());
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
vx9test::KSeenEvents fxoEvents;
int32_t RecordFxoEvent(int32_t object, VX9_EVENT* event) {
    fxoEvents.Add(object, event);
    return 0;
}

// A started FXO board under an API monitor with an application callback,
// whose collect calls are dropped after 300 ms on timers run by hand.
class KFXOStartedBoardTest : public KFXODeviceTest {
protected:
    void SetUp() override {
        KFXODeviceTest::SetUp();
        Monitor = new KMonitor();
        Monitor->SetEventCallback(&RecordFxoEvent);
        fxoEvents.Clear();
    }
    void TearDown() override {
        KFXODeviceTest::TearDown();
        delete Monitor;
        Monitor = nullptr;
    }
    KFXODevice& Started() {
        KFXODevice& device = Fxo(0, 8);
        device.StartOperation();
        device.SendConfig();
        Intf(0).Commands();  // what the start sent
        return device;
    }
    static size_t CallControlLines(const std::string& text) {
        size_t n = 0;
        for (const std::string& line : rozozi::test::LogLines("call_control"))
            n += line.find(text) != std::string::npos;
        return n;
    }

    vx9test::KManualTimers timers;
    vx9test::KInstalledSection<config::FeaturesConfig> features{
        "{DropCollectCalls: {'*.*': {AutoDoubleAnswer: true, DoubleAnswerDelay: 300}}}"};
};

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
    // The channel free event is the line's recovery: no event of its own.
    const size_t before = CallControlLines("|D4711 C05| Physical ok");
    Intf(0).Inject({160, 5});
    Intf(0).DispatchEvents();
    EXPECT_EQ(CallControlLines("|D4711 C05| Physical ok"), before + 1);
}

// The call-control commands reach the line's class, which refuses what it
// cannot do yet with its own answer.
TEST_F(KFXOStartedBoardTest, CallControlCommandsReachTheLinesClass) {
    KFXODevice& device = Started();
    std::string none;
    VX9_COMMAND seize{2, 1, none.data()};
    try {
        device.SendCommand(&seize);
        ADD_FAILURE() << "the seize was not refused";
    } catch (const KNotImplementedException& e) {
        EXPECT_STREQ(e.what(), "Function InternalSeize not implemented");
    }
    std::string call = "dest_addr=\"1234\"";
    VX9_COMMAND makeCall{2, 13, call.data()};
    EXPECT_EQ(device.SendCommand(&makeCall), ksInvalidParams);
    EXPECT_EQ(CallControlLines("|D4711 C02| CM_MAKE_CALL: Function MakeCall not implemented"), 1u);
    VX9_COMMAND disconnect{2, 5, none.data()};
    EXPECT_EQ(device.SendCommand(&disconnect), ksInvalidParams);
    EXPECT_EQ(CallControlLines("|D4711 C02| CM_DISCONNECT: Function Disconnect not implemented"),
              1u);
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
