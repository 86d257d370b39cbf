// Exported functions of libhwt. The controller scans the buses while the
// library loads; nothing is thrown to the caller, a failure returns the
// function's failure value.
#include "libhwt/hwt.h"

#include "libhwt/KLibUsbBackend.h"
#include "libhwt/KWatchDogController.h"

namespace {

KLibUsbBackend gUsb;
KWatchDogController gController(gUsb);

template <typename Call>
int Guarded(int failure, Call call) {
    try {
        return call(gController);
    } catch (...) {
        return failure;
    }
}

}  // namespace

// The load hooks have nothing to do: the controller is a static object.
__attribute__((constructor)) static void hwt_init() {}
__attribute__((destructor)) static void hwt_fini() {}

int hwtDevCount() {
    return Guarded(0, [](KWatchDogController& c) { return c.GetDevCount(); });
}
int hwtDevSerial(int index) {
    return Guarded(0, [index](KWatchDogController& c) { return c.GetDevSerial(index); });
}
int hwtDevLinks(int index) {
    return Guarded(0, [index](KWatchDogController& c) { return c.GetDevLinks(index); });
}
int hwtConfigure(int index, int timeout, int links) {
    return Guarded(1, [=](KWatchDogController& c) { return c.Configure(index, timeout, links); });
}
int hwtStatus(int index) {
    return Guarded(4, [index](KWatchDogController& c) { return c.GetDeviceStatus(index); });
}
int hwtStartWatch(int index) {
    return Guarded(1, [index](KWatchDogController& c) { return c.StartWatch(index); });
}
int hwtStopWatch(int index) {
    return Guarded(1, [index](KWatchDogController& c) { return c.StopWatch(index); });
}
int hwtPingWatch(int index) {
    return Guarded(1, [index](KWatchDogController& c) { return c.PingWatch(index); });
}
void hwtDebugLog(int on) {
    gController.SetDebug(on);
}
