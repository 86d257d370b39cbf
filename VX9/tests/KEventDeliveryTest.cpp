#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ROzozi/KLogManager.h"
#include "ROzozi/KLogFilter.h"
#include "VX9/KApi.h"
#include "VX9/tests/KApiTestFixture.h"

using namespace vx9test;

namespace {

// What the application's callback saw of one event, copied while it ran.
struct KSeen {
    int object, code, addInfo, device, objectInfo, size, type;
    std::string params;
    bool paramsBehindHeader;
};

struct KRecorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<KSeen> seen;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    // Codes whose delivery throws: a standard exception, or anything else;
    // the fatal-error reports (code 50) throw too while reportsThrow is set.
    std::set<int> throwStd, throwOther;
    std::atomic<bool> reportsThrow{false};

    bool WaitFor(size_t n) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, std::chrono::seconds(10), [&] { return seen.size() >= n; });
    }
};
KRecorder* recorder = nullptr;

int32_t Record(int32_t object, VX9_EVENT* e) {
    // Decided before the event is seen, so that a test that waits for it
    // may change the decisions for later events.
    const bool throwStd = recorder->throwStd.count(e->Code) > 0;
    const bool throwOther =
        recorder->throwOther.count(e->Code) > 0 || (e->Code == 50 && recorder->reportsThrow.load());
    if (recorder->inside.fetch_add(1) != 0)
        recorder->overlapped = true;
    KSeen s{object,
            e->Code,
            e->AddInfo,
            e->DeviceId,
            e->ObjectInfo,
            e->ParamSize,
            e->ObjectType,
            e->ParamSize > 0 ? std::string(static_cast<char*>(e->Params), e->ParamSize) : "",
            e->ParamSize == 0 ? e->Params == nullptr : e->Params == e + 1};
    {
        std::lock_guard<std::mutex> hold(recorder->mutex);
        recorder->seen.push_back(s);
    }
    recorder->changed.notify_all();
    recorder->inside.fetch_sub(1);
    if (throwStd)
        throw std::runtime_error("boom");
    if (throwOther)
        throw 42;
    return 0;
}

class KEventDelivery : public KApiFixture {
protected:
    void SetUp() override {
        recorder = &rec;
        Load({.pciDevices = {Board(4711, 90)}});
        ASSERT_EQ(vx9Start(3, 4, 5), nullptr) << InitErrorMsg.c_str();
        vx9RegisterEventHandler(&Record);
    }
    void TearDown() override {
        KApiFixture::TearDown();
        recorder = nullptr;
    }
    KRecorder rec;
};

}  // namespace

TEST_F(KEventDelivery, FatalErrorDeliversEvent50WithTheText) {
    Monitor->Error(2u, "x");
    ASSERT_EQ(rec.seen.size(), 1u);  // delivered at once, in this thread
    const KSeen& s = rec.seen[0];
    EXPECT_EQ(s.object, -1);
    EXPECT_EQ(s.code, 50);
    EXPECT_EQ(s.device, 2);
    EXPECT_EQ(s.addInfo, 0);
    EXPECT_EQ(s.size, 2);
    EXPECT_EQ(s.params, std::string("x\0", 2));
    EXPECT_TRUE(s.paramsBehindHeader);
    EXPECT_EQ(s.type, -1);
    EXPECT_TRUE(LogHas("vx9", "| FATAL ERROR! x")) << LogText("vx9");

    vx9RegisterEventHandler(nullptr);
    Monitor->Error(3u, "y");
    EXPECT_EQ(rec.seen.size(), 1u);
    EXPECT_TRUE(LogHas("vx9", "FATAL ERROR! y"));
}

