#pragma once
// What the watchdog library uses of libusb 0.1, behind an interface so that
// the scan and the vendor requests also run on a scripted bus.

#include <cstdint>
#include <vector>

struct KUsbHandle;

// One device of the bus lists, with the identity of its device descriptor.
struct KUsbDeviceRef {
    const void* device = nullptr;
    uint16_t vendor = 0;
    uint16_t product = 0;
    uint16_t release = 0;  // bcdDevice
};

class KUsbBackend {
public:
    virtual ~KUsbBackend() = default;

    // Buses of a list that another part of the process already built; 0
    // when libusb holds none.
    virtual int ExistingBusCount() = 0;
    virtual void Init() = 0;
    virtual int FindBusses() = 0;
    virtual int FindDevices() = 0;
    // Every device of every bus, in bus order.
    virtual std::vector<KUsbDeviceRef> Devices() = 0;

    virtual KUsbHandle* Open(const KUsbDeviceRef& device) = 0;
    virtual int Close(KUsbHandle* handle) = 0;
    virtual int SetConfiguration(KUsbHandle* handle, int configuration) = 0;
    virtual int Reset(KUsbHandle* handle) = 0;
    virtual int ClaimInterface(KUsbHandle* handle, int interface) = 0;
    virtual int ControlMsg(KUsbHandle* handle, int requestType, int request, int value, int index,
                           uint8_t* data, int size, int timeoutMs) = 0;
    // Bulk transfers: the bytes moved or a negative error.
    virtual int BulkWrite(KUsbHandle* handle, int endpoint, const uint8_t* data, int size,
                          int timeoutMs) = 0;
    virtual int BulkRead(KUsbHandle* handle, int endpoint, uint8_t* data, int size,
                         int timeoutMs) = 0;

    virtual void Sleep(unsigned int ms) = 0;
};
