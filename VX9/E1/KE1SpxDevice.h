#pragma once
// The E1 board of the Spx edition (device type 7): the links of the plain
// board, its own FPGA images, and three tracks per mixer.

#include "VX9/E1/KnE1Device.h"

class KE1SpxDevice : public KnE1Device {
public:
    static constexpr uint32_t SpxMixerCapacity = 3;

    KE1SpxDevice() = default;

    void SetBridge(KBridge* port) override;
    void InitializeCallbacks() override;
    void SendFirmware() override;
    const char* GetDeviceFileName() const override { return "q2e1spx.dat"; }
    // The image of interface 0.
    virtual const char* GetDspAFileName() const;
};
