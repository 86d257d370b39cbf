#pragma once
// The E1 gateway board (device type 4): one E1 link and VoIP resources.

#include <cstdint>

#include "VX9/E1/KnE1Device.h"

class KE1GWDevice : public KnE1Device {
public:
    static constexpr uint32_t DeviceType = 4;

    KE1GWDevice();

    void InitializeCallbacks() override;
    const char* GetDeviceFileName() const override { return "qe1gw640.dat"; }
    const char* GetDspBFileName() const override { return "q1e130v.qfw"; }
    // The DSPs finish what they were given before the board goes on.
    void ReleaseObjects() override;
    void SetBridge(KBridge* port) override;
    // The cancellers of this board are always on the network side.
    void SendEchoConfig() override;
};
