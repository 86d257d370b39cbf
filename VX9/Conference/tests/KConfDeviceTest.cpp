#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VX9/Conference/KConfDevice.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"
#include "VX9/Mixer/tests/KMixerTestSupport.h"

using namespace mixtest;

namespace {

const std::string kConfDescriptor = kDescriptor + "DspIdmaDataMemAddr=100\n";
constexpr uint32_t kFpgaAddress = 0x100;

class KLedBridge : public KTestBridge {
public:
    bool Reset(KBoardHandle, bool hard) override {
        resets.push_back(hard);
        return true;
    }
    void SetLedState(KDevice*, int led, KLedState state) override { leds.push_back({led, state}); }
    std::vector<bool> resets;
    std::vector<std::pair<int, KLedState>> leds;
};

class KTestConf : public KConfDevice {
public:
    explicit KTestConf(uint32_t model) {
        serial = 4712;
        type = DeviceType;
        subModel = model;
    }
};

std::vector<Bytes> rawBuffers;
std::vector<int32_t> rawDevices;
void RecordRaw(unsigned char* buffer, int32_t device) {
    rawBuffers.emplace_back(buffer, buffer + 1 + buffer[0]);
    rawDevices.push_back(device);
}

class KConfDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        rozozi::KClock::Install(&clock);
        Monitor = new KMonitor();
        ProtocolDefsManager = new KProtocolDefsManager();
        madeInterfaces.clear();
        rawBuffers.clear();
        rawDevices.clear();
        KMixerTransport::InstallInterfaces(&MakeInterface);
    }
    void TearDown() override {
        board.reset();
        KMixerTransport::InstallInterfaces(nullptr);
        delete ProtocolDefsManager;
        ProtocolDefsManager = nullptr;
        delete Monitor;
        Monitor = nullptr;
        rozozi::KClock::Install(nullptr);
    }
    // A board bound to the bridge; configured, so that it takes commands.
    KTestConf& Board(uint32_t model = 0, bool configure = true) {
        WriteDescriptor("qconf240.dat", kConfDescriptor);
        board = std::make_unique<KTestConf>(model);
        board->KDevice::Initialize();
        board->SetBridge(&bridge);
        if (configure)
            board->SendConfig();
        return *board;
    }
    KTestInterface& Intf(size_t n) { return *madeInterfaces.at(n); }
    int Send(int object, int code, void* params) {
        VX9_COMMAND command{object, code, params};
        return board->SendCommand(&command);
    }
    void Event(Bytes bytes, int interface = 0) {
        board->ProcessEvent(interface, bytes.data(), kdmDeferred, 0);
    }
    static std::string LinkLog() {
        return rozozi::test::KTestEnvironment::ReadFile(
            rozozi::test::KTestEnvironment::Get().LogFile("link"));
    }

    KSkippingClock clock;
    KLedBridge bridge;
    std::unique_ptr<KTestConf> board;
};

TEST_F(KConfDeviceTest, ConferenceCommandsGoToTheSecondGroup) {
    Board();
    uint8_t last = 119, past = 120;
    EXPECT_EQ(Send(7, 125, &last), ksSuccess);
    EXPECT_EQ(Send(7, 125, &past), ksInvalidParams);
    EXPECT_EQ(Send(7, 125, nullptr), ksInvalidParams);
    EXPECT_EQ(Send(7, 126, nullptr), ksSuccess);
    EXPECT_TRUE(Intf(0).Commands().empty());
    EXPECT_EQ(Intf(1).Commands(),
              (std::vector<Bytes>{{0x49, 0x77, 0x06, 0x07, 0x01}, {0x49, 0x00, 0x06, 0x07, 0x00}}));
}

TEST_F(KConfDeviceTest, BusSetupAndMixerCommandsAreRefused) {
    Board();
    EXPECT_EQ(Send(0, 147, nullptr), ksFail);
    EXPECT_EQ(Send(0, 115, nullptr), ksNotAvailable);
    EXPECT_TRUE(Intf(1).Commands().empty());
}

TEST_F(KConfDeviceTest, ABusSetupCommandConfiguresTheControllerFirst) {
    KTestConf& conf = Board();
    const uint8_t setup[] = {0x50, 0x01, 0x02};
    EXPECT_EQ(conf.SendRawCommand(kcgFirst, setup, 3), ksSuccess);
    EXPECT_EQ(conf.GetBoardH100()->GetConfig(1), 2);
    EXPECT_EQ(Intf(0).Commands(), (std::vector<Bytes>{{0x50, 0x01, 0x02}}));
    const uint8_t other[] = {0x51, 0x03, 0x04};
    conf.SendRawCommand(kcgFirst, other, 3);
    EXPECT_EQ(conf.GetBoardH100()->GetConfig(3), KH100::Unset);
}

TEST_F(KConfDeviceTest, ClockReferenceReportsGoToTheLinkLog) {
    KTestConf& conf = Board();
    Event({228, 9});
    Event({228, 7});
    Event({228, 0});
    Event({228, 0x30});
    EXPECT_NE(LinkLog().find("Clocks synchronized on link 1 [E409]"), std::string::npos);
    EXPECT_NE(LinkLog().find("Clocks syncronized on CT_NETREF [E407]"), std::string::npos);
    EXPECT_NE(LinkLog().find("Clock reference loss [E400]"), std::string::npos);
    EXPECT_NE(LinkLog().find(" [E430]"), std::string::npos);
    // Only the loss on a connected bus reaches the application.
    EXPECT_EQ(conf.Events().Pending(), 0u);
    conf.GetBoardH100()->SetFunction(kcfSlave);
    Event({228, 9});
    EXPECT_EQ(conf.Events().Pending(), 0u);
    Event({228, 0});
    EXPECT_EQ(conf.Events().Pending(), 1u);
}

