#pragma once
// The FXS boards (device types 9 and 10): their analog extension lines are
// presented to the host as the time slots of one or two E1 links with CAS
// line bits, 15 lines per link. The board's DSP numbers the lines of the
// second link from 30, so every channel event and line command is
// translated between the host's line numbers and the DSP's.

#include <cstdint>

#include "VX9/E1/KnE1Device.h"

class KFXSDevice : public KnE1Device {
public:
    static constexpr uint32_t FxsType = 9;
    static constexpr uint32_t LinesPerLink = 15;
    static constexpr uint32_t H100Channels = 64;
    static constexpr uint8_t CmdFeatureSet = 0x4F;
    static constexpr uint8_t FeatureSetFxs = 0x06;

    KFXSDevice();

    // The DSP channel of a host line; -1 for line 30 and above.
    static int TranslateChannelNumberToDsp(int line);
    // The host line of a DSP channel; -1 for DSP channels without a line.
    static int TranslateChannelNumberFromDsp(int dsp);

    void SetBridge(KBridge* port) override;
    void InitializeCallbacks() override;
    int ProcessEvent(int interface, unsigned char* event, KDispatchMode mode,
                     unsigned tick) override;
    void SendEchoConfig() override;
    void ConfigReloaded() override;
    rozozi::kstring GetTech() const override { return "FXS"; }
    const char* GetDeviceFileName() const override { return "qfxs300.dat"; }
    const char* GetDspBFileName() const override { return "qfxs30v.qfw"; }
};

// The SPX variant (device type 10): no CT bus, no play or record.
class KFXSSpxDevice : public KFXSDevice {
public:
    static constexpr uint32_t FxsSpxType = 10;

    KFXSSpxDevice();

    void InitializeCallbacks() override;
    void SendFirmware() override;
    const char* GetDeviceFileName() const override { return "qfxs300spx.dat"; }
    const char* GetDspBFileName() const override { return "qfxs30.qfw"; }
};
