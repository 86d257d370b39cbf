#include "libhwt/KWatchDogController.h"

#include <gtest/gtest.h>

#include "ScriptedUsbBackend.h"

using namespace hwttest;

namespace {

struct Loaded {
    std::unique_ptr<KWatchDogController> controller;
    std::string log;
};

Loaded Load(ScriptedUsbBackend& usb) {
    // The last logger of a process ends its logging for good: one logger
    // kept for the whole test lets every controller of the test log.
    static KLogger* keeper = new KLogger(klsHWT, -1, "TEST", "hwttest");
    (void)keeper;
    testing::internal::CaptureStderr();
    auto controller = std::make_unique<KWatchDogController>(usb);
    return {std::move(controller), testing::internal::GetCapturedStderr()};
}

}  // namespace

TEST(KWatchDogController, NoBusOrNoWatchDogLeavesAnEmptyList) {
    struct Case {
        const char* what;
        int busses;
        uint16_t vendor;
    };
    for (const Case c : {Case{"no bus", 0, 0}, Case{"a mouse only", 1, 0x046D}}) {
        SCOPED_TRACE(c.what);
        ScriptedUsbBackend usb;
        usb.busses = c.busses;
        if (c.vendor)
            usb.Add({.vendor = c.vendor});
        Loaded l = Load(usb);
        EXPECT_TRUE(HasLine(l.log, 'I', "KWatchDog library starting...")) << l.log;
        EXPECT_TRUE(HasLine(l.log, 'N', "No hwtusb devices found")) << l.log;
        EXPECT_TRUE(HasLine(l.log, 'I', "\tNo devices found")) << l.log;
        EXPECT_EQ(l.controller->GetDevCount(), 0);
        EXPECT_EQ(l.controller->GetDeviceStatus(0), 4);
        EXPECT_EQ(l.controller->StartWatch(0), 1);
        EXPECT_TRUE(usb.requests.empty());
        EXPECT_TRUE(usb.sleeps.empty());
        EXPECT_EQ(std::count(usb.calls.begin(), usb.calls.end(), "open"), 0);
    }
}

TEST(KWatchDogController, OnlyTheWatchDogIdentityIsOpened) {
    struct Case {
        uint16_t vendor, product, release;
        int found;
    };
    const Case cases[] = {{0x7E4D, 0x6000, 0x000F, 1},
                          {0x5B1C, 0x6000, 0x000F, 1},
                          {0x1234, 0x6000, 0x000F, 0},
                          {0x7E4D, 0x6001, 0x000F, 0},
                          {0x7E4D, 0x6000, 0x0010, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vendor * 0x10000 + c.product);
        ScriptedUsbBackend usb;
        usb.Add({.vendor = c.vendor,
                 .product = c.product,
                 .release = c.release,
                 .vpd = WatchDogVpd(7, 4)});
        Loaded l = Load(usb);
        EXPECT_EQ(l.controller->GetDevCount(), c.found);
    }
}

TEST(KWatchDogController, ScanResetsWaitsOpensAndReadsTheVpd) {
    ScriptedUsbBackend usb;
    usb.Add({.vendor = 0x5B1C, .vpd = WatchDogVpd(1234, 4)});
    usb.deviceChanges = {0, 0, 1};  // back after the second round
    Loaded l = Load(usb);
    const std::vector<std::string> calls = {
        "init",         "find_busses",         "find_devices",  // scan
        "open",         "set_configuration 0", "reset",
        "close",  // reset
        "find_busses",  "find_devices",        "find_busses",
        "find_devices",                  // two rounds
        "find_busses",  "find_devices",  // settle
        "open",         "set_configuration 1", "claim_interface 0"};
    EXPECT_EQ(usb.calls, calls);
    EXPECT_EQ(usb.sleeps, (std::vector<unsigned>{250, 250, 1000}));
    ASSERT_EQ(usb.requests.size(), 2u);
    EXPECT_EQ(usb.requests[0].request, 51);
    EXPECT_EQ(usb.requests[0].requestType, 0xC0);
    EXPECT_EQ(usb.requests[0].size, 1);
    EXPECT_EQ(usb.requests[1].request, 50);
    EXPECT_EQ(usb.requests[1].requestType, 0xC0);
    EXPECT_EQ(usb.requests[1].size, 128);
    for (const auto& r : usb.requests) {
        EXPECT_EQ(r.timeout, 500);
        EXPECT_EQ(r.value, 0);
        EXPECT_EQ(r.index, 0);
    }
    EXPECT_EQ(l.controller->GetDevCount(), 1);
    EXPECT_EQ(l.controller->GetDevSerial(0), 1234);
    EXPECT_EQ(l.controller->GetDevLinks(0), 4);
    EXPECT_TRUE(HasLine(l.log, 'I', "HWT Device [1234] - Type [0][2], max links:4")) << l.log;
    EXPECT_FALSE(HasLine(l.log, 'I', "\tNo devices found"));
}

