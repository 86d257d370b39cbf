#pragma once
// The Spx board with FXS lines beside its E1 link (device type 16): 45
// channels, the FXS lines carried on E1 signalling bits.

#include "VX9/E1/KE1SpxDevice.h"

class KE1FXSSpxDevice : public KE1SpxDevice {
public:
    static constexpr uint32_t FxsSpxChannels = 45;
    static constexpr uint32_t FxsSpxType = 16;

    KE1FXSSpxDevice();

    void SetBridge(KBridge* port) override;
    // The Spx handlers, and the line bits of the FXS lines.
    void InitializeCallbacks() override;
    const char* GetDspBFileName() const override { return "qfxs45.qfw"; }
    const char* GetDspAFileName() const override { return "q2e1600aS85-60-BR.qfw"; }
    int ProcessEvent(int interface, unsigned char* event, KDispatchMode mode,
                     unsigned tick) override;
    void ConfigReloaded() override;
};
