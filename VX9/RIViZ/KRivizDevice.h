#pragma once
// The device of one Ethernet-attached module (device types 18 to 24). It is
// made from the module's configured descriptor when the library starts and
// lives until the library stops; the module may connect and go away any
// number of times meanwhile. Its channel groups follow the descriptor's
// groups, each E1/T1 group with a link; the last group kind decides the
// device type unless the model name says "MODULAR", "E1HI" or "FXOHI".
//
// Every operation on the module is a control-protocol command sent through
// the module's control session while one is bound (SendToClient); events of
// the module reach the handlers below from the session's thread. The session
// pointer is guarded by the session lock: senders hold it shared, binding
// and unbinding hold it exclusively.
//
// On the high-impedance E1 recording module (type 24), whose channel map
// holds two receive sides per link, channel events are renumbered to the
// channel the application knows and the receive side goes into ObjectInfo.
// Its events are delivered by its own event thread every 8 ms.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ROzozi/KReadWriteLock.h"
#include "VX9/Channels/KChannelRef.h"
#include "VX9/Devices/KDeviceManagerSeams.h"
#include "VX9/KDevice.h"
#include "VX9/Links/KLinkSet.h"
#include "VX9/RIViZ/KRivizMessageHandler.h"
#include "VX9/Interface/KEventPollThread.h"
#include "board/Common/RivizRecords/KDeviceDescriptor.h"
#include "board/Common/RivizRecords/KLinkRecords.h"
#include "board/Common/RivizRecords/KRivizCodes.h"

namespace comm {
class KEnvelope;
}
class KClientSession;

class KRivizDevice : public KDevice, public KApiModule, public KBypassSwitch {
public:
    static constexpr uint32_t E1Type = 18;
    static constexpr uint32_t FxoType = 19;
    static constexpr uint32_t FxsType = 20;
    static constexpr uint32_t GsmType = 21;
    static constexpr uint32_t ModularType = 22;
    static constexpr uint32_t HighImpedanceFxoType = 23;
    static constexpr uint32_t RecordingType = 24;
    static constexpr int EvDeviceStatusChanged = 245;
    static constexpr int CmResetLink = 241;
    static constexpr int CmClearLinkErrorCounter = 242;

    // Throws what the devices configuration and the model lookup throw (an
    // unknown serial, an unknown model).
    KRivizDevice(uint32_t number, const KRiviz::KDeviceDescriptor& descriptor);
    ~KRivizDevice() override;

    // ---- KDevice
    const char* GetDeviceFileName() const override { return "riviz.dat"; }
    // Channels, DSP handlers, command table, event thread.
    void Initialize() override;
    void InitializeCallbacks();
    // The module's descriptor was accepted: its whole configuration goes to it.
    void SendConfig() override;
    void ConfigReloaded() override;
    void SoftTimerEvent(uint32_t tick) override;
    void EnqueueEvent(int object, KEventBlock event) override;
    // Refuses with ksNotConnected while no module is connected.
    int SendCommand(VX9_COMMAND* command) override;
    void DescribeDevice(FILE* file) override;

    bool IsOBX() const override { return true; }
    bool HasE1() const override { return links.Count() > 0; }
    bool HasAnalogChannels() const;
    // Connected and configured; each link tells through its own status
    // whether it carries calls.
    bool IsReady() const override;
    // The module has been (or is being) sent its configuration.
    bool IsConfigured() const { return configured; }
    KRivizMessageHandler& Handler() { return handler; }
    bool HasEchoCanceller() const override;
    KDspHandler* GetDefaultDspHandler() override { return &handler; }
    int GetDeviceConfig(VX9_DEVICE_CONFIG* config) override;
    int GetChannelAutoEnableFeatures(int channel) override;
    void GetGsmStatus(int channel, VX9_GSM_CHANNEL_STATUS* status) override;
    int SendBoardCommand(int, const uint8_t*, int) override { return ksNotAvailable; }
    KApiModule* AsModule() override { return this; }

