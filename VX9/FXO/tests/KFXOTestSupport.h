#pragma once
// The FXO boards under test: boards of the identification data bound to the
// test bridge, and a started board under an API monitor whose events the
// application callback records.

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

namespace fxotest {

using namespace mixtest;

inline constexpr uint16_t kSerial = 4711;
inline constexpr int kFpgaAddress = 0x100;
inline const std::string kFxoDescriptor =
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
        LoadDefaultDspDocument();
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

inline vx9test::KSeenEvents fxoEvents;
inline int32_t RecordFxoEvent(int32_t object, VX9_EVENT* event) {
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

}  // namespace fxotest
