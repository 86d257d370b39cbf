#pragma once
// A B channel of an E1 or T1 link with ISDN signalling (user, network or
// passive side): it turns the application's call control into Q.931
// requests through the ISDN manager, the stack's indications into API
// events, and switches the B-channel audio.

#include <cstdint>

#include "ROzozi/KLogger.h"
#include "ROzozi/kstring.h"
#include "VX9/E1/KE1Channel.h"

class Q931SetupInd;
class Q931ChannelProgressInd;
class Q931ReleaseInd;
class Q931DiscInd;
class Q931ProgressInd;
class Q931UserInformationInd;
struct Q931ProgInd;
struct Q931UserUser;

// The block of CM_USER_INFORMATION and CM_USER_INFORMATION_EX (host order).
struct KUserInformationEx {
    int32_t ProtocolDescriptor;
    int32_t UserInfoLength;
    uint8_t UserInfo[256];
};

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
    static KLogger Logger;

    KISDNChannel(KChannelGroup* group, KSignaling signaling, bool t1);

    bool IsT1() const { return t1; }
    KLogger* GetLogger() const override { return &Logger; }
    KSignaling GetSignaling() const override { return signaling; }
    void GetStatus(VX9_CHANNEL_STATUS* status) override;
    void OnCallBegin(KCallStatus status) override;
    int32_t Connect(KConnectParams* params) override;
    int32_t MakeCall(KMakeCallParams* params) override;
    int32_t Disconnect(KDisconnectParams* params) override;
    int32_t RingBack(KRingBackParams* params) override;
    int32_t PreConnect(KPreConnectParams* params) override;
    // The state of an ISDN link reaches its channels only through the manager.
    void OnPhysicalFail(int32_t&) override {}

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
    void EvAlertingInd(Q931ChannelProgressInd& record);
    void EvConnectedInd(Q931ChannelProgressInd& record);
    void EvProgressInd(Q931ProgressInd& record);
    void EvDiscInd(Q931DiscInd& record);
    void EvReleaseInd(Q931ReleaseInd& record);
    void EvUserInformationInd(Q931UserInformationInd& record);

    // ---- Command handlers of the E1 and module device rows
    // CM_USER_INFORMATION (below 33 bytes) and CM_USER_INFORMATION_EX (below
    // 222): sent in the call, or kept for the next SETUP.
    static int CmdUserInformation(const KChannelRef& channel, VX9_COMMAND* command);
    // CM_CT_TRANSFER: explicit call transfer with the call of secondary_call.
    static int CmdCallTransfer(const KChannelRef& channel, VX9_COMMAND* command);

    // The characters a number may hold ([0-9*#]), the others dropped, at
    // most MaxDigits.
    static rozozi::kstring CleanNumber(const char* digits);
    // A text for a key="value" event text: quotes, backslashes and control
    // characters escaped.
    static rozozi::kstring EscapeText(const char* text, size_t length);

private:
    void HandleProgInd(const Q931ProgInd* chain);
    void RaiseUserInformation(const Q931UserUser& userUser);
    int UserInformation(int code, const KUserInformationEx& block);
    int CallTransfer(const char* text);
    bool CarriesCall() const;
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
    bool userInfoPending = false;
    KUserInformationEx pendingUserInfo{};
};
