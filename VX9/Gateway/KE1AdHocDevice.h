#pragma once
// The E1 ad hoc boards (device type 13), whose board subtype chooses one of
// three behaviours: 60 VoIP channels, no VoIP, or 4 VoIP channels.

#include <cstdint>

#include "VX9/E1/KnE1Device.h"
#include "VX9/Gateway/KE1AdHocBehavior.h"
#include "libbdi/KVpd.h"

class KE1AdHocDevice : public KnE1Device {
public:
    static constexpr uint32_t DeviceType = 13;

    // The behaviour comes from the subtype of the identification image; the
    // device creator fills the device record's identification fields.
    KE1AdHocDevice(const uint8_t* image, KVPD_Device_Type kind);

    void InitializeCallbacks() override;
    const char* GetDeviceFileName() const override { return behavior.DeviceFileName(); }
    const char* GetDspBFileName() const override { return behavior.DspBFileName(); }
    int SendCommand(VX9_COMMAND* command) override;
    void SendFirmware() override;
    void SetBridge(KBridge* port) override;

    const KE1AdHocBehavior& Behavior() const { return behavior; }

private:
    KE1AdHocBehavior behavior;
};
