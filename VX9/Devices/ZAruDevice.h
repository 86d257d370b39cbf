#pragma once
// The software SIP device (device type 17): no board, its channels are the
// VoIP channels (numbered first) and the interconnection channels, its
// signalling runs in the gateway core and its voice and DSP features in the
// media server. There is at most one per process.
//
// It starts the gateway with its channel counts and turns every gateway
// event into a channel indication, a device-level API event or a message
// to the media server; the media server's messages for its channels become
// channel indications. Its events are delivered by its own event thread
// every 8 ms.

#include <atomic>
#include <cstdint>
#include <vector>

#include "ROzozi/KEnvelope.h"
#include "ROzozi/kstring.h"
#include "VX9/Handlers/KNotImplementedHandler.h"
#include "VX9/Interface/KEventPollThread.h"
#include "VX9/KDevice.h"
#include "VX9/Neighbours/KApiServices.h"
#include "voip/KGlobalParameters.h"
#include "voip/KGwCodes.h"
#include "voip/Records/KVoIPEventRecords.h"

class KVoIPChannel;

class ZAruDevice : public KDevice, public KApiSipDevice {
public:
    static constexpr uint32_t DeviceType = 17;
    // Module of the SIP device's messages to and from the media server.
    static constexpr uint8_t MediaModule = 3;
    // Codes of the messages to the media server.
    enum KMediaCode : uint16_t {
        kmcDtmf = 39,
        kmcChannelCount = 70,
        kmcMediaStart = 71,
        kmcMediaStop = 72,
        kmcMediaUpdate = 73,
        kmcStunMessage = 76,
        kmcConfigReloaded = 81,
    };
    // Incoming INVITEs are offered to the application.
    static constexpr int SipInviteParameter = voip::kAssociateChannelParameter;

    explicit ZAruDevice(uint32_t serial);
    // Disconnects the channels, stops the gateway and joins the event
    // thread: no thread uses the device once it is gone.
    ~ZAruDevice() override;

    // The one SIP device of the process; null when there is none.
    static std::atomic<ZAruDevice*> MyInstance;

    // Takes the channel counts of the VoIP configuration, starts the
    // gateway and creates the channels; a second SIP device throws.
    void Initialize() override;
    void StartOperation() override;
    void SendConfig() override {}
    // RELOAD_CONFIG to the gateway, then the media server's reload notice.
    void ConfigReloaded() override;
    // The channel commands reach the SIP channels' class.
    void InitializeCallbacks();
    void SoftTimerEvent(uint32_t tick) override;
    // "GW." queries to the gateway, "media." queries to the media server.
    int Query(const rozozi::kstring& query, rozozi::kstring& answer) override;
    bool IsStarted() const { return started.load(); }
    uint32_t GetVoIPChannelCount() const { return voipChannelCount; }

    const char* GetDeviceFileName() const override { return "hmpclient.dat"; }
    bool HasE1() const override { return false; }
    bool HasAnalogChannels() const { return false; }
    // Up while the media-server connection is.
    bool IsReady() const override;
    int GetDeviceConfig(VX9_DEVICE_CONFIG* config) override;
    KDspHandler* GetDefaultDspHandler() override { return &handler; }
    void DescribeDevice(FILE* file) override;

    int GetChannelAutoEnableFeatures(int channel) override;
    void GetGsmStatus(int channel, VX9_GSM_CHANNEL_STATUS* status) override;
    int SendBoardCommand(int, const uint8_t*, int) override { return ksNotAvailable; }

    // The gateway's event handler: an API result code; no exception
    // reaches the gateway.
    static int VoIPCallback(comm::KEnvelope& envelope);
    int ProcessVoipMessageGw(comm::KEnvelope& envelope);
    // One message of the media server for the device's channels.
    void ProcessVoipMessageHmp(comm::KEnvelope& envelope);
    // The media-server connection's route of the SIP device's module.
    static void MediaServerRoute(comm::KEnvelope& envelope);

