#pragma once
// The PCI GSM boards: four modems on a board with a CT bus (type 11) and
// its SPX variant (type 12). Each makes its four GSM channels, writes the
// handlers of the commands and board events its device type accepts, loads
// its FPGA images and DSP program, polls the CT bus (type 11) and reports
// the board's clock reference.

#include <cstdint>

#include "VX9/Mixer/KMixerDevice.h"
#include "VX9/Interface/KH100.h"

class KGsmDevice : public KMixerDevice {
public:
    static constexpr uint32_t PciType = 11;
    static constexpr uint32_t PciSpxType = 12;
    static constexpr uint32_t Channels = 4;
    static constexpr uint32_t CtbusPollPeriod = 500;
    static constexpr uint8_t CmdCtbusPoll = 89;
    static constexpr int EvReferenceFail = 49;
    static constexpr uint8_t EvtCtBusStatusCode = 214;
    static constexpr uint8_t EvtReferenceFailCode = 228;

    KGsmDevice();

    const char* GetDeviceFileName() const override { return "qgsm.dat"; }
    // The board's DSP program.
    virtual const char* GetDspAFileName() const { return "qgsm.qfw"; }
    void InitializeCallbacks() override;
    void SetBridge(KBridge* port) override;
    void InitializeChannels() override;
    void SendFirmware() override;
    void StartOperation() override;
    void ConfigReloaded() override;
    void ReleaseObjects() override;
    void SoftTimerEvent(uint32_t tick) override;
    int ProcessEvent(int interface, unsigned char* event, KDispatchMode mode,
                     unsigned tick) override;
    void LedEvent() override;
    rozozi::kstring GetTech() const override { return "GSM"; }
    KH100* GetBoardH100() const override { return &h100; }

    int GetChannelAutoEnableFeatures(int channel) override;
    void GetGsmStatus(int channel, VX9_GSM_CHANNEL_STATUS* status) override;
    void GetDspSettings(int32_t (&)[DspSettingCount]) override;
    void GetH100Status(VX9_H100_STATUS* status) override { h100.GetH100Status(status); }

    // Board event 214: the CT bus's state; 228: the clock reference.
    static int EvtCtBusStatus(KMixerDevice* device, uint8_t* event, VX9_CMD_DEF* row);
    static int EvtReferenceFail(KMixerDevice* device, uint8_t* event, VX9_CMD_DEF* row);
    // The three status bytes of a CT-bus status byte in a bus mode.
    static void CtBusStatusBytes(uint8_t status, KCtbusFunction mode, uint8_t (&bytes)[3]);
    // The link-log line of a clock-reference code.
    static rozozi::kstring ReferenceFailText(uint8_t code);

    uint32_t GetNextCtbusPoll() const { return nextCtbusPoll; }

protected:
    mutable KH100 h100;

private:
    uint32_t nextCtbusPoll;
};

class KGsmSpxDevice : public KGsmDevice {
public:
    KGsmSpxDevice();
    const char* GetDeviceFileName() const override { return "qgsmspx.dat"; }
    const char* GetDspAFileName() const override { return "qgsmspx.qfw"; }
    void InitializeCallbacks() override;
    void SetBridge(KBridge* port) override;
    int MediaCommand(VX9_COMMAND* command) override;
};