    // ---- Links
    int GetLinkCount() const override { return static_cast<int>(links.Count()); }
    // Throws "Invalid link (link=%d max=%d)" past the last link.
    KLink* GetLink(uint32_t link) override;
    // Throws "Channel does not belong to a link! (dev=%u ch=%d)".
    KLink* GetLinkFromChannel(uint32_t channel) override;
    // The next link configuration of every link is sent even when unchanged.
    void MarkLinksForResend();
    bool IsResendMarked(uint32_t link) const;
    void ClearResendMark(uint32_t link);
    // The link configuration the module was last sent.
    bool IsEqualsCurrentConfig(uint32_t link, const KRiviz::KLinkConfig& record) const;
    void SetNewConfig(uint32_t link, const KRiviz::KLinkConfig& record);

    // ---- KApiModule
    // The raw bytes and a NUL as DIRECT_COMMAND; ksNotConnected while no
    // module is connected.
    int DirectCommand(unsigned interface, const uint8_t* data, int length) override;
    int GetDeviceConfig(VX9_OBX_CONFIG* config) override;

    // ---- E1 bypass (links 0-1 and 2-3)
    bool HasBypassSwitch() const override { return bypassPresent[0] || bypassPresent[1]; }
    void SevranoStart(uint32_t parameter) override;
    void SevranoStop() override;
    void SevranoPing() override;

    // ---- The control session
    // False when no session is bound: the command is dropped.
    bool SendToClient(KRiviz::Cmd::Codes code, uint32_t group, uint32_t id,
                      rozozi::KSerializable& payload);
    bool SendToClient(KRiviz::Cmd::Codes code, uint32_t id, rozozi::KSerializable& payload) {
        return SendToClient(code, 0, id, payload);
    }
    bool SendToClient(KRiviz::Cmd::Codes code, uint32_t group, uint32_t id);
    bool SendToClient(KRiviz::Cmd::Codes code, uint32_t id) { return SendToClient(code, 0, id); }
    bool IsClientActive();
    // Binds the session unless another one is bound; whether it was bound.
    bool AttachSession(KClientSession* session);
    // Unbinds the session when it is the bound one.
    void DetachSession(KClientSession* session);

    // Whether a connecting module's descriptor fits the configured one: a
    // TDM-over-Ethernet module, another SPX/CTI mode and other group types
    // are refused; other counts are accepted with a warning, and the
    // module's VoIP count is taken unless the module is a modular one.
    bool CompareDescriptor(const KRiviz::KDeviceDescriptor& received);
    // The module went away: its links and channels fail and the device is
    // no longer ready.
    void ConnectionLost();
    const KRiviz::KDeviceDescriptor& GetDescriptor() const { return descriptor; }
    KChannelGroup* GetFxoGroup() const { return fxoGroup; }
    KChannelGroup* GetFxsGroup() const { return fxsGroup; }
    KChannelGroup* GetGsmGroup() const { return gsmGroup; }
    KLogger& Log() { return handler.GetLogger(); }

    // Where the delayed clock-mode notices go: the library's media-server
    // connection; a test points it at its own stand-in.
    using KMediaSink = std::function<void(const comm::KEnvelope&)>;
    static KMediaSink ClockNoticeSink;
    // The module's custom tones: the device's CustomTonesProfile, then the
    // default tone, always all ten slots.
    void ConfigCustomDetectionProfile();
    static constexpr uint32_t CustomToneSlots = 10;
    // The payload of R2_SET_LINK_PROFILE.
    static constexpr size_t R2LinkProfileSize = 188;

    // The channel an event addresses by link: group the link, id the
    // channel's index in the link's channel group; throws for either out of
    // range.
    KChannelRef GetLinkChannel(const comm::KEnvelope& envelope);

