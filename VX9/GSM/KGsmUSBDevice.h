#pragma once
// The USB GSM boards: one modem (type 14) and the SPX variant (type 15).
// Each makes its GSM channel, writes the handlers of its device type's rows,
// loads its firmware, carries the modem's byte blocks to the channel and
// moves the channel's audio between the board and the media server in bulk
// transfers. A board the USB transport lost fails its channel once.

#include <array>
#include <cstdint>

#include "VX9/Handlers/KNotImplementedHandler.h"
#include "VX9/Mixer/KMixerDevice.h"

class KGsmUSBDevice : public KMixerDevice {
public:
    static constexpr uint32_t UsbType = 14;
    static constexpr uint32_t UsbSpxType = 15;
    static constexpr uint8_t EvtRecvBlockCode = 189;
    static constexpr size_t ExchangeSize = 512;
    static constexpr size_t ExchangeHeader = 8;
    static constexpr uint16_t AudioRequest = 1;
    static constexpr uint16_t AudioFrames = 0;
    static constexpr uint16_t AudioAnswer = 2;
    static constexpr int EvDeviceStatusChanged = 245;

    KGsmUSBDevice();

    const char* GetDeviceFileName() const override { return "qgsmusb.dat"; }
    virtual const char* GetFirmwareName() const { return "qgsmusb.qfw"; }
    void InitializeCallbacks() override;
    void SetBridge(KBridge* port) override;
    void InitializeChannels() override;
    void SendFirmware() override;
    void StartOperation() override;
    void ConfigReloaded() override;
    void ReleaseObjects() override;
    bool IsReady() const override { return KMixerDevice::IsReady() && !IsUnplugged(); }
    int ProcessEvent(int interface, unsigned char* event, KDispatchMode mode,
                     unsigned tick) override;
    int ProcessBufferedEvent(int interface, unsigned char* event, int remaining,
                             KDispatchMode mode, unsigned tick) override;
    void KillDeviceNotify() override;
    void UpdateAudioBuffer() override;
    void LedEvent() override {}
    int GetBridgeType() const override { return kbtUsb; }
    bool SelfClocked() const override { return true; }
    rozozi::kstring GetTech() const override { return "GSM"; }

    int GetChannelAutoEnableFeatures(int channel) override;
    void GetGsmStatus(int channel, VX9_GSM_CHANNEL_STATUS* status) override;
    void GetDspSettings(int32_t (&)[DspSettingCount]) override;
    void GetH100Status(VX9_H100_STATUS*) override {}

private:
    // One exchange of the audio cycle; false when it ends early.
    bool RequestAudio(KBaseInterface& interface);
    int ReadFrames(KBaseInterface& interface);
    void AnswerFrames(KBaseInterface& interface, uint32_t payload);
    void ExchangeFrame(uint8_t* frame, uint32_t frameSize);
    void WriteHeader(uint16_t kind, uint16_t length);

    // The header word (kind in the upper, length in the lower 16 bits), a
    // word of 0, and the payload.
    std::array<uint8_t, ExchangeSize> exchange{};
};

class KGsmUSBSpxDevice : public KGsmUSBDevice {
public:
    KGsmUSBSpxDevice();
    const char* GetDeviceFileName() const override { return "qgsmusbspx.dat"; }
    const char* GetFirmwareName() const override { return "qgsmusbspx.qfw"; }
    void InitializeCallbacks() override;
    int MediaCommand(VX9_COMMAND* command) override;
};

// Sends the DTMF digits of a USB GSM channel as the modem's DTMF command;
// refuses every other operation. One handler serves the whole process.
class KGsmDtmfHandler : public KNotImplementedHandler {
public:
    static KGsmDtmfHandler* GetInstance();
    // done comes back true: the channel's DTMF behaviour ends each digit
    // itself after its tone and pause times.
    void SendDtmf(const KChannelRef& channel, char digit, bool& done) override;

private:
    KGsmDtmfHandler() = default;
};
