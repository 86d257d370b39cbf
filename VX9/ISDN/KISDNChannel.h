#pragma once
// A B channel of an E1 or T1 link with ISDN signalling (user, network or
// passive side): it turns the application's call control into Q.931
// requests through the ISDN manager, the stack's indications into API
// events, and switches the B-channel audio.

#include <cstdint>
#include <string>

#include "ROzozi/KLogger.h"
#include "ROzozi/kstring.h"
#include "VX9/E1/KE1Channel.h"

class Q931SetupInd;
class Q931ChannelProgressInd;
class Q931ReleaseInd;
class Q931DiscInd;
class Q931ProgressInd;
class Q931CallingPartySubaddress;
struct Q931ChannelId;
class Q931UserInformationInd;
class SingleStepTransferRes;
class CallTransferRes;
struct Q931ProgInd;
struct Q931UserUser;

// The block of CM_USER_INFORMATION and CM_USER_INFORMATION_EX (host order).
struct KUserInformationEx {
    int32_t ProtocolDescriptor;
    int32_t UserInfoLength;
    uint8_t UserInfo[256];
};

// One subaddress of CM_ISDN_SEND_SUBADDRESSES and EV_ISDN_SUBADDRESSES.
struct KISDNSubaddress {
    int32_t Type;
    uint8_t OddEven;  // in a 32-bit slot
    int32_t Length;   // 0 to 20
    uint8_t Data[20];
};
// The called subaddress, then the calling subaddress (64 bytes, host order).
struct KISDNSubaddresses {
    KISDNSubaddress Called;
    KISDNSubaddress Calling;
};
static_assert(sizeof(KISDNSubaddresses) == 64);

class KISDNChannel : public KE1Channel {
public:
    static constexpr unsigned MaxDigits = 20;
    static constexpr int DefaultCause = 16;
    // Reason of a channel whose link's data link is released.
    static constexpr int LinkReleasedReason = 132;
    // User information of EV_USER_INFORMATION; longer goes in EV_USER_INFORMATION_EX.
    static constexpr int32_t ShortUserInfo = 32;
    static constexpr int EvUserInformation = 15;
    static constexpr int EvUserInformationEx = 31;
    static constexpr int CmUserInformation = 15;
    static constexpr int EvIsdnSubaddresses = 19;
    static constexpr int EvSsTransferFail = 24;
    static constexpr int EvIsdnProgressIndicator = 26;
    static constexpr int EvCtTransferSuccess = 27;
    static constexpr int EvCtTransferFail = 28;
    static constexpr int EvCtTransferReceived = 102;
    static constexpr int CmMixer = 96;
    // The additional information of the EV_CHANNEL_FAIL of a channel that goes.
    static constexpr int DestroyedReason = 38;
    static constexpr unsigned MaxSubaddress = 20;
    static KLogger Logger;

    KISDNChannel(KChannelGroup* group, KSignaling signaling, bool t1);
    ~KISDNChannel() override;

    bool IsT1() const { return t1; }
    int32_t TranslateBlockCollectCallResponse(const rozozi::kstring& response) override;
    void IncGeneralCallStat(const VX9_EVENT* event) override;
    KLogger* GetLogger() const override { return &Logger; }
    KSignaling GetSignaling() const override { return signaling; }
    void GetStatus(VX9_CHANNEL_STATUS* status) override;
    void OnCallBegin(KCallStatus status) override;
    void StartUp() override;
    int32_t Connect(KConnectParams* params) override;
    int32_t MakeCall(KMakeCallParams* params) override;
    int32_t Disconnect(KDisconnectParams* params) override;
    int32_t RingBack(KRingBackParams* params) override;
    int32_t PreConnect(KPreConnectParams* params) override;
    // The state of an ISDN link reaches its channels only through the manager.
    void OnPhysicalFail(int32_t&) override {}
    // An ISDN call has no seizure of its own (CM_MAKE_CALL sends the SETUP),
    // no line lock and no hook flash: each refusal says so in the log.
    void InternalSeize(const char* data) override;
    int32_t Lock(int32_t command) override;
    int32_t Unlock(int32_t command) override;
    int32_t Flash() override;

