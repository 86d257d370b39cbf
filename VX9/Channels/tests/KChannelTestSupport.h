#pragma once
// What the channel tests share: virtual time for the whole program (the
// timer service and the call times follow it), an API monitor for the
// warnings and the stopping flag, and a recorder of the events a device
// delivers.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ROzozi/KClock.h"
#include "ROzozi/TimerManager.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KCommandParams.h"
#include "VX9/KDevice.h"
#include "VX9/Neighbours/KApiDeviceManager.h"
#include "VX9/KMonitor.h"
#include "ROzozi/tests/KLogTestSupport.h"
#include "VX9/tests/KTestChannels.h"

namespace vx9test {

// Installed before any thread of the program reads the clock; it lives as
// long as the timer thread, which outlives every test.
inline rozozi::KVirtualClock& ChannelClock() {
    static rozozi::KVirtualClock* const clock = [] {
        auto* created = new rozozi::KVirtualClock(1000000);
        rozozi::KClock::Install(created);
        return created;
    }();
    return *clock;
}
inline const bool channelClockInstalled = (ChannelClock(), true);

// Moves virtual time and lets the timer thread finish its pass for it.
inline void AdvanceTimers(uint64_t ms) {
    const uint64_t before = TimerManager::CompletedPasses();
    ChannelClock().Advance(ms);
    ASSERT_TRUE(TimerManager::WaitForPassAfter(before, 5000));
}

// The lines of a log file of the test's log folder that hold the text.
inline size_t LogCount(const std::string& name, const std::string& text) {
    size_t n = 0;
    for (const std::string& line : rozozi::test::LogLines(name))
        n += line.find(text) != std::string::npos;
    return n;
}

struct KRecordedEvent {
    int object;
    int code;
    int addInfo;
    int objectInfo;
    int objectType;
    std::string params;  // the parameter bytes as they came
};

class KEventRecorder {
public:
    KEventQueue::Delivery Delivery() {
        return [this](int object, VX9_EVENT* event) {
            std::string params;
            if (event->Params && event->ParamSize > 0)
                params.assign(static_cast<const char*>(event->Params),
                              static_cast<size_t>(event->ParamSize));
            // Notified under the lock: a waiter that has seen the event may
            // destroy the recorder as soon as it can take the lock.
            std::lock_guard<std::mutex> hold(mutex);
            events.push_back({object, event->Code, event->AddInfo, event->ObjectInfo,
                              event->ObjectType, params});
            changed.notify_all();
        };
    }
    // The first n events, waiting for them a bounded time.
    std::vector<KRecordedEvent> Await(size_t n) {
        std::unique_lock<std::mutex> hold(mutex);
        changed.wait_for(hold, std::chrono::seconds(5), [&] { return events.size() >= n; });
        return events;
    }
    std::vector<KRecordedEvent> Taken() {
        std::lock_guard<std::mutex> hold(mutex);
        return events;
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(mutex);
        events.clear();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<KRecordedEvent> events;
};

// The API monitor of the whole program: it runs the timer service, which
// ends for good with the first monitor destroyed, so none is.
inline KMonitor* ProgramMonitor() {
    static KMonitor* const monitor = new KMonitor();
    return monitor;
}

// A monitor that is stopping the library, for the tests of what stops.
inline KMonitor* StoppingMonitor() {
    static KMonitor* const monitor = [] {
        auto* created = new KMonitor();
        created->SetStopping();
        return created;
    }();
    return monitor;
}

// The device manager of one device, found by index 0 or by its serial.
class KOneDeviceManager : public KApiDeviceManager {
public:
    explicit KOneDeviceManager(KDevice& only) : device(only) {}
    void AddDevices(std::vector<KBridge*>&) override {}
    unsigned GetDeviceCount() const override { return 1; }
    KApiDevice* GetDevice(unsigned number) override {
        if (number != 0 && number != static_cast<unsigned>(device.GetSerial()))
            throw KSingleParamException("Invalid device %u", number);
        return &device;
    }
    KCtBusState GetCtBusState() const override { return {}; }
    int SevranoCommand(VX9_COMMAND*) override { return ksNotAvailable; }
    void NotifySevranoStatus() override {}

private:
    KDevice& device;
};

class KMonitorFixture : public ::testing::Test {
protected:
    void SetUp() override { Monitor = ProgramMonitor(); }
    void TearDown() override { Monitor = ProgramMonitor(); }
};

}  // namespace vx9test
