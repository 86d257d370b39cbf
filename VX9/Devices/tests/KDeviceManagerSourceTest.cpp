#include <gtest/gtest.h>

#include "VX9/Devices/KDeviceManager.h"
#include "VX9/Devices/KDeviceManagerSource.h"
#include "VX9/Devices/ZAruDevice.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KDynamicLibrary.h"
#include "VX9/KMonitor.h"
#include "VX9/Links/KLinkMonitor.h"
#include "VX9/Interface/KCTbusConfig.h"
#include "ROzozi/TimerManager.h"
#include "ROzozi/tests/KLogTestSupport.h"
#include "libbdi/tests/VpdImages.h"

using namespace vpdtest;

namespace {

class KFoundBoards : public KBridge {
public:
    explicit KFoundBoards(std::vector<KBoardInitRecord> found) { boards = std::move(found); }
    void StartInitialization() override {}
    void FinishInitialization() override {}
};

KBoardInitRecord Record(uint16_t serial) {
    Fields fields = SampleFields();
    fields[3] = static_cast<uint8_t>(serial);
    fields[4] = static_cast<uint8_t>(serial >> 8);
    return {nullptr, KVPD_PEX8311, Image(KVPD_PEX8311, fields), 0, false};
}

class KCountedCtBus : public KCTbusConfig {
public:
    explicit KCountedCtBus(int& checks) : checks(checks) {}
    void CheckConfigCTbus() override { ++checks; }
    void ConfigDevice(KMixerDevice*, bool) override {}
    void AddDevice(KMixerDevice*, bool) override {}

private:
    int& checks;
};

}  // namespace

TEST(KDeviceManagerSource, BoardsAreNamedByTheSerialOfTheirIdentificationData) {
    KDeviceManagerSource source;
    KFoundBoards bridge({Record(1234), Record(40001)});
    VPDLib = nullptr;
    EXPECT_THROW(source.PrepareBoard(bridge, 0), KBaseException);
    BDILib library(VX9_BDI_SO);
    VPDLib = &library;
    ASSERT_EQ(source.BoardCount(bridge), 2u);
    EXPECT_EQ(source.PrepareBoard(bridge, 0), 1234u);
    EXPECT_EQ(source.PrepareBoard(bridge, 1), 40001u);
    source.MarkUsed(bridge, 1);
    EXPECT_FALSE(bridge.Boards()[0].used);
    EXPECT_TRUE(bridge.Boards()[1].used);
    VPDLib = nullptr;
}

TEST(KDeviceManagerSource, TheSipDeviceIsTheSoftwareDeviceOfTheSerial) {
    KDeviceManagerSource source;
    std::unique_ptr<KDevice> sip = source.CreateSipDevice(200);
    ASSERT_NE(dynamic_cast<ZAruDevice*>(sip.get()), nullptr);
    EXPECT_EQ(sip->GetSerial(), 200);
    EXPECT_THROW(source.CreateModule(5000), KBaseException);
}

TEST(KDeviceManagerSource, OnceDevicesExistTheCtBusIsCheckedWhereTheProcessHasOne) {
    KDeviceManagerSource source;
    KCTbusConfig::Install(nullptr);
    EXPECT_NO_THROW(source.CheckDevices());
    int checks = 0;
    KCTbusConfig::Install(std::make_unique<KCountedCtBus>(checks));
    source.CheckDevices();
    EXPECT_EQ(checks, 1);
    KCTbusConfig::Install(nullptr);
}

TEST(KDeviceManagerSource, TheSharedServicesArmTheLinkMonitorsCounterPolling) {
    KDeviceManagerSource source;
    KDeviceManager manager(nullptr, std::make_unique<KDeviceManagerSource>());
    EXPECT_NO_THROW(source.StartServices(manager));  // no monitor: nothing to start
    rozozi::test::KTestEnvironment::WriteFile(
        rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/system.yaml", "System: {}\n");
    Monitor = new KMonitor();
    ASSERT_EQ(Monitor->LinkMonitor().GetTimerId(), TimerManager::INVALID_TIMER_ID);
    source.StartServices(manager);
    EXPECT_NE(Monitor->LinkMonitor().GetTimerId(), TimerManager::INVALID_TIMER_ID);
    delete Monitor;
    Monitor = nullptr;
}