    // Text builders of event texts: each appends nothing for empty data,
    // else one blank and its key="value" items, every value escaped.
    static void AppendCredential(rozozi::kstring& text, const char* prefix,
                                 const voip::KVoIPCredential& credential);
    static void AppendCodecsParam(rozozi::kstring& text, const std::vector<uint32_t>& codecs);
    static void AppendViaSentBy(rozozi::kstring& text, const std::vector<rozozi::kstring>& via);
    static void AppendDiversions(rozozi::kstring& text,
                                 const std::vector<voip::KVoIPDiversion>& diversions);
    static void AppendSipIParam(rozozi::kstring& text, const char* key,
                                const std::vector<uint8_t>& body);
    static void AppendSipIContentTypeParam(rozozi::kstring& text, const rozozi::kstring& params);
    static void AppendSipIIAMParam(rozozi::kstring& text, const std::vector<uint8_t>& body);
    static void AppendSipIRELParam(rozozi::kstring& text, const std::vector<uint8_t>& body);
    // key="value" with the value escaped: a backslash before every \ and ",
    // so that no value can close its quotes and add an item.
    static rozozi::kstring Item(const char* key, const rozozi::kstring& value);
    static rozozi::kstring Item(const char* key, int value);

    // Parsers of list-valued command parameters: 0, or 5 with the entries
    // read before the invalid element left in the list.
    static int SplitParams(const rozozi::kstring& text, const rozozi::kstring& separator,
                           std::vector<rozozi::kstring>& out);
    static int GetCodecParams(const rozozi::kstring& text,
                              std::vector<voip::KVoIPCodecIndex>& out);
    static int GetAudioTransportTypeParams(const rozozi::kstring& text,
                                           std::vector<voip::KVoIPAudioTransportType>& out);
    static int GetHeaderExtensionParams(const rozozi::kstring& text,
                                        std::vector<rozozi::kstring>& out);

    // Texts of the device-level events.
    static rozozi::kstring InviteText(const voip::KVoIPSeizeEventMsg& r);
    static rozozi::kstring CancelText(const voip::KVoIPStatusEventMsg& r);
    static rozozi::kstring RegisterInfoText(const voip::KVoIPRegisterInfoEventMsg& r);
    static rozozi::kstring MessageSummaryText(const voip::KVoIPMessageSummaryEventMsg& r);
    static rozozi::kstring NotificationText(const voip::KVoIPMessageSummaryNotificationEventMsg& r);
    static rozozi::kstring OptionsText(const voip::KVoIPOptionsEventMsg& r);
    static rozozi::kstring RegisterText(const voip::KVoIPRegisterEventMsg& r);

private:
    // The record an envelope carries; a payload that is not one throws.
    template <typename Record>
    static Record Read(const comm::KEnvelope& envelope) {
        Record record;
        envelope.GetPayload(record);
        return record;
    }
    void AddChannelGroups(uint32_t voip, uint32_t interconnection);
    // Every feature through the media server, DTMF generation through SIP.
    void InstallDspHandlers();
    void SendChannelCount();
    void ReportChannelStates();
    void DisconnectChannels();
    // A device-level gateway event; false when the code is a channel's.
    bool ProcessDeviceEvent(comm::KEnvelope& envelope, int& result);
    void ProcessChannelEvent(comm::KEnvelope& envelope, KVoIPChannel& channel);
    void RaiseHeaderExtensions(comm::KEnvelope& envelope);
    // MEDIA_START, MEDIA_STOP, MEDIA_UPDATE and STUN_MESSAGE_TX go on to
    // the media server; the request's result.
    int ForwardMedia(comm::KEnvelope& envelope);
    void RaiseDeviceEvent(int code, const rozozi::kstring& text, int addInfo);

    // The device has no board: its transport refuses every operation.
    KNotImplementedHandler handler;
    std::atomic<bool> started{false};
    bool gatewayStarted = false;
    KEventPollThread eventThread{*this};
};
