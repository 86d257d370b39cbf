#pragma once
// One USB watchdog found at load.

#include <array>
#include <cstdint>

#include "libhwt/KUsbBackend.h"

struct HWTDevice {
    uint8_t closed = 0;
    uint32_t serial = 0;
    uint32_t type = 0;
    uint32_t subtype = 0;
    uint32_t links = 0;  // channel count of link slot 0: the links it guards
    std::array<uint8_t, 256> vpd{};
    KUsbHandle* handle = nullptr;
    KUsbDeviceRef usb;
};