    // ---- Event handlers of the module's events, in the session's thread.
    void LinkStatusHdlr(comm::KEnvelope& envelope);
    void CasLineStateHdlr(comm::KEnvelope& envelope);
    void LinkErrorsHdlr(comm::KEnvelope& envelope);
    void LinkActivatedHdlr(comm::KEnvelope& envelope);
    void LinkDeactivatedHdlr(comm::KEnvelope& envelope);
    void HdlcDataRecvHdlr(comm::KEnvelope& envelope);
    void HdlcDataConfHdlr(comm::KEnvelope& envelope);
    void FxoLineStateHdlr(comm::KEnvelope& envelope);
    void FxoHookChangedHdlr(comm::KEnvelope& envelope);
    void FxoRingChangedHdlr(comm::KEnvelope& envelope);
    void FxoPolarityReversalHdlr(comm::KEnvelope& envelope);
    void FxsBranchStateHdlr(comm::KEnvelope& envelope);
    void FxsHookChangedHdlr(comm::KEnvelope& envelope);
    void GsmAtEventHdlr(comm::KEnvelope& envelope);
    void DspEndOfGenerationHdlr(comm::KEnvelope& envelope);
    void DspToneDetectedHdlr(comm::KEnvelope& envelope);
    void DspDtmfDetectedHdlr(comm::KEnvelope& envelope);
    void DspDtmfSendFinishHdlr(comm::KEnvelope& envelope);
    void DspMfcDetectedHdlr(comm::KEnvelope& envelope);
    void DspEventDataRecvHdlr(comm::KEnvelope& envelope);
    void EchoCancellerInfo(comm::KEnvelope& envelope);
    void HdlcDataChunkHdlr(comm::KEnvelope& envelope);
    void LinkByPassCircuitHdlr(comm::KEnvelope& envelope);
    void SyncReferenceHdlr(comm::KEnvelope& envelope);
    void SimClientEventRecvHdlr(comm::KEnvelope& envelope);
    void SimPDEventRecvHdlr(comm::KEnvelope& envelope);
    void FxsPhysicalFailureHdlr(comm::KEnvelope& envelope);
    void FxoPhysicalFailureHdlr(comm::KEnvelope& envelope);
    void GsmPhysicalFailureHdlr(comm::KEnvelope& envelope);
    void DspFskDetectedHdlr(comm::KEnvelope& envelope);
    // Reached only from the DSP event stream: no single event carries it.
    void DspPulseDetectionHdlr(comm::KEnvelope& envelope);
    void DspEndOfFskGenerationHdlr(comm::KEnvelope& envelope);

    static int CmdResetLink(KDevice* device, VX9_COMMAND* command, VX9_CMD_DEF* row);
    static int CmdClearLinkErrorCounter(KDevice* device, VX9_COMMAND* command, VX9_CMD_DEF* row);

private:
    void AddGroups(const rozozi::kstring& model);
    void InstallDspHandlers();
    // The steps of ConfigReloaded.
    std::vector<bool> ReplaceChangedSignalings();
    void SendLineSettings();
    void ApplyChannelProfiles();
    void StartGroups(const std::vector<bool>& replaced);
    void PairPassiveR2Channels();
    void SendDetectionProfiles();
    void SendR2LinkProfiles();
    // The even links, the first of each pair.
    template <typename Each>
    void ForEachLinkPair(Each each);

    KRiviz::KDeviceDescriptor descriptor;
    KRivizMessageHandler handler{*this};
    KClientSession* session = nullptr;
    KLinkSet links{*this};
    std::vector<bool> resendMarks;
    std::vector<std::optional<KRiviz::KLinkConfig>> currentLinkConfigs;
    KChannelGroup* fxsGroup = nullptr;
    KChannelGroup* fxoGroup = nullptr;
    KChannelGroup* gsmGroup = nullptr;
    mutable KReadWriteLock sessionLock;
    bool firstConfiguration = true;
    // Read by API threads while the session thread changes them.
    std::atomic<bool> configured{false};
    std::atomic<bool> ready{false};
    bool bypassPresent[2] = {false, false};
    bool bypassArmed = false;
    uint32_t bypassParameter = 0;
    KEventPollThread eventThread{*this};
};
