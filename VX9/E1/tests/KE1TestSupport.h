#pragma once
// E1 boards on doubles: interfaces that record images, FPGA steps and
// command blocks, a bridge that hands out an identification image and
// records resets and LEDs, the configuration documents the boards read, a
// CT-bus configuration that records the boards it configures.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ROzozi/KConfig.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/Devices/KBoardIdentification.h"
#include "VX9/E1/KE1Device.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KDynamicLibrary.h"
#include "VX9/Links/KE1Config.h"
#include "VX9/Links/tests/KLinkTestSupport.h"
#include "VX9/Mixer/tests/KMixerTestSupport.h"
#include "VX9/Interface/KCTbusConfig.h"
#include "libbdi/tests/VpdImages.h"

namespace e1test {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kRecorderSerial = 4712;
inline const std::vector<std::string> kFourR2 = {"R2", "R2", "R2", "R2"};

class KE1Interface : public mixtest::KTestInterface {
public:
    using KTestInterface::KTestInterface;
    void FpgaStep(const char* file, int address) override {
        fpga.push_back(std::string(file) + "@" + std::to_string(address));
    }
    // Every file loaded, FPGA steps and images, by name only, in order.
    std::vector<std::string> fpga;
};

inline std::vector<KE1Interface*> interfaces;
inline std::unique_ptr<KBaseInterface> MakeInterface(KMixerInterfaceKind kind) {
    auto made = std::make_unique<KE1Interface>(kind);
    interfaces.push_back(made.get());
    return made;
}

// An identification image of the given E1 channel slots.
inline Bytes IdentificationImage(unsigned links) {
    vpdtest::Fields fields = vpdtest::SampleFields();
    for (unsigned slot = 0; slot < 8; ++slot)
        fields[15 + slot] = slot < links ? 30 : 0;
    return vpdtest::Image(KVPD_PCI9030, fields);
}

class KE1Bridge : public mixtest::KTestBridge {
public:
    bool Reset(KBoardHandle, bool hard) override {
        resets.push_back(hard);
        return resetWorks;
    }
    const uint8_t* StartDeviceVPD(KVPD_Device_Type* kind, KBoardHandle, int* length) override {
        *kind = KVPD_PCI9030;
        *length = static_cast<int>(image.size());
        return image.data();
    }
    void SetLedState(KDevice*, int led, KLedState state) override {
        leds.push_back({led, state});
    }
    Bytes image = IdentificationImage(2);
    std::vector<bool> resets;
    bool resetWorks = true;
    std::vector<std::pair<int, KLedState>> leds;
};

class KRecordingCtbus : public KCTbusConfig {
public:
    void CheckConfigCTbus() override {}
    void ConfigDevice(KMixerDevice* device, bool) override { configured.push_back(device); }
    void AddDevice(KMixerDevice* device, bool) override { added.push_back(device); }
    std::vector<KMixerDevice*> configured;
    std::vector<KMixerDevice*> added;
};

// A board of a class with the identity the device creator gives it.
template <typename Board>
class KTestE1 : public Board {
public:
    // The recorder has a devices entry of its own.
    KTestE1(uint32_t deviceType, uint32_t model) {
        this->type = deviceType;
        this->subModel = model;
        this->serial = deviceType == 3 ? kRecorderSerial : 4711;
    }
    using Board::DefineLimitedFeatures;
    using Board::SetEchoConfig;
    using Board::StatusBuffer;
    uint32_t SecondaryChannels() const { return this->secondaryChannelCount; }
    uint32_t CtbusChannels() const { return this->ctbusChannelCount; }
    bool RecordOnly() const { return this->recordOnlyAudio; }
};

inline std::vector<std::pair<int, Bytes>> rawCommands;
inline int RecordRaw(int device, int interface, const void* data, int size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    rawCommands.push_back({interface, Bytes(bytes, bytes + size)});
    (void)device;
    return 0;
}

inline const std::string kE1Descriptor =
    "MaxIntfStatusSize=8\nMixerCount=80\nMixerCapacity=8\nAudioBufferSize=4\n"
    "AudioChannelCount=3\nDspIdmaDataMemAddr=3F00\n";

// The events the application received.
inline vx9test::KSeenEvents seenEvents;
inline int32_t RecordEvent(int32_t object, VX9_EVENT* event) {
    seenEvents.Add(object, event);
    return 0;
}

// The documents of a board of serial 4711 whose links carry the profiles,
// and of a recorder of serial 4712 that listens to R2.
inline void LoadE1Documents(const std::string& dsp, const std::string& features,
                            const std::vector<std::string>& profiles) {
    vx9test::WriteConfig("profiles.yaml", vx9test::kProfiles);
    vx9test::WriteConfig("system.yaml", "System:\n  CRC4: '*.*'\n---\nDSP:\n" + dsp +
                                            "---\nFeatures:\n" + features);
    vx9test::WriteConfig("devices.yaml",
                         "Devices:\n" + vx9test::DeviceEntry(4711, profiles) +
                             vx9test::DeviceEntry(kRecorderSerial, {"R2 Passive", "R2 Passive"}));
    config::KConfig<config::KChannelGroupProfiles>::instance(true);
    config::KConfig<config::SystemConfig>::instance(true);
    config::KConfig<config::DeviceConfigs>::instance(true);
    config::KConfig<config::DSPConfig>::instance(true);
    config::KConfig<config::FeaturesConfig>::instance(true);
}

// The process around E1 boards: the API monitor with an application
// callback, the definition tables, the identification library, the
// documents and the doubles of the transports. Each board that goes rests
// a second, as on the hardware, before its interfaces go.
class KE1Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        Monitor = new KMonitor();
        Monitor->SetEventCallback(&RecordEvent);
        seenEvents.Clear();
        ProtocolDefsManager = new KProtocolDefsManager();
        interfaces.clear();
        rawCommands.clear();
        KMixerTransport::InstallInterfaces(&MakeInterface);
        KE1Config::RawSender = &RecordRaw;
        auto ctbus = std::make_unique<KRecordingCtbus>();
        busConfig = ctbus.get();
        KCTbusConfig::Install(std::move(ctbus));
        VPDLib = &Identification();
        for (const char* name : {"q2e1600.dat", "q2e1spx.dat", "qpr300.dat"})
            mixtest::WriteDescriptor(name, kE1Descriptor);
        LoadE1Documents("  EnabledFeatures: {'*.*': 2}\n", "  AutoAGC: '*.*'\n", kFourR2);
    }
    void TearDown() override {
        boards.clear();
        delete Monitor;
        Monitor = nullptr;
        VPDLib = nullptr;
        KCTbusConfig::Install(nullptr);
        KE1Config::RawSender = &vx9SendRawCommand;
        KMixerTransport::InstallInterfaces(nullptr);
        delete ProtocolDefsManager;
        ProtocolDefsManager = nullptr;
    }

    static BDILib& Identification() {
        static BDILib library(VX9_BDI_SO);
        return library;
    }

    // Binds the board, loads its firmware and creates its channels, as the
    // mixer device's initialisation does without the audio session.
    template <typename Board>
    Board& Bring(std::unique_ptr<Board> made) {
        Board& board = *made;
        firstInterface = interfaces.size();
        boards.push_back(std::move(made));
        board.KDevice::Initialize();
        board.SetBridge(&bridge);
        board.CheckDspInitialization();
        board.InitializeChannels();
        return board;
    }
    KE1Interface& Intf(size_t n) { return *interfaces.at(firstInterface + n); }
    // The command blocks an interface of the last board received, oldest first.
    std::vector<Bytes> Sent(size_t n) { return Intf(n).Commands(); }
    static bool Holds(const std::vector<Bytes>& commands, const Bytes& command) {
        return std::find(commands.begin(), commands.end(), command) != commands.end();
    }

    KE1Bridge bridge;
    KRecordingCtbus* busConfig = nullptr;
    std::vector<std::unique_ptr<KMixerDevice>> boards;
    size_t firstInterface = 0;
};

}  // namespace e1test
