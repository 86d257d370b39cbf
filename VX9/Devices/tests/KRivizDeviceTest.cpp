/*
 * Checks what KRivizDevice does to an event between EnqueueEvent and FlushSaveEvents, and which
 * module types its constructor accepts. KTestModule gives the base fixed answers, and Through
 * sends a single event and returns what the flush callback saw of it. A module of type 24
 * renumbers channel events on the way, one of type 18 does not.
 */
#include <gtest/gtest.h>

#include <vector>

#include "VX9/Devices/KRivizDevice.h"
#include "VX9/KEventBlock.h"
#include "VX9/tests/KNoTransport.h"

using vx9test::NoTransport;

namespace {

// A module with what the base needs to exist; nothing else is looked at.
class KTestModule : public KRivizDevice {
public:
    // The serial 4000 is what the delivered events carry as their DeviceId.
    KTestModule(uint32_t type) : KRivizDevice(NoTransport(), 4000, type) {}
    bool HasE1() const override { return true; }
    int GetDeviceConfig(VX9_DEVICE_CONFIG*) override { return ksSuccess; }
    KDspHandler* GetDefaultDspHandler() override { return &NoTransport(); }
    bool HasDspFeature(int, int) override { return false; }
    void GetChannelStatus(int, VX9_CHANNEL_STATUS*) override {}
    int GetChannelAutoEnableFeatures(int) override { return 0; }
    uint32_t GetChannelStatistic(int, unsigned) override { return 0; }
    void GetGsmStatus(int, VX9_GSM_CHANNEL_STATUS*) override {}
    int SendBoardCommand(int, const uint8_t*, int) override { return ksNotAvailable; }
};

struct KDelivered {
    int object, objectInfo, device;
    bool operator==(const KDelivered&) const = default;
};

// Queues one event of the object type on the module and flushes it.
KDelivered Through(KTestModule& module, int object, int objectType, int objectInfo) {
    module.EnqueueEvent(object, NewEventBlock(1, 0, 0, objectInfo, nullptr, 0, objectType));
    std::vector<KDelivered> seen;
    module.FlushSaveEvents([&](int o, VX9_EVENT* e) {
        seen.push_back({o, e->ObjectInfo, e->DeviceId});
    });
    EXPECT_EQ(seen.size(), 1u);
    // EXPECT_EQ does not leave the function, so an empty list has to be caught before its first
    // element is read.
    return seen.empty() ? KDelivered{} : seen[0];
}

// Objects 0 to 29 stay as they are; from 30 on, 30 is taken off and the ObjectInfo tells the
// ranges apart: 59 becomes 29 with 1, 60 becomes 30 with 2. An ObjectInfo already given is kept
// while the object still changes, so 61 with 7 becomes 31 with 7. Link and device events pass
// unchanged.
TEST(KRivizDevice, RecordingModuleRenumbersItsChannelEvents) {
    struct KCase {
        int object, objectType, objectInfo;
        KDelivered expected;
    };
    const KCase cases[] = {
        {5, VX9_OBJ_CHANNEL, 0, {5, 0, 4000}},   {29, VX9_OBJ_CHANNEL, 0, {29, 0, 4000}},
        {30, VX9_OBJ_CHANNEL, 0, {0, 1, 4000}},  {59, VX9_OBJ_CHANNEL, 0, {29, 1, 4000}},
        {60, VX9_OBJ_CHANNEL, 0, {30, 2, 4000}}, {89, VX9_OBJ_CHANNEL, 0, {59, 2, 4000}},
        {61, VX9_OBJ_CHANNEL, 7, {31, 7, 4000}}, {31, VX9_OBJ_CHANNEL, 3, {1, 3, 4000}},
        {45, VX9_OBJ_LINK, 0, {45, 0, 4000}},    {-1, VX9_OBJ_DEVICE, 0, {-1, 0, 4000}},
    };
    KTestModule module(24);
    for (const KCase& c : cases)
        EXPECT_EQ(Through(module, c.object, c.objectType, c.objectInfo), c.expected)
            << "object " << c.object << " type " << c.objectType;
}

TEST(KRivizDevice, OtherModulesKeepTheirNumbers) {
    KTestModule module(18);
    EXPECT_EQ(Through(module, 60, VX9_OBJ_CHANNEL, 0), (KDelivered{60, 0, 4000}));
    EXPECT_EQ(Through(module, 30, VX9_OBJ_CHANNEL, 0), (KDelivered{30, 0, 4000}));
}

// 17 and 25 lie just outside 18 and 24, the types constructed in the other tests.
TEST(KRivizDevice, OnlyModuleTypes) {
    EXPECT_THROW(KTestModule(17), KDeviceException);
    EXPECT_THROW(KTestModule(25), KDeviceException);
}

TEST(KRivizDevice, PolledEventsWaitForTheirFlushInOrder) {
    KTestModule module(24);
    for (int code = 1; code <= 3; ++code)
        module.EnqueueEvent(-1, NewEventBlock(code, 0, 0, 0, nullptr, 0, VX9_OBJ_DEVICE));
    EXPECT_EQ(module.Events().Pending(), 3u);
    std::vector<int> codes;
    module.FlushSaveEvents([&](int, VX9_EVENT* e) {
        codes.push_back(e->Code);
        // Queued while delivering: goes out in the same flush, after the rest.
        if (e->Code == 1)
            module.EnqueueEvent(-1, NewEventBlock(4, 0, 0, 0, nullptr, 0, VX9_OBJ_DEVICE));
    });
    // Code 4 is queued on code 1 alone, so the flush runs out of events and ends.
    EXPECT_EQ(codes, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(module.Events().Pending(), 0u);
}

}  // namespace
