#include "VX9/Devices/ZAruInstanceUse.h"

#include "VX9/Devices/ZAruDevice.h"

namespace {

struct KUses {
    std::mutex mutex;
    std::condition_variable ended;
    unsigned count = 0;
};

KUses& Uses() {
    static KUses uses;
    return uses;
}

}  // namespace

ZAruInstanceUse::ZAruInstanceUse() {
    KUses& uses = Uses();
    std::lock_guard<std::mutex> hold(uses.mutex);
    device = ZAruDevice::MyInstance.load();
    if (device)
        ++uses.count;
}

ZAruInstanceUse::~ZAruInstanceUse() {
    if (!device)
        return;
    KUses& uses = Uses();
    std::lock_guard<std::mutex> hold(uses.mutex);
    if (--uses.count == 0)
        uses.ended.notify_all();
}

void ZAruInstanceUse::Withdraw(ZAruDevice* leaving) {
    KUses& uses = Uses();
    std::unique_lock<std::mutex> hold(uses.mutex);
    ZAruDevice* expected = leaving;
    ZAruDevice::MyInstance.compare_exchange_strong(expected, nullptr);
    uses.ended.wait(hold, [&] { return uses.count == 0; });
}