    // ---- Operations for the ISDN manager
    void Reserve(uint32_t callId, uint8_t originLink);
    int32_t GetCallId() const { return callId; }
    void SetCallId(int32_t id) { callId = id; }
    uint8_t GetOriginLink() const { return originLink; }
    int GetNai();
    void EnableAudio();
    void StopAudio();
    void IndRelease(int cause);
    void IndChannelFail(int reason);

    // ---- Indications of the stack, on its thread
    void EvSetupInd(Q931SetupInd& record);
    void EvCallProcInd(Q931ChannelProgressInd& record);
    void EvMoreInfoInd(Q931ChannelProgressInd& record);
    void EvAlertingInd(Q931ChannelProgressInd& record);
    void EvConnectedInd(Q931ChannelProgressInd& record);
    void EvProgressInd(Q931ProgressInd& record);
    void EvDiscInd(Q931DiscInd& record);
    void EvReleaseInd(Q931ReleaseInd& record);
    void EvUserInformationInd(Q931UserInformationInd& record);
    void EvSingleStepTransferRes(SingleStepTransferRes& record);
    void EvCallTransferRes(CallTransferRes& record);

    // ---- Command handlers of the E1 and module device rows
    // CM_USER_INFORMATION (below 33 bytes) and CM_USER_INFORMATION_EX (below
    // 222): sent in the call, or kept for the next SETUP.
    static int CmdUserInformation(const KChannelRef& channel, VX9_COMMAND* command);
    // CM_CT_TRANSFER: explicit call transfer with the call of secondary_call.
    static int CmdCallTransfer(const KChannelRef& channel, VX9_COMMAND* command);
    // CM_ISDN_SEND_SUBADDRESSES: subaddresses for the next SETUP.
    static int CmdSendSubaddresses(const KChannelRef& channel, VX9_COMMAND* command);
    // CM_SS_TRANSFER: single step transfer of the call to transferred_to.
    static int CmdSingleStepTransfer(const KChannelRef& channel, VX9_COMMAND* command);
    // Binds the ISDN command rows (15, 43, 30, 24, 31) of the device's type,
    // where it has them (the types with E1 links).
    static void InstallCommands(KDevice& device);
    // The statistics counter a clearing cause counts in; -1 for 0 and 16.
    static int StatIndexOfCause(int cause);

    // The characters a number may hold ([0-9*#]), the others dropped, at
    // most MaxDigits.
    static rozozi::kstring CleanNumber(const char* digits);

private:
    int32_t RefuseLock(int32_t command);
    void HandleProgInd(const Q931ProgInd* chain);
    void TraceChannelId(const Q931ChannelId* channelId);
    // The channel identification and progress indicators of an indication.
    void HandleChannelProgress(const Q931ChannelProgressInd& record);
    void RaiseUserInformation(const Q931UserUser& userUser);
    int UserInformation(int code, const KUserInformationEx& block);
    int CallTransfer(const char* text);
    int RequestCallTransfer(const std::string& text);
    bool CarriesCall() const;
    int SendSubaddresses(const KISDNSubaddresses& block);
    int SingleStepTransfer(const char* text);
    void IncStatByCause(int cause);
    void SwitchAudio(bool on);
    void JoinInMixer(KISDNChannel& other);
    // Object information of a clearing event: the record's origin link on
    // the passive-record device types, else 0.
    int32_t ClearingObjectInfo(uint8_t recordOrigin) const;
    void RaiseSubaddresses(const Q931CallingPartySubaddress* called,
                           const Q931CallingPartySubaddress* calling);
    static const char* StatusWord(KCallStatus status);

    KSignaling signaling;
    bool t1;
    int nai = -1;
    int32_t callId = -1;
    uint8_t originLink = 255;
    bool outgoingSetupPending = false;
    bool noDisconnectYet = true;
    bool connected = false;
    bool setupFailed = false;
    bool alertingSent = false;
    bool preConnected = false;
    int lastFailReason = -1;
    bool transferPending = false;
    bool mixerJoined = false;
    // Whether the module was last told this B channel's path is open.
    bool audioOn = false;
    bool subaddressesPending = false;
    KISDNSubaddresses pendingSubaddresses{};
    bool userInfoPending = false;
    KUserInformationEx pendingUserInfo{};
};
