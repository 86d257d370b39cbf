#pragma once
// The conference board: a PCI board without line channels whose DSP mixers
// work on the CT bus (H.100) and join CT-bus timeslots into conferences.

#include <cstdint>
#include <cstdio>

#include "VX9/Mixer/KMixerDevice.h"
#include "VX9/Interface/KH100.h"

class KConfDevice : public KMixerDevice {
public:
    static constexpr uint32_t DeviceType = 2;
    static constexpr uint32_t ConferenceCount = 120;
    static constexpr uint8_t ConferenceCommand = 0x49;
    static constexpr uint8_t CtbusSetup = 0x50;
    static constexpr uint32_t EvReferenceFail = 49;

    KConfDevice();
    ~KConfDevice() override;

    // ---- Lifecycle
    void InitializeCallbacks() override;
    const char* GetDeviceFileName() const override { return "qconf240.dat"; }
    // The board is configured once, as it starts.
    void ConfigReloaded() override {}
    void StartOperation() override;
    void InitializeObjects() override;
    void SendFirmware() override;
    // The board has no line channels.
    void InitializeChannels() override {}
    void SetBridge(KBridge* port) override;
    rozozi::kstring GetTech() const override { return "CONF"; }
    void LedEvent() override;

    // ---- Commands and events
    // A CT-bus setup (0x50, index, value) configures the controller first.
    int SendRawCommand(KCommandGroup group, const uint8_t* bytes, uint8_t length);
    int ProcessEvent(int interface, unsigned char* event, KDispatchMode mode,
                     unsigned tick) override;
    static int CmdConference(KConfDevice* device, VX9_COMMAND* command, VX9_CMD_DEF* row);
    static int CmdSetupH100(KConfDevice* device, VX9_COMMAND* command, VX9_CMD_DEF* row);
    static int EvtHardwareFail(KConfDevice* device, uint8_t* event, VX9_CMD_DEF* row);
    static int EvtReferenceFail(KConfDevice* device, uint8_t* event, VX9_CMD_DEF* row);

    // ---- Records
    KH100* GetBoardH100() const override { return &h100; }
    void DescribeDevice(FILE* file) override;
    int GetChannelAutoEnableFeatures(int) override { return 0; }
    void GetGsmStatus(int, VX9_GSM_CHANNEL_STATUS*) override {}
    void GetDspSettings(int32_t (&values)[DspSettingCount]) override;
    void GetH100Status(VX9_H100_STATUS* status) override { h100.GetH100Status(status); }

private:
    void AddToLinkLog(const char* text) const;
    void HandToRawMonitor(int interface, const uint8_t* event, const VX9_CMD_DEF* row) const;
    void LoadFirmware();

    // Handed out by the const query of the board's CT bus.
    mutable KH100 h100;
};
