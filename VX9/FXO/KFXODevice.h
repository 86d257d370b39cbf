#pragma once
// The analog FXO boards (8, 16 or 24 lines towards a central office or PBX
// extensions): their firmware by submodel, one group of FXO channels, the
// commands and board events of their device type, their LEDs, the line
// settings of a reload and the daughter boards that carry the lines.

#include <cstdint>

#include "VX9/Channels/KChannelRef.h"
#include "VX9/Devices/KBoardIdentification.h"
#include "VX9/Mixer/KMixerDevice.h"

// What one submodel of the board loads.
struct KFXOSubmodel {
    uint32_t subModel;
    uint32_t lines;
    const char* descriptor;
    const char* fpgaImages[3];  // in loading order; null when there are none
    const char* firmware;
};

class KFXODevice : public KMixerDevice {
public:
    static constexpr uint8_t EvtIdDaughterCardCode = 186;
    static constexpr uint8_t CmdLineSensibility = 0x5A;
    static constexpr int DefaultLineSensibility = 48;

    KFXODevice() : KMixerDevice(0, 0) {}

    // The submodel's row; a submodel of no row loads as submodel 0.
    static const KFXOSubmodel& SubmodelOf(uint32_t subModel);

    void InitializeCallbacks() override;
    const char* GetDeviceFileName() const override;
    void ConfigReloaded() override;
    void StartOperation() override;
    void SendFirmware() override;
    void InitializeChannels() override;
    int ProcessEvent(int interface, unsigned char* event, KDispatchMode mode,
                     unsigned tick) override;
    rozozi::kstring GetTech() const override { return "FXO"; }
    void SetBridge(KBridge* port) override;
    void LedEvent() override;

    // Neither kind of FXO board has GSM lines, DSP settings or a CT bus.
    int GetChannelAutoEnableFeatures(int) override { return 0; }
    void GetGsmStatus(int, VX9_GSM_CHANNEL_STATUS*) override {}
    void GetDspSettings(int32_t (&)[DspSettingCount]) override {}
    void GetH100Status(VX9_H100_STATUS*) override {}

    // A counted reference to channel index of the device's map.
    KChannelRef GetFxoChannel(unsigned index) const;
    // Board event 186: the line interface of each group of four lines.
    static int EvtIdDaughterCard(KMixerDevice* device, uint8_t* event, VX9_CMD_DEF* row);

protected:
    // The board's identification data; throws without the library.
    KBoardIdentification Identification() const;

private:
    void SendLineSensibility();
    void SetDaughterTypes(const uint8_t* event);
};