TEST_F(KEventDelivery, DevicesDeliverInOrderOneAtATime) {
    KTestDevice& second = AddDevice(Board(4712));
    KTestDevice& first = Device(0);
    constexpr int kEach = 500;
    for (int i = 0; i < kEach; ++i) {
        first.EnqueueEvent(1, NewEventBlock(3, i, 4711, 0, nullptr, 0, VX9_OBJ_CHANNEL));
        second.EnqueueEvent(2, NewEventBlock(4, i, 4712, 0, nullptr, 0, VX9_OBJ_CHANNEL));
    }
    ASSERT_TRUE(rec.WaitFor(2 * kEach));
    int next[2] = {0, 0};
    for (const KSeen& s : rec.seen) {
        const int d = s.device == 4711 ? 0 : 1;
        EXPECT_EQ(s.addInfo, next[d]++);
        EXPECT_EQ(s.object, d + 1);
    }
    EXPECT_FALSE(rec.overlapped);
}

TEST_F(KEventDelivery, ApiEventsGoToTheFirstDevice) {
    CreateAndEnqueueEvent<KApi>(96, KApi::Instance(), 7, "ab", 2);
    CreateAndEnqueueEvent<KApi>(246, KApi::Instance(), rozozi::kstring("system"), 1, 9);
    CreateAndEnqueueEvent<KApi>(4098, KApi::Instance(), rozozi::kstring(""), 0, 0);
    ASSERT_TRUE(rec.WaitFor(3));
    const KSeen& bytes = rec.seen[0];
    EXPECT_EQ(bytes.object, -1);
    EXPECT_EQ(bytes.type, -1);
    EXPECT_EQ(bytes.device, 4711) << "stamped with the serial of the device queuing it";
    EXPECT_EQ(bytes.addInfo, 7);
    EXPECT_EQ(bytes.params, "ab");
    EXPECT_TRUE(bytes.paramsBehindHeader);
    const KSeen& text = rec.seen[1];
    EXPECT_EQ(text.params, std::string("system\0", 7));
    EXPECT_EQ(text.objectInfo, 9);
    EXPECT_EQ(rec.seen[2].size, 0);
    EXPECT_TRUE(rec.seen[2].paramsBehindHeader);
}

TEST_F(KEventDelivery, EventsWaitForTheCallbackAndKeepTheirOrder) {
    vx9RegisterEventHandler(nullptr);
    KTestDevice& device = Device(0);
    for (int i = 0; i < 5; ++i)
        CreateAndEnqueueEvent<KDevice>(20 + i, &device, rozozi::kstring("n=\"1\""), i, 0);
    EXPECT_EQ(device.Queue().Pending(), 5u);
    vx9RegisterEventHandler(&Record);
    device.EnqueueEvent(3, NewEventBlock(30, 5, 0, 0, nullptr, 0, VX9_OBJ_CHANNEL));
    ASSERT_TRUE(rec.WaitFor(6));
    for (int i = 0; i < 6; ++i) {
        const KSeen& s = rec.seen[static_cast<size_t>(i)];
        EXPECT_EQ(s.addInfo, i);
        EXPECT_EQ(s.device, 4711);
        EXPECT_EQ(s.object, i < 5 ? -1 : 3);
        EXPECT_EQ(s.type, i < 5 ? VX9_OBJ_DEVICE : VX9_OBJ_CHANNEL);
    }
    EXPECT_EQ(rec.seen[0].params, std::string("n=\"1\"\0", 6));
}

TEST_F(KEventDelivery, CallbackExceptionsNeverStopTheDelivery) {
    rec.throwStd = {3, 4};
    rec.throwOther = {5, 6, 7};
    KTestDevice& device = Device(0);
    device.EnqueueEvent(1, NewEventBlock(3, 0, 4711, 0, nullptr, 0, VX9_OBJ_CHANNEL));
    device.EnqueueEvent(1, NewEventBlock(4, 0, 4711, 0, nullptr, 0, VX9_OBJ_CHANNEL));
    ASSERT_TRUE(rec.WaitFor(2));
    EXPECT_TRUE(LogHas("vx9", "Unhandled exception [boom] in ExternalEventHandlerPointer"));

    // Anything else is a fatal error of the event's device, reported at once.
    device.EnqueueEvent(1, NewEventBlock(5, 0, 4711, 0, nullptr, 0, VX9_OBJ_CHANNEL));
    ASSERT_TRUE(rec.WaitFor(4));
    EXPECT_EQ(rec.seen[3].code, 50);
    EXPECT_EQ(rec.seen[3].device, 4711);
    EXPECT_EQ(rec.seen[3].params,
              std::string("Unknown exception in ExternEventHandlerPointer\0", 47));

    // A callback that throws at its own report too gets one report only.
    rec.reportsThrow = true;
    device.EnqueueEvent(1, NewEventBlock(6, 0, 4711, 0, nullptr, 0, VX9_OBJ_CHANNEL));
    device.EnqueueEvent(1, NewEventBlock(7, 0, 4711, 0, nullptr, 0, VX9_OBJ_CHANNEL));
    ASSERT_TRUE(rec.WaitFor(8));
    std::vector<int> codes;
    for (size_t i = 4; i < rec.seen.size(); ++i)
        codes.push_back(rec.seen[i].code);
    EXPECT_EQ(codes, (std::vector<int>{6, 50, 7, 50}));
}