TEST_F(KConfDeviceTest, HardwareReportsByInformationByte) {
    Board();
    Event({227, 254, 4});
    Event({227, 254, 255});
    Event({227, 3, 1});
    Event({227, 252, 1});
    Event({227, 100, 0x12});
    EXPECT_NE(LinkLog().find("MVIP clock error"), std::string::npos);
    EXPECT_NE(LinkLog().find("Switch is not present or with problems"), std::string::npos);
    const std::string api = ApiLogText();
    EXPECT_NE(api.find("Hardware error. Info: 64|12"), std::string::npos);
    EXPECT_EQ(api.find("Hardware error. Info: 03"), std::string::npos);
    EXPECT_EQ(api.find("Hardware error. Info: FC"), std::string::npos);
}

TEST_F(KConfDeviceTest, MixersAndBusChannelsBySubmodel) {
    const struct {
        uint32_t model;
        int32_t mixers;
    } cases[] = {{0, 4}, {1, 120}, {2, 4}, {3, 120}};
    for (const auto& c : cases) {
        KTestConf& conf = Board(c.model);
        VX9_BOARD_CONFIG record{};
        conf.GetBoardConfig(&record);
        EXPECT_EQ(record.MixerCount, c.mixers) << c.model;
        EXPECT_EQ(record.CtBusChannelCount, c.mixers) << c.model;
        EXPECT_EQ(conf.GetChannelCount(), 0) << c.model;
        EXPECT_NE(conf.GetMixer(static_cast<uint32_t>(c.mixers) - 1), nullptr);
    }
}

TEST_F(KConfDeviceTest, FirmwareFollowsTheResetWithFpgaImagesAndBothDsps) {
    const std::string data = std::string(KHostSystem::GetWorkDirectory()) + "data/";
    rozozi::test::KTestEnvironment::WriteFile(
        std::string(KHostSystem::GetWorkDirectory()) + "config/system.yaml",
        "System:\n  MfcPatternCountry: 0\n");
    for (int dspType : {0, 1}) {
        KTestConf& conf = Board(0, false);
        Intf(0).dspType = dspType;
        Intf(0).SetDspBytes(kFpgaAddress, {1, 0, 0, 0});
        bridge.resets.clear();
        conf.SendFirmware();
        EXPECT_EQ(bridge.resets.size(), 4u);  // the board's, then one after each FPGA image
        const std::string image = dspType == 0 ? "q2e1600aE86-44.qfw" : "q2e1600aE85-60-BR.qfw";
        EXPECT_EQ(Intf(0).files,
                  (std::vector<std::string>{data + "qcf240f0.qfw", data + "qcf240f1.qfw",
                                            data + "qcf240f2.qfw", data + image}));
        EXPECT_EQ(Intf(1).files, std::vector<std::string>{data + "qcf240b.qfw"});
        EXPECT_EQ(Intf(0).GetIntfType(0), 0);
        EXPECT_EQ(Intf(0).GetIntfType(1), -1);
        EXPECT_EQ(Intf(1).GetIntfType(0), -1);
        EXPECT_EQ(Intf(1).GetIntfType(1), 1);
        madeInterfaces.clear();
    }
}

TEST_F(KConfDeviceTest, StartSetsTheLedsAndStartsBothInterfaces) {
    KTestConf& conf = Board();
    conf.StartOperation();
    EXPECT_EQ(bridge.leds, (std::vector<std::pair<int, KLedState>>{
                               {0, klsToggle}, {1, klsOn}, {2, klsOn}, {3, klsOn}, {4, klsOn}}));
    for (size_t n : {0u, 1u})
        EXPECT_EQ(Intf(n).log.back(), "StartCommunication");
    bridge.leds.clear();
    conf.LedEvent();
    EXPECT_EQ(bridge.leds.size(), 5u);
    for (const auto& [led, state] : bridge.leds)
        EXPECT_EQ(state, klsToggle) << led;
}

TEST_F(KConfDeviceTest, ChannelEventsCountFromOneAndFirstInterfaceEventsReachTheMonitor) {
    KTestConf& conf = Board();
    conf.SetIndex(3);
    Monitor->SetMonitors(&RecordRaw, nullptr, nullptr);
    VX9_CMD_DEF& row = *conf.GetEvtDef(160);
    row.ObjectKind = kokChannel;
    row.MessageLength = 2;
    Bytes event{160, 1};
    conf.ProcessEvent(0, event.data(), kdmDeferred, 0);
    // The board's channel 1 is channel 0, which this board lacks.
    EXPECT_EQ(ApiLogCount("Reception of event A0 in an invalid channel 0."), 1u);
    EXPECT_EQ(event, (Bytes{160, 1}));
    conf.ProcessEvent(1, event.data(), kdmDeferred, 0);
    EXPECT_EQ(ApiLogCount("Reception of event A0 in an invalid channel 1."), 1u);
    conf.ProcessEvent(0, event.data(), kdmImmediate, 0);
    ASSERT_EQ(rawBuffers.size(), 1u);
    EXPECT_EQ(rawBuffers[0], (Bytes{2, 160, 1}));
    EXPECT_EQ(rawDevices, std::vector<int32_t>{3});
}

TEST_F(KConfDeviceTest, TheDescriptionEndsWithTheConferenceResources) {
    KTestConf& conf = Board(1);
    char* text = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&text, &size);
    conf.DescribeDevice(file);
    fclose(file);
    const std::string description(text, size);
    free(text);
    EXPECT_EQ(description.substr(description.rfind("\tChannels:")), "\tChannels: 120\n");
}

}  // namespace
