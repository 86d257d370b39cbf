#pragma once
// Digital R2 on a PCI or USB E1 board, whose firmware runs the line and
// register signalling: the host seizes with the calling number and
// category, dials the number as MFC digits once the seizure succeeds, gives
// the board the group-B answer of incoming calls and answers when the board
// permits it.

#include <cstdint>

#include "ROzozi/KLogger.h"
#include "VX9/E1/KR2FwBaseChannel.h"
#include "VX9/E1/KR2CallRules.h"

class KR2Channel : public KR2FwBaseChannel {
public:
    static KLogger Logger;
    // The signal that leaves the answer of incoming calls to the application.
    static constexpr uint8_t NoCondition = 255;
    static constexpr int32_t EvDialedDigit = 16;
    // ObjectInfo of the call failure the board reports as code 173.
    static constexpr int32_t CongestionObjectInfo = 164;
    static constexpr int CmSetLineCondition = 128;
    static constexpr int CmSendLineCondition = 129;
    static constexpr int CmSetCallerCategory = 130;

    explicit KR2Channel(KChannelGroup* group) : KR2FwBaseChannel(group) {}

    void InternalSeize(const char* calling) override;
    int32_t TranslateBlockCollectCallResponse(const rozozi::kstring& response) override;
    KLogger* GetLogger() const override { return &Logger; }
    KSignaling GetSignaling() const override { return ksigR2Digital; }
    int32_t Connect(KConnectParams* params) override;
    int32_t MakeCall(KMakeCallParams* params) override;
    int32_t Disconnect(KDisconnectParams* params) override;
    int32_t RingBack(KRingBackParams* params) override;
    int32_t PreConnect(KPreConnectParams* params) override;
    int32_t Lock(int32_t command) override;
    int32_t Unlock(int32_t command) override;
    void OnPhysicalOk() override;
    void OnPhysicalFail(int32_t& cause) override;
    void StartUp() override;
    void Initialize(KDevice* owner, uint32_t channelNumber) override;
    using KR2FwBaseChannel::Initialize;
    int32_t SendFail(int code) override;
    int32_t EndOfNumber() override;
    void OnMfcReceived(uint8_t signal) override;
    void IndSeizureStart() override;
    void IndSeizeResult(uint8_t* event) override;

    // 16-254 give ksInvalidParams; storeOnly keeps the signal for the next
    // incoming calls, else it goes to the board for the current one.
    int32_t ChangeLineCondition(uint8_t signal, bool storeOnly);

    // ---- Command handlers (CM_SET_LINE_CONDITION, CM_SEND_LINE_CONDITION,
    // CM_SET_CALLER_CATEGORY)
    static int CmdSendLineCond(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdSetCallerCategory(const KChannelRef& channel, VX9_COMMAND* command);

    // ---- Board-event handlers of this class
    static int OnCLH_OCUPACAO(KChannelRef* channel, uint8_t* event);
    static int OnCLH_PERMIS_ATENDIMENTO(KChannelRef* channel, uint8_t* event);
    static int OnCLH_TERM_REM_DISP(KChannelRef* channel, uint8_t* event);
    static int OnCLH_TERM_REM_INDISP(KChannelRef* channel, uint8_t* event);

    // ---- What tests read
    uint8_t GetCallerCategory() const { return callerCategory; }
    uint8_t GetLineCondition() const { return lineCondition; }
    bool IsDialPending() const { return dialPending; }

private:
    void IndSeizure(uint8_t* event);
    void IndAnswerPermitted();
    void IndCalledPartyFree(uint8_t code);
    void IndCalledPartyUnavailable(uint8_t code);
    void DialMfc(const char* number);
    void StartDoubleAnswer();

    uint8_t callerCategory = 1;
    uint8_t lineCondition = 1;
    char dialledNumber[KR2CallRules::MaxDigits + 1] = {};
    bool connectRequested = false;
    bool preConnectRequested = false;
    bool answerPermitted = false;
    bool dialPending = false;
};
