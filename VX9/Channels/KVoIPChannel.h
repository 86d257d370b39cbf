#pragma once
// A SIP call leg. Application commands become gateway commands of the
// channel; the SIP device reports what happens to the channel's call
// through the indications below (the gateway's events and the media
// server's DTMF, fax and STUN messages), which become API events.

#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

#include "ROzozi/kstring.h"
#include "VX9/Channels/KBasicChannel.h"
#include "VX9/Channels/KChannelRef.h"
#include "VX9/vx9api.h"
#include "voip/KGwCodes.h"
#include "voip/Records/KVoIPCommandRecords.h"
#include "voip/Records/KVoIPEventRecords.h"
#include "voip/Records/KVoIPMediaRecords.h"

class KAssociateChannelParams;
class KAttendedTransferParams;
class KUnattendedTransferParams;
class KDevice;
class KSdpUpdatedResponseParams;
class KSendHeaderExtensionsParams;
class KSipDialDtmfParams;
class KSipInfoParams;
class KSipMessageParams;
class KSwitchToT38Params;
class KSwitchToT38ResponseParams;

namespace comm {
class KEnvelope;
}
namespace rozozi {
class KSerializable;
}

// API events raised by SIP channels beyond the framework's own.
enum KVoIPChannelEvent : int32_t {
    kvceCallHoldStart = 22,
    kvceCallHoldStop = 23,
    kvceSipDtmfDetected = 41,
    kvceSipData = 42,
    kvceFaxFileSent = 81,
    kvceFaxPageConfirmation = 83,
    kvceFaxRemoteInfo = 85,
    kvceAttendedTransferFail = 87,
    kvceAttendedTransferSuccess = 88,
    kvceUnattendedTransferFail = 97,
    kvceUnattendedTransferSuccess = 98,
    kvceSipTransferReceived = 100,
    kvceSipProgressIndicator = 101,
    kvceSwitchToT38 = 103,
    kvceSipMediaStart = 104,
    kvceSipInfo = 106,
    kvceSwitchToT38Result = 114,
    kvceSipDtmfSendFinish = 122,
    kvceSipSdpUpdated = 123,
    kvceSipSdpUpdateResult = 124,
    kvceSipTransferResult = 125,
    kvceSipMessage = 126,
    kvceSipTrying = 127,
};

class KVoIPChannel : public KBasicChannel<KMixerChannel> {
public:
    using KCodecs = std::vector<voip::KVoIPCodecIndex>;
    // A gateway that never reports the release of an ended call does not
    // keep the channel busy longer than this.
    static constexpr unsigned int ResetTimeoutMs = 60000;
    // The size of the SIP data block of EV_SIP_DATA: length, then the data.
    static constexpr size_t SipDataCapacity = 248;

    explicit KVoIPChannel(KChannelGroup* group);
    ~KVoIPChannel() override;

    void GetStatus(VX9_CHANNEL_STATUS* status) override;
    bool IsCallProgressDependent(KCPDependenceType) override { return false; }
    int32_t Lock(int32_t command) override;
    int32_t Unlock(int32_t command) override;
    int32_t MakeCall(KMakeCallParams* params) override;
    int32_t RingBack(KRingBackParams* params) override;
    int32_t PreConnect(KPreConnectParams* params) override;
    int32_t Connect(KConnectParams* params) override;
    int32_t Disconnect(KDisconnectParams* params) override;

    virtual int32_t ResetChannel();
    void StartResetTimer();
    void StopResetTimer();
    static void ResetTimerCallback(void* context);

    // Sends one digit of the string in progress the way the string asked
    // for: in band through the media server (type 0), or in an INFO of the
    // call (types 1 to 3); 7 without a string in progress.
    virtual int32_t SendSipDtmf(char digit);
    // The end of a digit string: the event of the command that started it.
    void NotifyDtmfSendFinish() override;
    // The API command that started the digit string in progress (0: none)
    // and how its digits go (4: none in progress).
    static constexpr int32_t NoDtmfType = 4;
    int32_t DtmfCommand() const { return dtmfCommand; }
    int32_t DtmfType() const { return dtmfType; }

