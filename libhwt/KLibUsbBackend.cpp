#include "libhwt/KLibUsbBackend.h"

#include <usb.h>

#include <chrono>
#include <thread>

namespace {
usb_dev_handle* Native(KUsbHandle* handle) {
    return reinterpret_cast<usb_dev_handle*>(handle);
}
}  // namespace

int KLibUsbBackend::ExistingBusCount() {
    int count = 0;
    for (usb_bus* bus = usb_get_busses(); bus; bus = bus->next)
        ++count;
    return count;
}

void KLibUsbBackend::Init() {
    usb_init();
}
int KLibUsbBackend::FindBusses() {
    return usb_find_busses();
}
int KLibUsbBackend::FindDevices() {
    return usb_find_devices();
}

std::vector<KUsbDeviceRef> KLibUsbBackend::Devices() {
    std::vector<KUsbDeviceRef> devices;
    for (usb_bus* bus = usb_get_busses(); bus; bus = bus->next)
        for (struct usb_device* dev = bus->devices; dev; dev = dev->next)
            devices.push_back({dev, dev->descriptor.idVendor, dev->descriptor.idProduct,
                               dev->descriptor.bcdDevice});
    return devices;
}

KUsbHandle* KLibUsbBackend::Open(const KUsbDeviceRef& device) {
    auto* dev = static_cast<struct usb_device*>(const_cast<void*>(device.device));
    return reinterpret_cast<KUsbHandle*>(usb_open(dev));
}

int KLibUsbBackend::Close(KUsbHandle* h) {
    return usb_close(Native(h));
}
int KLibUsbBackend::SetConfiguration(KUsbHandle* h, int c) {
    return usb_set_configuration(Native(h), c);
}
int KLibUsbBackend::Reset(KUsbHandle* h) {
    return usb_reset(Native(h));
}
int KLibUsbBackend::ClaimInterface(KUsbHandle* h, int i) {
    return usb_claim_interface(Native(h), i);
}

int KLibUsbBackend::ControlMsg(KUsbHandle* h, int requestType, int request, int value, int index,
                               uint8_t* data, int size, int timeoutMs) {
    return usb_control_msg(Native(h), requestType, request, value, index,
                           reinterpret_cast<char*>(data), size, timeoutMs);
}

int KLibUsbBackend::BulkWrite(KUsbHandle* h, int endpoint, const uint8_t* data, int size,
                              int timeoutMs) {
    return usb_bulk_write(Native(h), endpoint, reinterpret_cast<char*>(const_cast<uint8_t*>(data)),
                          size, timeoutMs);
}

int KLibUsbBackend::BulkRead(KUsbHandle* h, int endpoint, uint8_t* data, int size,
                             int timeoutMs) {
    return usb_bulk_read(Native(h), endpoint, reinterpret_cast<char*>(data), size, timeoutMs);
}

void KLibUsbBackend::Sleep(unsigned int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
