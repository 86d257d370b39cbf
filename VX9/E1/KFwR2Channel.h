#pragma once
// Digital R2 on an E1 link of an Ethernet-attached module, whose board
// application runs the line and register signalling itself. The channel
// turns API operations into the module's R2 commands addressed to its link
// and channel, keeps the little state the API needs (call status, locks,
// the next call's numbers and category, the answer signal of incoming
// calls), turns the module's R2 events into the channel's notifications,
// and writes the module's R2 traces into the host's R2 log.

#include <cstdint>
#include <mutex>

#include "ROzozi/KLogger.h"
#include "VX9/E1/KE1Channel.h"
#include "VX9/E1/KR2CallRules.h"

namespace comm {
class KEnvelope;
}
class KRivizDevice;

class KFwR2Channel : public KE1Channel {
public:
    static KLogger Logger;
    static KLogger SignalLogger;
    static KLogger DebugLogger;
    // The group-B condition that leaves the answer to the application.
    static constexpr uint8_t NoCondition = 255;
    static constexpr int CmSetLineCondition = 128;
    static constexpr int CmSendLineCondition = 129;
    static constexpr int CmSetCallerCategory = 130;
    static constexpr int CmStartSendFail = 20;
    static constexpr int CmStopSendFail = 21;
    static constexpr int CmEndOfNumber = 22;
    static constexpr int32_t EvBillingPulse = 8;
    static constexpr int32_t EvDialedDigit = 16;
    // The statistics counter of congested calls.
    static constexpr unsigned CongestionCounter = 13;
    // The module's channel-failure value that marks the channel failed.
    static constexpr uint32_t FailedChannel = 3;

    explicit KFwR2Channel(KChannelGroup* group);
    ~KFwR2Channel() override;

    int32_t TranslateBlockCollectCallResponse(const rozozi::kstring& response) override;
    KLogger* GetLogger() const override { return &Logger; }
    void GetStatus(VX9_CHANNEL_STATUS* status) override;
    KSignaling GetSignaling() const override { return ksigR2Digital; }
    int32_t Connect(KConnectParams* params) override;
    int32_t MakeCall(KMakeCallParams* params) override;
    int32_t Disconnect(KDisconnectParams* params) override;
    int32_t RingBack(KRingBackParams* params) override;
    int32_t PreConnect(KPreConnectParams* params) override;
    int32_t Lock(int32_t command) override;
    int32_t Unlock(int32_t command) override;
    void Initialize(KDevice* owner, uint32_t channelNumber) override;
    using KE1Channel::Initialize;
    void SetChannelResources(const KChannelGroupProfile& profile) override;
    int32_t SendFail(int code) override;
    int32_t EndOfNumber() override;
    // The module decodes the register signals itself.
    void OnMfcReceived(uint8_t) override {}

    // ---- Command handlers of the module device's rows
    static int CmdSetCallerCategory(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdSendLineCond(const KChannelRef& channel, VX9_COMMAND* command);

    // ---- The module's R2 events of one channel (group: link, id: channel in link).
    static void OnR2_RELEASE(KRivizDevice& device, comm::KEnvelope& envelope);
    static void OnR2_SEIZURE_START(KRivizDevice& device, comm::KEnvelope& envelope);
    static void OnR2_NEW_CALL(KRivizDevice& device, comm::KEnvelope& envelope);
    static void OnR2_SEIZE_RESULT(KRivizDevice& device, comm::KEnvelope& envelope);
    static void OnR2_CALL_SUCCESS(KRivizDevice& device, comm::KEnvelope& envelope);
    static void OnR2_CALL_FAIL(KRivizDevice& device, comm::KEnvelope& envelope);
    static void OnR2_NO_ANSWER(KRivizDevice& device, comm::KEnvelope& envelope);
    static void OnR2_CONGESTION(KRivizDevice& device, comm::KEnvelope& envelope);
    static void OnR2_CONNECT(KRivizDevice& device, comm::KEnvelope& envelope);
    static void OnR2_DISCONNECT(KRivizDevice& device, comm::KEnvelope& envelope);
    static void OnR2_CHANNEL_FAIL(KRivizDevice& device, comm::KEnvelope& envelope);
    static void OnR2_BILLING_PULSE(KRivizDevice& device, comm::KEnvelope& envelope);
    static void OnR2_DIALED_DIGIT(KRivizDevice& device, comm::KEnvelope& envelope);
    static void OnR2_MFC_LOG(KRivizDevice& device, comm::KEnvelope& envelope);
    static void OnR2_LINE_LOG(KRivizDevice& device, comm::KEnvelope& envelope);
    static void OnR2_DBG_LOG(KRivizDevice& device, comm::KEnvelope& envelope);

    // The trace texts of the module's R2 traces.
    static rozozi::kstring LineTraceText(uint8_t code);
    static rozozi::kstring MfcTraceText(uint8_t code);
    static const char* DebugText(uint8_t number);

    // ---- What tests read
    uint8_t GetCallerCategory() const { return callerCategory; }
    uint8_t GetLineCondition() const { return lineCondition; }
    bool IsAnswerPending() const { return answerPending; }
    bool IsIncomingLocked() const { return incomingLocked; }
    bool IsOutgoingLocked() const { return outgoingLocked; }
    uint32_t GetLink() const { return link; }
    uint32_t GetLinkChannel() const { return linkChannel; }

private:
    // The channel's R2 commands to its module; dropped while none is connected.
    void Send(uint16_t code);
    void Send(uint16_t code, rozozi::KSerializable& payload);
    // The application's answer signal of an incoming call.
    int32_t Answer(int signal);
    void IndNewCall(comm::KEnvelope& envelope);
    void IndCallFail(uint32_t signal);
    void IndConnect();
    void IndRelease();
    void IndDebugLog(comm::KEnvelope& envelope);

    uint8_t callerCategory;
    uint8_t lineCondition;
    char callingNumber[KR2CallRules::MaxDigits + 1] = {};
    char calledNumber[KR2CallRules::MaxDigits + 1] = {};
    bool outgoingLocked = false;
    bool incomingLocked = false;
    bool channelFailed = false;
    std::recursive_mutex lock;
    bool answerPending = false;
    KRivizDevice* module = nullptr;
    uint32_t link = 0;
    uint32_t linkChannel = 0;
};
