#pragma once
// The USB bus (watchdogs, USB boards) through libusb 0.1.

#include "libhwt/KUsbBackend.h"

class KLibUsbBackend : public KUsbBackend {
public:
    int ExistingBusCount() override;
    void Init() override;
    int FindBusses() override;
    int FindDevices() override;
    std::vector<KUsbDeviceRef> Devices() override;
    KUsbHandle* Open(const KUsbDeviceRef& device) override;
    int Close(KUsbHandle* handle) override;
    int SetConfiguration(KUsbHandle* handle, int configuration) override;
    int Reset(KUsbHandle* handle) override;
    int ClaimInterface(KUsbHandle* handle, int interface) override;
    int ControlMsg(KUsbHandle* handle, int requestType, int request, int value, int index,
                   uint8_t* data, int size, int timeoutMs) override;
    int BulkWrite(KUsbHandle* handle, int endpoint, const uint8_t* data, int size,
                  int timeoutMs) override;
    int BulkRead(KUsbHandle* handle, int endpoint, uint8_t* data, int size,
                 int timeoutMs) override;
    void Sleep(unsigned int ms) override;
};
