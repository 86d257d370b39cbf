#pragma once
// The PCI boards' driver stand-in installed for one test, with the board
// table scanned afresh, and a board device whose descriptor gives the
// window layout of its interfaces.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "ROzozi/KHostSystem.h"
#include "VX9/Interface/KPlxAPI.h"
#include "plxbus/KPlxDriver.h"
#include "VX9/Mixer/KMixerDevice.h"
#include "platform/plxdrv/KPlxDriverStandIn.h"
#include "tests/support/KTestEnvironment.h"

namespace plxtest {

using platform::plxdrv::KPlxDriverStandIn;
using platform::plxdrv::KPlxRequestSeen;
using platform::plxdrv::KSimulatedPlxBoard;

inline std::string NodeFolder() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return rozozi::test::KTestEnvironment::Get().Root() + "/plx-" + test->test_suite_name() + "-" +
           test->name();
}

class KPlxFixture : public ::testing::Test {
protected:
    KPlxFixture() : driver(NodeFolder()) {
        setenv("PELMO_PLX_NODE_DIR", driver.Directory().c_str(), 1);
        KPlxAPI::Uninitialize();
        KPlxDriver::Install(&driver);
    }
    ~KPlxFixture() override {
        KPlxAPI::Uninitialize();
        KPlxDriver::Install(nullptr);
        unsetenv("PELMO_PLX_NODE_DIR");
    }

    static KSimulatedPlxBoard Pci9030(uint32_t minor, uint16_t bus = 1, uint16_t slot = 0) {
        KSimulatedPlxBoard board;
        board.kind = 0;
        board.minor = minor;
        board.chip = 0x9030;
        board.bus = bus;
        board.slot = slot;
        board.device = 0x3001;
        for (auto& port : board.ports) {
            port.addressRegister = 0x0;
            port.dataStart = 0x800;
            port.dataSize = 0x40;
        }
        return board;
    }
    static KSimulatedPlxBoard Pex8311(uint32_t minor, uint16_t bus = 2, uint16_t slot = 0) {
        KSimulatedPlxBoard board;
        board.kind = 1;
        board.minor = minor;
        board.chip = 0x8311;
        board.bus = bus;
        board.slot = slot;
        board.device = 0x86E1;
        return board;
    }
    // The requests of one code.
    std::vector<KPlxRequestSeen> Seen(unsigned long request) const {
        std::vector<KPlxRequestSeen> seen;
        for (const auto& r : driver.Requests())
            if (r.request == request)
                seen.push_back(r);
        return seen;
    }
    // Opens the n-th board of the table.
    PLX_DEVICE_OBJECT OpenBoard(uint8_t n) {
        PLX_DEVICE_KEY key{};
        key.VendorId = PlxFieldIgnore;
        key.DeviceId = PlxFieldIgnore;
        key.SubVendorId = PlxFieldIgnore;
        key.SubDeviceId = PlxFieldIgnore;
        PLX_DEVICE_OBJECT object{};
        EXPECT_EQ(KPlxAPI::PlxPci_DeviceFind(&key, n), ApiSuccess);
        EXPECT_EQ(KPlxAPI::PlxPci_DeviceOpen(&key, &object), ApiSuccess);
        return object;
    }

    KPlxDriverStandIn driver;
};

// A board device as the bridges see it: its handle and its descriptor.
class KWindowBoard : public KMixerDevice {
public:
    // The descriptor's lines (name=value) after the window layout.
    KWindowBoard(KBoardHandle handle, KVPD_Device_Type kind, const std::string& more = "")
        : KMixerDevice(0, 0) {
        SetBoardIdentity(handle, kind, {}, 0, 0, 1234);
        rozozi::test::KTestEnvironment::WriteFile(
            std::string(KHostSystem::GetWorkDirectory()) + "data/window.cfg",
            "PlxAddrContext=0\nPlxDataContext=800\nPlxDataCtxSize=40\n" + more);
        KDevice::Initialize();
    }
    const char* GetDeviceFileName() const override { return "window.cfg"; }
    int GetChannelAutoEnableFeatures(int) override { return 0; }
    void GetGsmStatus(int, VX9_GSM_CHANNEL_STATUS*) override {}
    void GetDspSettings(int32_t (&)[DspSettingCount]) override {}
    void GetH100Status(VX9_H100_STATUS*) override {}
    void SendFirmware() override {}
    void InitializeChannels() override {}
    void InitializeCallbacks() override {}
    rozozi::kstring GetTech() const override { return "test"; }
    void LedEvent() override {}
};

}  // namespace plxtest