    // In-call commands of the application: static entry points of the
    // device's command table (channel reference, command), and the
    // operations they call; each returns an API result.
    static int CmdAssociateChannel(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdAcceptTransferCall(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdAttendedTransferCall(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdUnattendedTransferCall(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdCallHoldStart(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdCallHoldStop(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdSdpUpdate(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdSipMessage(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdSwitchToT38(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdSwitchToT38Response(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdSdpUpdatedResponse(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdResetChannel(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdSendHeaderExtensions(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdSendInfo(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdSendSipData(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdDialDtmf(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdSendDtmf(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdSipDialDtmf(const KChannelRef& channel, VX9_COMMAND* command);
    // Puts the entry points into the device's rows for the commands it defines.
    static void BindInCallCommands(KDevice& device);
    virtual int32_t AssociateChannel(KAssociateChannelParams* params);
    virtual int32_t AcceptTransferCall();
    // The call to the far end of the call on another channel of the device
    // (attended), or to a user at a host (blind).
    virtual int32_t AttendedTransferCall(KAttendedTransferParams* params);
    virtual int32_t UnattendedTransferCall(KUnattendedTransferParams* params);
    virtual int32_t CallHoldStart();
    virtual int32_t CallHoldStop();
    virtual int32_t SdpUpdate();
    virtual int32_t Message(KSipMessageParams* params);
    virtual int32_t SwitchToT38(KSwitchToT38Params* params);
    virtual int32_t SwitchToT38Response(KSwitchToT38ResponseParams* params);
    virtual int32_t SdpUpdatedResponse(KSdpUpdatedResponseParams* params);
    virtual int32_t SendHeaderExtensions(KSendHeaderExtensionsParams* params);
    virtual int32_t SendInfo(KSipInfoParams* params);
    // The SIP data block: a 32-bit length, then at most SipDataCapacity bytes.
    virtual int32_t SendInfoData(const void* block);
    virtual int32_t DialDtmf(const char* digits);
    virtual int32_t SendDtmf(const char* digit);
    virtual int32_t SipDialDtmf(KSipDialDtmfParams* params);

    // Fax: negotiated by the gateway (T.38 or G.711) until it falls back
    // to the media server's own fax.
    int32_t StartFaxTx(rozozi::kstring params) override;
    int32_t StartFaxRx(rozozi::kstring params) override;
    int32_t AddFaxFile(rozozi::kstring params) override;
    int32_t StopFaxTx() override;
    int32_t StopFaxRx() override;
    // The application's MESSAGE text with its escapes undone (a backslash
    // protects a backslash or a double quote); false for any other escape.
    static bool UnescapedMessage(const char* text, rozozi::kstring& out);
    static constexpr size_t MessageCapacity = 1000;

    // Gateway events of the channel.
    virtual void IndRelease();
    virtual void IndChannelUnavailable();
    virtual void IndNewCall(const voip::KVoIPSeizeEventMsg& call);
    virtual void IndConnect(unsigned long sessionExpires, voip::KVoIPAudioTransportType& transport,
                            const KCodecs& codecs);
    virtual void IndBye(unsigned short q850Cause, const std::vector<unsigned char>& sipI,
                        rozozi::kstring& contentTypeParams);
    virtual void IndCallSuccess(int info);
    virtual void IndCallFail(int cause, unsigned short q850Cause, rozozi::kstring contact,
                             const std::vector<unsigned char>& sipI,
                             rozozi::kstring contentTypeParams,
                             const std::vector<voip::KVoIPDiversion>& diversions);
    virtual void IndSipInfoData(rozozi::kstring uuencoded);
    virtual void IndHoldStart();
    virtual void IndHoldStop();
    virtual void IndSipDtmfDetected(char digit);
    virtual void IndAttendedTransfer(bool success);
    virtual void IndUnattendedTransfer(bool success);
    virtual void IndTransferReceived(rozozi::kstring display, rozozi::kstring address,
                                     rozozi::kstring networkAddress, unsigned short port,
                                     bool attended);
    virtual void IndProgressIndicator(voip::KVoIPAudioTransportType& transport,
                                      const KCodecs& codecs);
    virtual void IndSwitchToT38();
    virtual void IndSwitchToT38Result(bool success, bool fallbackG711);
    virtual void IndSdpUpdated(bool needsResponse);
    virtual void IndSdpUpdateResult(bool success);
    virtual void IndTransferResult(bool success);
    virtual void IndMessage(rozozi::kstring data, rozozi::kstring contentType);
    virtual void IndTrying();
    virtual void IndInfo(voip::KVoIPInfoEventMsg& info);
    virtual void IndMediaStart();

    // Media-server messages of the channel.
    void IndFaxChannelFree(KFaxResult result) override;
    virtual void IndFaxRemoteInfo(rozozi::kstring origAddr);
    virtual void IndFaxPageConfirmation();
    virtual void IndFaxFileSent(rozozi::kstring fileName);
    // A STUN packet that reached one of the call's media ports.
    // Forwarded unchanged as STUN_MESSAGE_RX; a refusal is logged.
    virtual void StunMessage(voip::KVoipStunMessageMsg& message);

protected:
    KVoIPChannel(KChannelGroup* group, KSignaling signaling, const char* tech);

    // Hands one command of this channel to the gateway; its result. Tests
    // put a recording gateway here.
    virtual int32_t SendToGateway(comm::KEnvelope& envelope);
    int32_t SendCommand(uint16_t code, const rozozi::KSerializable& record);
    int32_t SendCommand(uint16_t code);
    // Begins the outgoing call and sends its seize record; 3 while busy.
    int32_t SendOutgoing(const voip::KVoIPSeizeMsg& seize);
    bool OutgoingLocked() const { return outgoingLocked; }
    // Takes the channel for an offered call and raises EV_NEW_CALL with the text.
    void BeginIncoming(const rozozi::kstring& text);
    // Starts the reset guard of a call the channel cleared itself.
    int32_t ClearingSent(int32_t result);
    void RaiseText(int code, const rozozi::kstring& text, int info = 0);
    void Raise(int code, int info = 0);

private:
    bool InCall() const;
    // Runs one digit string with the fields it sets, which stay only when
    // it started.
    template <typename Start>
    int32_t StartDtmf(int32_t command, int32_t type, Start start);
    // An answer of one accept flag: true unless the value is a false word.
    template <typename Record>
    int32_t SendAccept(uint16_t code, const char* accept);
    // Logs why a command's parameters were refused; ksInvalidParams.
    int32_t Refuse(const char* command, const char* reason);
    void ResetFaxFields();
    void EndOfCall(rozozi::kstring text, int cause, bool failed);

    bool incomingLocked = false;
    bool outgoingLocked = false;
    bool available = false;
    bool mediaStartPending = true;
    bool disconnectReported = false;
    std::recursive_mutex callMutex;
    std::recursive_mutex resetTimerMutex;
    unsigned int resetTimerId = 0;
    uint32_t faxState = 2;
    rozozi::kstring faxTxParams;
    rozozi::kstring faxRxParams;
    std::list<rozozi::kstring> faxFiles;
    bool gatewayFax = true;
    std::recursive_mutex faxMutex;
    int32_t dtmfCommand = 0;
    int32_t dtmfType = NoDtmfType;
};