TEST_F(KEventDelivery, NoEventIsDeliveredOnceTheLibraryStops) {
    KTestDevice& device = Device(0);
    Monitor->SetStopping();
    device.EnqueueEvent(1, NewEventBlock(3, 0, 4711, 0, nullptr, 0, VX9_OBJ_CHANNEL));
    // The event that follows through another path proves the first one had its chance.
    Monitor->ExternEventHandler(1, NewEventBlock(4, 0, 4711, 0, nullptr, 0, VX9_OBJ_CHANNEL).get());
    ASSERT_TRUE(rec.WaitFor(1));
    EXPECT_EQ(device.Queue().Pending(), 1u);
    EXPECT_EQ(rec.seen.size(), 1u);
    EXPECT_EQ(rec.seen[0].code, 4);
}

TEST_F(KEventDelivery, NewCallTraceNeverLosesTheEvent) {
    KLogger::OverwriteOption(klsVX9, KLogAllOptions);
    struct Case {
        const char* name;
        int channels;
        bool throws;
        bool traced;
    } cases[] = {{"traced", 90, false, true},
                 {"channel beyond the map", 40, false, false},
                 {"channel lookup fails", 90, true, false}};
    int serial = 5000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KDeviceSpec spec = Board(++serial, c.channels);
        spec.type = 3;
        spec.callStatus = 1;
        spec.callStatusThrows = c.throws;
        KTestDevice& device = AddDevice(spec);
        const size_t before = rec.seen.size();
        const char number[] = "1234";
        device.EnqueueEvent(
            31, NewEventBlock(14, 0, serial, 1, number, sizeof(number), VX9_OBJ_CHANNEL));
        ASSERT_TRUE(rec.WaitFor(before + 1));
        const std::string line =
            rozozi::fstring(
                "(D%05d C031) EV_NEW_CALL: \"1234\"; ObjectInfo: 1; CallStatus(61): 0x01 !", serial)
                .c_str();
        // The trace line follows the delivery; a line that must not be
        // written is looked for once the event has been delivered.
        EXPECT_EQ(c.traced ? AwaitLog("vx9", line) : LogHas("vx9", line), c.traced)
            << LogText("vx9");
    }
}

TEST_F(KEventDelivery, PollingAndMonitorRegistration) {
    EXPECT_EQ(vx9GetNextEvent(nullptr, nullptr, nullptr, 100), ksNotAvailable);
    EXPECT_TRUE(LogHas("vx9", "vx9GetNextEvent not available in non-client-server mode."));
    auto monitor = [](unsigned char*, int32_t) {};
    EXPECT_EQ(vx9RegisterMonitor(monitor, nullptr, monitor), ksSuccess);
    EXPECT_EQ(Monitor->EventMonitor(), monitor);
    EXPECT_EQ(Monitor->CommandMonitor(), nullptr);
    EXPECT_EQ(Monitor->BufferMonitor(), monitor);
    vx9Stop();
    EXPECT_EQ(vx9RegisterMonitor(nullptr, nullptr, nullptr), ksFail);
    EXPECT_TRUE(LogHas("vx9", "Unexpected exception [Invalid API state] in vx9RegisterMonitor"));
}
