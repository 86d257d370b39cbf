// The library's start over the real bridges: PCI boards served by the
// driver stand-in, USB boards by a scripted bus.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "VX9/Devices/KDeviceManagerSource.h"
#include "VX9/Interface/KATBridge.h"
#include "VX9/Interface/KPlxAPI.h"
#include "VX9/Interface/KPlxBridge.h"
#include "VX9/Mixer/KMixerDevice.h"
#include "VX9/tests/KApiTestFixture.h"
#include "libbdi/tests/VpdImages.h"
#include "platform/plxdrv/KPlxDriverStandIn.h"
#include "tests/support/KScriptedUsbBus.h"

using namespace vx9test;
using platform::plxdrv::KPlxDriverStandIn;
using platform::plxdrv::KSimulatedPlxBoard;

namespace {

// The library's own device source, whose boards the device creator makes;
// what it made is journaled and a test device takes its place, since the
// boards' firmware is not part of these simulated boards.
class KCreatorSource : public KDeviceManagerSource {
public:
    explicit KCreatorSource(KJournal& journal) : journal(journal) {}
    std::unique_ptr<KDevice> CreateBoard(KBridge& bridge, unsigned board) override {
        std::unique_ptr<KDevice> made = KDeviceManagerSource::CreateBoard(bridge, board);
        auto* mixer = dynamic_cast<KMixerDevice*>(made.get());
        if (!mixer)
            return nullptr;
        journal.Add("created " + std::to_string(mixer->GetSerial()) + " type " +
                    std::to_string(mixer->GetDeviceType()) + " " +
                    (bridge.GetType() == kbtPci ? "pci" : "usb"));
        KDeviceSpec spec;
        spec.serial = mixer->GetSerial();
        return std::make_unique<KTestDevice>(spec);
    }
    void LoadModules() override {}
    std::unique_ptr<KDevice> CreateSipDevice(uint32_t) override { return nullptr; }
    void StartServices(KDeviceManager&) override {}

private:
    KJournal& journal;
};

class KBridgedNeighbours : public KTestNeighbours {
public:
    KBridgedNeighbours(KJournal& journal, std::vector<KDeviceSpec> configured)
        : KTestNeighbours(journal, {}), journal(journal), configured(std::move(configured)) {}
    std::unique_ptr<KBridge> CreateATBridge() override {
        return std::make_unique<KATBridge>(std::make_unique<rozozi::test::ScriptedUsbBackend>());
    }
    std::unique_ptr<KBridge> CreatePlxBridge() override { return std::make_unique<KPlxBridge>(); }
    std::unique_ptr<KApiDeviceManager> CreateDeviceManager(HWTHandler*) override {
        WriteDevicesDocument(configured);
        return std::make_unique<KDeviceManager>(nullptr, std::make_unique<KCreatorSource>(journal));
    }

private:
    KJournal& journal;
    std::vector<KDeviceSpec> configured;
};

std::vector<uint8_t> Vpd(KVPD_Device_Type kind, uint8_t boardType, uint16_t serial) {
    vpdtest::Fields fields = vpdtest::SampleFields();
    fields[2] = boardType;
    fields[3] = static_cast<uint8_t>(serial);
    fields[4] = static_cast<uint8_t>(serial >> 8);
    return vpdtest::Image(kind, fields);
}

class KBoardDiscovery : public ::testing::Test {
protected:
    KBoardDiscovery()
        : driver(rozozi::test::KTestEnvironment::Get().Root() + "/plx-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name()) {
        setenv("PELMO_PLX_NODE_DIR", driver.Directory().c_str(), 1);
        KPlxAPI::Uninitialize();
        KPlxDriver::Install(&driver);
    }
    ~KBoardDiscovery() override {
        vx9_fini();
        vx9neighbours::Install(nullptr);
        KPlxAPI::Uninitialize();
        KPlxDriver::Install(nullptr);
        unsetenv("PELMO_PLX_NODE_DIR");
    }
    const char* Start(std::vector<KDeviceSpec> configured) {
        HelperLibraries.identificationData = VX9_BDI_SO;
        HelperLibraries.watchdog = kStubHwt.c_str();
        vx9neighbours::Install(std::make_unique<KBridgedNeighbours>(journal, std::move(configured)));
        vx9_init();
        return vx9Start(3, 4, 5);
    }

    KPlxDriverStandIn driver;
    KJournal journal;
};

KSimulatedPlxBoard Board(uint32_t kind, uint32_t minor, uint16_t bus, const std::vector<uint8_t>& vpd) {
    KSimulatedPlxBoard board;
    board.kind = kind;
    board.minor = minor;
    board.chip = kind == 0 ? 0x9030 : 0x8311;
    board.device = kind == 0 ? 0x3001 : 0x86E1;
    board.bus = bus;
    board.SetVpd(vpd);
    return board;
}

}  // namespace

TEST_F(KBoardDiscovery, TheStartFindsBothBoardsByTheirSerialsAndMakesTheirDevices) {
    driver.AddBoard(Board(0, 0, 3, Vpd(KVPD_PCI9030, 0, 12001)));
    driver.AddBoard(Board(1, 2, 4, Vpd(KVPD_PEX8311, 1, 12002)));
    ASSERT_EQ(Start({vx9test::Board(12002), vx9test::Board(12001)}), nullptr)
        << InitErrorMsg.c_str();
    // The devices document's order; each board is identified by its serial.
    EXPECT_EQ(journal.From("created 12002 type 1 pci"),
              (std::vector<std::string>{"created 12002 type 1 pci", "created 12001 type 0 pci",
                                        "module server start"}));
    ASSERT_EQ(DeviceManager->GetDeviceCount(), 2u);
    EXPECT_EQ(DeviceManager->GetDevice(0)->GetSerial(), 12002);
    EXPECT_EQ(DeviceManager->GetDevice(1)->GetSerial(), 12001);
    // Both boards were taken: the bridge kept their nodes open.
    EXPECT_EQ(driver.OpenCount(), 2);
}

TEST_F(KBoardDiscovery, AConfiguredBoardThatNoBridgeFoundFailsTheStart) {
    driver.AddBoard(Board(0, 0, 3, Vpd(KVPD_PCI9030, 0, 12001)));
    const char* failed = Start({vx9test::Board(12009)});
    ASSERT_NE(failed, nullptr);
    EXPECT_NE(std::string(failed).find("Configured board(s) not present, aborting!"),
              std::string::npos)
        << failed;
    EXPECT_EQ(journal.From("created 12001 type 0 pci"), std::vector<std::string>{});
}
