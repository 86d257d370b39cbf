#pragma once
// The FXO board with VoIP resources: the FXO board's lines and events, its
// own firmware and descriptor, the VoIP channels of its identification data
// and an echo canceller.

#include "VX9/FXO/KFXODevice.h"

class KFXOVoIPDevice : public KFXODevice {
public:
    static constexpr uint32_t DeviceType = 5;
    static constexpr int CmRingBack = 14;

    void InitializeCallbacks() override;
    const char* GetDeviceFileName() const override { return "qfxov180.dat"; }
    void SendFirmware() override;
    void SetBridge(KBridge* port) override;
    bool HasEchoCanceller() const override;
};
