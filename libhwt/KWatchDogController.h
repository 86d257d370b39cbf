#pragma once
// The watchdog library's single controller: scans the USB buses at load and
// carries the watch requests to the devices found, one at a time.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "ROzozi/KLogger.h"
#include "libhwt/HWTDevice.h"

class KBdiReader;

class KWatchDogController {
public:
    // Scans the buses; the list is fixed from then on.
    explicit KWatchDogController(KUsbBackend& usb);
    ~KWatchDogController();
    KWatchDogController(const KWatchDogController&) = delete;
    KWatchDogController& operator=(const KWatchDogController&) = delete;

    int GetDevCount();
    int GetDevSerial(int index);
    int GetDevLinks(int index);
    int Configure(int index, int timeout, int links);
    int GetDeviceStatus(int index);
    int StartWatch(int index);
    int StopWatch(int index);
    int PingWatch(int index);
    void SetDebug(int on) { debug = uint8_t(on); }

private:
    void SeachDevices();
    int ResetMatchingDevices();
    void WaitForReEnumeration(int resetCount);
    std::unique_ptr<HWTDevice> OpenDevice(const KUsbDeviceRef& usb);
    bool PingDevice(HWTDevice& device, int timeoutMs);
    std::unique_ptr<uint8_t[]> StartDeviceVPD(HWTDevice& device, int* size);
    void StopDevice(HWTDevice& device);
    void DropDevice(std::unique_ptr<HWTDevice> device);
    void SetErrorStr(const char* text);
    void LogFoundDevices();

    HWTDevice* Usable(int index);
    // A request without data stage; 0 when it succeeded.
    int SendCommand(int index, int request, const char* sent, const char* failed);
    // The status request; its transfer result, none for a bad index or a
    // closed device.
    std::optional<int> StatusRequest(int index, uint8_t& status, const char* sent,
                                     const char* failed);
    int Transfer(HWTDevice& device, int requestType, int request, uint8_t* data, int size);

    KLogger logger;
    std::recursive_mutex lock;
    std::vector<std::unique_ptr<HWTDevice>> devices;
    int32_t busCount = 0;
    std::atomic<uint8_t> debug{0};
    KUsbBackend& usb;
    KBdiReader& vpdReaders;
};
