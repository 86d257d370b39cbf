#pragma once
// The channel events a module device delivers to the application, for the
// R2 calls over the module stand-in: the device's events are polled and
// kept, and the device gets its soft ticks as the device manager gives them
// (the tick settles the line bits the channels hold back as possible pulses).

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ROzozi/KHostSystem.h"
#include "VX9/Devices/KDeviceManager.h"
#include "VX9/RIViZ/KRivizDevice.h"

namespace modtest {

struct KSeenEvent {
    int object;
    int code;
    std::string params;
};

class KDeviceEvents {
public:
    explicit KDeviceEvents(std::chrono::seconds patience) : limit(patience) {}

    // Delivers the device's events here until done holds; false when it did
    // not within the patience.
    bool RunUntil(KRivizDevice& device, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (const uint32_t tick = KHostSystem::GetTick();
                tick - lastTick >= KDeviceManager::TickPeriodMs) {
                device.SoftTimerEvent(tick);
                lastTick = tick;
            }
            device.FlushSaveEvents([this](int object, VX9_EVENT* event) {
                std::string params;
                if (event->Params && event->ParamSize > 0)
                    params.assign(static_cast<const char*>(event->Params),
                                  static_cast<size_t>(event->ParamSize));
                if (event->ObjectType == VX9_OBJ_CHANNEL)
                    seen.push_back({object, event->Code, params});
            });
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // The first event of that code on the channel, null before one came.
    const KSeenEvent* Find(uint32_t channel, int code) const {
        for (const KSeenEvent& e : seen)
            if (e.object == static_cast<int>(channel) && e.code == code)
                return &e;
        return nullptr;
    }
    void Clear() { seen.clear(); }

private:
    std::chrono::seconds limit;
    std::vector<KSeenEvent> seen;
    uint32_t lastTick = 0;
};

}  // namespace modtest
