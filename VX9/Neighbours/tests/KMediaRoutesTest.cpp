#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"
#include "VX9/Neighbours/KApiDeviceManager.h"
#include "VX9/Neighbours/KMediaRoutes.h"
#include "VX9/Media/KHmpDeviceEvents.h"
#include "VX9/Media/KHmpDeviceMessages.h"
#include "VX9/Interface/ZAruConnection.h"
#include "VX9/tests/KBareDevice.h"
#include "platform/mediaserver/KMediaServerStandIn.h"
#include "tests/support/KTestEnvironment.h"

namespace {

// A device whose serial and board flag the test chooses. The flag answers IsMixerDevice, by which
// RecreateTdmSessions tells boards from modules.
class KListedDevice : public vx9test::KBareDevice {
public:
    KListedDevice(uint32_t number, bool board, KEventQueue::Delivery delivery = {})
        : KBareDevice(std::move(delivery)), board(board) {
        serial = number;
    }
    bool IsMixerDevice() const override { return board; }

private:
    bool board;
};

class KListedDevices : public KApiDeviceManager {
public:
    void AddDevices(std::vector<KBridge*>&) override {}
    unsigned GetDeviceCount() const override { return static_cast<unsigned>(devices.size()); }
    // Below 99 a position, otherwise a serial.
    KApiDevice* GetDevice(unsigned number) override {
        // RecreateTdmSessions asks by position, while a routed event asks by its group. Serial 11
        // would be taken as position 11 here, so the injected event is addressed to 70000, which
        // is looked up as a serial.
        if (number < 99)
            return devices.at(number).get();
        for (auto& device : devices)
            if (static_cast<unsigned>(device->GetSerial()) == number)
                return device.get();
        throw KBaseException("Invalid device, serial %d", static_cast<int>(number));
    }
    KCtBusState GetCtBusState() const override { return {}; }
    int SevranoCommand(VX9_COMMAND*) override { return ksNotAvailable; }
    void NotifySevranoStatus() override {}
    std::vector<std::unique_ptr<KListedDevice>> devices;
};

std::string ApiLogText() {
    return rozozi::test::KTestEnvironment::ReadFile(
        rozozi::test::KTestEnvironment::Get().LogFile("vx9"));
}

TEST(KMediaRoutes, DeviceEventsOfTheMediaServerReachTheDeviceOfTheirGroup) {
    Monitor = new KMonitor();
    KListedDevices list;
    list.devices.push_back(std::make_unique<KListedDevice>(11, true));
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int, int>> seen;
    // The callback may run on another thread than the test's, so seen is touched only under the
    // mutex.
    list.devices.push_back(
        std::make_unique<KListedDevice>(70000, false, [&](int object, VX9_EVENT* e) {
            std::lock_guard<std::mutex> hold(mutex);
            seen.emplace_back(object, e->Code);
            changed.notify_all();
        }));
    KDevice& module = *list.devices[1];
    module.GetChannelList().AddChannels(ksigInactive, 2);
    module.GetChannelList().Initialize();
    DeviceManager = &list;
    mediaroutes::Install();
    mediaserver::KMediaServerStandIn media;
    media.Up();
    ZAruConnection connection;
    connection.Connect("127.0.0.1", media.Port());
    ASSERT_TRUE(media.WaitForChannels(1, std::chrono::seconds(10)));
    media.InjectEvent(ZAruConnection::DeviceModule, hmp::kdeEndOfStream, 70000, 1);

    {
        std::unique_lock<std::mutex> hold(mutex);
        changed.wait_for(hold, std::chrono::seconds(10), [&] { return !seen.empty(); });
        EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, KHmpDeviceEvents::EvEndOfStream}}));
    }
    // Undone in the reverse order of the set-up: the connection ends before the routes and
    // DeviceManager go, and before the locals that the callback refers to.
    connection.Disconnect();
    media.Down();
    mediaroutes::Remove();
    DeviceManager = nullptr;
    delete Monitor;
    Monitor = nullptr;
}

TEST(KMediaRoutes, EveryBoardSessionIsRecreatedAndOneFailureStopsNoOther) {
    Monitor = new KMonitor();
    KListedDevices list;
    for (uint32_t serial : {11u, 12u, 13u})
        list.devices.push_back(std::make_unique<KListedDevice>(serial, true));
    list.devices.push_back(std::make_unique<KListedDevice>(70000, false));  // a module
    std::set<int> asked;
    const unsigned recreated = mediaroutes::RecreateTdmSessions(list, [&](KDevice& device) {
        // The serial is noted before the throw, so asked holds 11, 12 and 13 while only two
        // sessions count as recreated. The module 70000 must appear in neither.
        asked.insert(device.GetSerial());
        if (device.GetSerial() == 12)
            throw KBaseException("no session");
    });
    EXPECT_EQ(recreated, 2u);
    EXPECT_EQ(asked, (std::set<int>{11, 12, 13}));
    EXPECT_NE(ApiLogText().find("VX9 TDM session (dev=12) reconnection failed! [no session]"),
              std::string::npos);
    delete Monitor;
    Monitor = nullptr;
}

}  // namespace
