#pragma once
// The base of every PCI board that carries E1 links beside its DSP mixer:
// the board's links, its CT bus (H.100), its echo cancellers, the tracking
// of its clock reference, the E1 part of the board configuration and the
// board events that concern links and the board hardware. The concrete
// boards give the handler tables, the image names and the link creation.

#include <cstdint>
#include <optional>

#include "ROzozi/kstring.h"
#include "VX9/KClockMonitor.h"
#include "VX9/Links/KLinkSet.h"
#include "VX9/Mixer/KMixerDevice.h"
#include "VX9/Interface/KH100.h"

class KE1Device;
using KE1DeviceException = KTemplateException<KE1Device>;

const char* KE1ClockReferenceName(KE1ClockReference reference);

class KE1Device : public KMixerDevice {
public:
    static constexpr uint8_t CmdEchoConfig = 0x45;
    static constexpr uint8_t CmdEchoEnable = 0x43;
    static constexpr uint8_t CmdEnabledFeatures = 0x4F;
    static constexpr uint8_t CmdH100Config = 0x50;
    static constexpr uint8_t CmdReadIntfName = 0x23;
    static constexpr int EvReferenceFail = 49;
    // The clock notice of the media server: module 4, code 3.
    static constexpr uint8_t ClockNoticeModule = 4;
    static constexpr uint16_t ClockNoticeCode = 3;
    static constexpr unsigned ChannelsPerLink = 30;

    KE1Device();
    ~KE1Device() override;

    // ---- Lifecycle
    void SetBridge(KBridge* port) override;
    void InitializeObjects() override;
    void InitializeChannels() override;
    void StartOperation() override;
    void LedEvent() override;
    void SendConfig() override;
    void ConfigReloaded() override;
    void SendFirmware() override;

    // ---- What an E1 board class provides
    virtual void InitializeHandlers();
    virtual void SendEchoConfig();
    // The image of interface 1.
    virtual const char* GetDspBFileName() const = 0;

    // ---- Board state
    rozozi::kstring GetTech() const override { return "E1"; }
    bool HasEchoCanceller() const override;
    bool IsFeatureCapable(KChannelFeatures feature) const override;
    // The DSP feature level of the first configuration on; none before.
    std::optional<int32_t> GetEnabledFeatures() const { return enabledFeatures; }
    KE1ClockReference GetClockReference() const { return clockReference; }
    void CheckClockReference() override;
    void UpdateStatus() override;
    // Whether the board type and model carry a CT bus.
    bool HasH100Bus() const;
    KH100* GetBoardH100() const override;
    void GetH100Status(VX9_H100_STATUS* status) override { h100.GetH100Status(status); }
    void GetDspSettings(int32_t (&values)[DspSettingCount]) override;
    int GetChannelAutoEnableFeatures(int channel) override;
    void GetGsmStatus(int channel, VX9_GSM_CHANNEL_STATUS* status) override;
    bool GetLinkFlags(uint32_t link, KMixerLinkFlags& flags) const override;

    // ---- Links
    int GetLinkCount() const override { return static_cast<int>(links.Count()); }
    KLink* GetLink(uint32_t link) override { return &links[link]; }
    KLink* GetLinkFromChannel(uint32_t channel) override;
    KLinkSet& Links() { return links; }

    // ---- Commands and events
    using KMixerDevice::SendBoardCommand;
    int SendBoardCommand(KCommandGroup group, const uint8_t* bytes, int length) override;
    int ProcessEvent(int interface, unsigned char* event, KDispatchMode mode,
                     unsigned tick) override;
    void ReadIntfName();

    static int CmdResetLink(KDevice* device, VX9_COMMAND* command, VX9_CMD_DEF* row);
    static int CmdClearLinkErrorCounter(KDevice* device, VX9_COMMAND* command, VX9_CMD_DEF* row);
    static int CmdSetupH100(KDevice* device, VX9_COMMAND* command, VX9_CMD_DEF* row);

    static int EvtLinkActivateInd(KMixerDevice* device, uint8_t* event, VX9_CMD_DEF* row);
    static int EvtLinkDeactivateInd(KMixerDevice* device, uint8_t* event, VX9_CMD_DEF* row);
    static int EvtErrorCounters(KMixerDevice* device, uint8_t* event, VX9_CMD_DEF* row);
    static int EvtHardwareFail(KMixerDevice* device, uint8_t* event, VX9_CMD_DEF* row);
    static int EvtReferenceFail(KMixerDevice* device, uint8_t* event, VX9_CMD_DEF* row);

protected:
    // Steps of a configuration.
    void DefineLimitedFeatures();
    void InternalSendConfig();
    // The board's common DSP settings, the first step of a configuration.
    void SendCommonConfig();
    // Gives a channel the settings of its channel-group profile and its
    // automatic echo canceller.
    static void ApplyProfile(KMixerChannel& channel, const KChannelGroupProfile& profile);
    // The path of a file of the data folder.
    static rozozi::kstring DataFile(const char* name);
    // Resets the board through its bridge; a failing reset throws.
    void ResetBoard();
    // Loads the three FPGA images of the family at the DSP address of the
    // descriptor, through interface 0.
    void LoadFpga(const char* const (&files)[3]);
    // Sends the image of interface 1, then that of interface 0 (its
    // country letters replaced).
    void SendImages(const char* imageA);
    bool HasEchoOnCtbus() const { return GetEchoLocation() == 1; }

private:
    bool IsRecordingBoard() const { return type == 3 || type == 24; }
    KE1ClockReference ReadClockReference() const;
    void NotifyClockReference(KE1ClockReference reference) const;
    void OnEchoFailure(uint8_t information);
    void OnLinkIndication(const char* name, uint8_t link, bool activated);
    void ForwardToMonitor(int interface, const unsigned char* event, const VX9_CMD_DEF* row);
    int ProcessChannelEvent(int interface, unsigned char* event, KDispatchMode mode,
                            unsigned tick, VX9_CMD_DEF* row);

    std::optional<int32_t> enabledFeatures;
    mutable KH100 h100;
    KLinkSet links;
    KE1ClockReference clockReference = kcrUnknown;
};
