#pragma once
// One use of the process's SIP device by a thread that does not own it (a
// gateway thread, the media-server connection's thread). While a use lives
// the device is not destroyed: its destructor withdraws the device and
// waits until the uses already under way have ended. Uses nest, so a
// gateway event raised from inside another one's handling is served.

#include <condition_variable>
#include <mutex>

class ZAruDevice;

class ZAruInstanceUse {
public:
    ZAruInstanceUse();
    ~ZAruInstanceUse();
    ZAruInstanceUse(const ZAruInstanceUse&) = delete;
    ZAruInstanceUse& operator=(const ZAruInstanceUse&) = delete;

    // The device; null when there is none.
    ZAruDevice* Device() const { return device; }

    // Called by the device's destructor: no new use gets the device, and
    // the call returns once every use has ended.
    static void Withdraw(ZAruDevice* leaving);

private:
    ZAruDevice* device;
};