TEST(KWatchDogController, DevicesThatNeverComeBackAreWaitedForTwentyRounds) {
    ScriptedUsbBackend usb;
    usb.Add({.vpd = WatchDogVpd(1, 1)});
    usb.existingBuses = 2;  // another part of the process built the list
    Loaded l = Load(usb);
    std::vector<unsigned> sleeps(20, 250);
    sleeps.push_back(1000);
    EXPECT_EQ(usb.sleeps, sleeps);
    EXPECT_EQ(std::count(usb.calls.begin(), usb.calls.end(), "init"), 0);
    EXPECT_EQ(l.controller->GetDevCount(), 1);
}

TEST(KWatchDogController, RefusedDevicesAreDroppedWithTheirReason) {
    struct Case {
        const char* what;
        ScriptedDevice device;
        char level;
        const char* line;
    };
    const Case cases[] = {
        {"never opens", {.opens = 0}, 'N', "No hwtusb devices found"},
        {"not back after reset", {.opens = 1}, 'N', "HWTusb device could not be initialized"},
        {"configuration",
         {.configurationResult = -1},
         'N',
         "Error setting configuration of hwtusb device"},
        {"interface",
         {.claimResult = -16},
         'N',
         "Error establishing interface connection with hwtusb device"},
        {"firmware byte", {.firmware = 'Y'}, 'N', "Error checking hwtusb firmware"},
        {"firmware silent", {.firmwareResult = 0}, 'N', "Error checking hwtusb firmware"},
        {"short vpd", {.vpd = std::vector<uint8_t>(127, 0)}, 'E', "HWTUSB device VPD read error"},
        {"board type 1", {.vpd = WatchDogVpd(5, 1, 1)}, 'N', "No hwtusb devices found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedUsbBackend usb;
        usb.Add(c.device);
        Loaded l = Load(usb);
        EXPECT_EQ(l.controller->GetDevCount(), 0);
        EXPECT_TRUE(HasLine(l.log, c.level, c.line)) << l.log;
        EXPECT_TRUE(HasLine(l.log, 'N', "No hwtusb devices found")) << l.log;
        EXPECT_EQ(usb.OpenHandles(), 0);
    }
    // A type 1 board is left out without a message of its own.
    ScriptedUsbBackend usb;
    usb.Add({.vpd = WatchDogVpd(5, 1, 1)});
    Loaded l = Load(usb);
    EXPECT_EQ(std::count(l.log.begin(), l.log.end(), '\n'), 3) << l.log;
}

class WatchOperations : public ::testing::Test {
protected:
    void SetUp() override {
        device = &usb.Add({.vpd = WatchDogVpd(77, 2)});
        loaded = Load(usb);
        usb.requests.clear();
    }
    KWatchDogController& c() { return *loaded.controller; }

    ScriptedUsbBackend usb;
    ScriptedDevice* device = nullptr;
    Loaded loaded;
};

TEST_F(WatchOperations, ConfigureSendsTheLowBytesOfTimeoutAndLinks) {
    EXPECT_EQ(c().Configure(0, 300, 255), 0);
    ASSERT_EQ(usb.requests.size(), 1u);
    const Request& r = usb.requests[0];
    EXPECT_EQ(r.request, 103);
    EXPECT_EQ(r.requestType, 0x40);
    EXPECT_EQ(r.sent, (std::vector<uint8_t>{44, 255}));
    EXPECT_EQ(r.timeout, 500);
    device->configureResult = 1;
    EXPECT_EQ(c().Configure(0, 10, 1), 1);
}

TEST_F(WatchOperations, StatusFromTheTwoLowBitsOfTheStatusByte) {
    struct Case {
        int result;
        uint8_t status;
        int expected;
    };
    const Case cases[] = {{1, 0x01, 0}, {1, 0x00, 1}, {1, 0x03, 2}, {1, 0x02, 3},
                          {1, 0xFD, 0}, {1, 0xF0, 1}, {0, 0x01, 4}, {-110, 0x01, 4}};
    for (const auto& k : cases) {
        device->statusResult = k.result;
        device->status = k.status;
        EXPECT_EQ(c().GetDeviceStatus(0), k.expected) << int(k.status) << " " << k.result;
    }
    EXPECT_EQ(usb.requests.back().request, 102);
    EXPECT_EQ(usb.requests.back().requestType, 0xC0);
    EXPECT_EQ(usb.requests.back().size, 1);
}

TEST_F(WatchOperations, StartStopAndPingResults) {
    struct Case {
        const char* what;
        int (KWatchDogController::*op)(int);
        int request;
        int ScriptedDevice::*answer;
        int ok;
        int bad;
        const char* warning;
    };
    const Case cases[] = {
        {"start", &KWatchDogController::StartWatch, 100, &ScriptedDevice::commandResult, 0, -5,
         "Error sending start: -5, device 0"},
        {"stop", &KWatchDogController::StopWatch, 101, &ScriptedDevice::commandResult, 0, -5,
         "Error sending stop: -5, device 0"},
        {"ping", &KWatchDogController::PingWatch, 102, &ScriptedDevice::statusResult, 1, -5,
         "Error sending ping: -5, device 0"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        device->*k.answer = k.ok;
        testing::internal::CaptureStderr();
        EXPECT_EQ((c().*k.op)(0), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // debug off: silent
        EXPECT_EQ(usb.requests.back().request, k.request);
        device->*k.answer = k.bad;
        testing::internal::CaptureStderr();
        EXPECT_EQ((c().*k.op)(0), 1);
        EXPECT_TRUE(HasLine(testing::internal::GetCapturedStderr(), 'W', k.warning));
        device->*k.answer = k.ok + 1;  // neither success nor an error
        EXPECT_EQ((c().*k.op)(0), 1);
    }
}

TEST_F(WatchOperations, BadIndexOrClosedDeviceSendsNothing) {
    for (int index : {-1, 1}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(c().GetDevSerial(index), 0);
        EXPECT_EQ(c().GetDevLinks(index), 0);
        EXPECT_EQ(c().GetDeviceStatus(index), 4);
        EXPECT_EQ(c().Configure(index, 10, 255), 1);
        EXPECT_EQ(c().StartWatch(index), 1);
        EXPECT_EQ(c().StopWatch(index), 1);
        EXPECT_EQ(c().PingWatch(index), 1);
    }
    EXPECT_TRUE(usb.requests.empty());
    EXPECT_EQ(c().GetDevSerial(0), 77);
}

TEST_F(WatchOperations, DebugLinesAreWrittenEvenForFailedRequests) {
    c().SetDebug(1);
    device->commandResult = -19;
    device->configureResult = 2;
    testing::internal::CaptureStderr();
    c().StartWatch(0);
    c().Configure(0, 300, 255);
    c().PingWatch(0);
    c().GetDeviceStatus(0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(HasLine(log, 'I', "Device 0, Start CMD sent")) << log;
    EXPECT_TRUE(HasLine(log, 'W', "Error sending start: -19, device 0")) << log;
    EXPECT_TRUE(HasLine(log, 'I', "Device 0, Configure CMD sent, time: 300, links: 255, return: 2"))
        << log;
    EXPECT_TRUE(HasLine(log, 'I', "Device 0, Ping CMD sent, return: 1")) << log;
    EXPECT_TRUE(HasLine(log, 'I', "Device 0, GetStatus CMD sent, return: 1")) << log;
}

TEST_F(WatchOperations, UnloadReleasesTheDeviceWithoutStoppingTheWatch) {
    ASSERT_EQ(device->openHandles, 1);
    usb.calls.clear();
    loaded.controller.reset();
    EXPECT_EQ(usb.calls, (std::vector<std::string>{"set_configuration 0", "close"}));
    EXPECT_TRUE(usb.requests.empty());
    EXPECT_EQ(device->openHandles, 0);
}
