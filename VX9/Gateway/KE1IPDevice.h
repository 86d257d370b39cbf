#pragma once
// The E1 + IP board (device type 6): its E1 links, 30 channels each, on the
// CT bus.

#include <cstdint>

#include "VX9/E1/KnE1Device.h"

class KE1IPDevice : public KnE1Device {
public:
    static constexpr uint32_t DeviceType = 6;

    KE1IPDevice();

    void InitializeCallbacks() override;
    const char* GetDeviceFileName() const override { return "q2e1600.dat"; }
    const char* GetDspBFileName() const override { return "q2e1600b.qfw"; }
    void SetBridge(KBridge* port) override;
};
