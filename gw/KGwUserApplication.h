#pragma once
// The gateway's SIP application: the layer over the SIP stack that sends
// the requests and responses of gateway calls and pushes the configuration
// to the stack. The manager derives from it and calls these operations on
// itself. They reach the stack through one port (KGwSipStack): the stack
// kit's (KGwSscStack), which refuses by name the operations not built yet;
// tests put a recording port in its place.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "ROzozi/KThreadMutex.h"
#include "ROzozi/kstring.h"
#include "gw/KGwAddress.h"
#include "voip/KGwCodes.h"

namespace config {
struct KVoIPValues;
}

namespace comm {
class KEnvelope;
}

struct message;
struct ssc_handle;
struct ssc_header;

namespace voip {

struct KVoIPStatusEventMsg;
class KGwCall;
class KGwProfile;
class KGwSdp;
class KGwSdpMedia;

// The current VoIP section. A section that cannot be loaded keeps its
// defaults until the next reload; the gateway never sees the error.
std::shared_ptr<const config::KVoIPValues> VoIPValues();

// What the gateway asks of the SIP stack. Every Send operation returns 0
// when the message was handed to the stack, 1 when no message handle or
// header was available.
class KGwSipStack {
public:
    virtual ~KGwSipStack() = default;

    virtual int Init() = 0;
    virtual void Finalize() = 0;
    virtual void AddProfile(KGwProfile& profile) = 0;
    virtual void RemoveProfile(KGwProfile& profile) = 0;
    // Id 0 restarts the configuration sequence, id 1 begins the full push.
    virtual int RenewConfigStart(int id) = 0;
    // The stack's configuration request (SM_SET_CONFIG_RQ); true when the
    // request went back as its confirm (the caller must not free it).
    virtual bool ConfigRequest(message&) { return false; }
    // A confirm (SM_SET_CONFIG_CO or SM_RESET_CONFIG_CO) of the sequence.
    virtual void RenewConfigContinue(uint8_t, uint8_t) {}
    // After the start semaphore: false once the first push's UDP and TCP
    // listeners are known not to have opened (their step failed or sent
    // nothing); true when they opened or no word came within ms.
    virtual bool ListenersOpened(unsigned) { return true; }
    virtual void ReorderCodecs(KGwCall& call, KGwSdpMedia& media) = 0;

    virtual int SendInviteRequest(KGwCall& call, KGwCmdId::Code code, const char* uriHeaders) = 0;
    virtual int SendInviteResult(KGwCall& call, uint16_t status, bool contact, bool withSdp) = 0;
    virtual int SendCloseSessionRequest(KGwCall& call, uint16_t status) = 0;
    virtual int SendCallFlushRequest(KGwCall& call) = 0;
    virtual int SendRegisterRequest(KGwCall& call) = 0;
    virtual int SendRegisterResult(KGwCall& call, uint16_t status) = 0;
    virtual int SendSubscribeRequest(KGwCall& call) = 0;
    virtual int SendOptionsRequest(KGwCall& call) = 0;
    virtual int SendInfoRequest(KGwCall& call) = 0;
    virtual int SendMessageRequest(KGwCall& call) = 0;
    virtual int SendUpdateRequest(KGwCall& call) = 0;
    virtual int SendUpdateResult(KGwCall& call, uint16_t status, bool withSdp) = 0;
    virtual int SendPrackResult(KGwCall& call, uint16_t status, bool withSdp) = 0;
    virtual int SendAckRequest(KGwCall& call) = 0;
    virtual int SendPrackRequest(KGwCall& call) = 0;
    // Transfer progress (RFC 3515): state 'a' (active) or 't' (terminated)
    // on entry, the state that was sent on return. The status line comes
    // from the received message when it has one, else from status.
    virtual int SendNotifyRequest(KGwCall& call, char& state, const ssc_handle* received,
                                  uint16_t status) = 0;
    virtual int SendReferRequest(KGwCall& call) = 0;
    virtual int SendOptionsResult(KGwCall& call, uint16_t status) = 0;
    // cseq: the REFER's CSeq as received, which the answer names.
    virtual int SendReferResult(KGwCall& call, uint16_t status, const ssc_header* cseq) = 0;
    virtual int SendNotifyResult(KGwCall& call, const ssc_handle* received) = 0;
    virtual int SendInfoResult(KGwCall& call) = 0;
    virtual int SendMessageResult(KGwCall& call) = 0;
    virtual int SendCloseSessionResult(KGwCall& call) = 0;
    // message: the received message of an SSC event, or none.
    virtual int CallTransferProcess(KGwCall* call, uint8_t code, const ssc_handle* message,
                                    comm::KEnvelope* envelope) = 0;
};

// Stands where a SIP operation is not built: each one is refused with a
// line that names it. The port of the stack kit derives from it until all
// its operations exist.
class KGwRefusingSipStack : public KGwSipStack {
public:
    int Init() override { return Refuse("Init"); }
    void Finalize() override { Refuse("Finalize"); }
    void AddProfile(KGwProfile&) override { Refuse("AddProfile"); }
    void RemoveProfile(KGwProfile&) override { Refuse("RemoveProfile"); }
    int RenewConfigStart(int) override { return Refuse("RenewConfigStart"); }
    bool ConfigRequest(message&) override { return Refuse("ConfigRequest") == 0; }
    void ReorderCodecs(KGwCall&, KGwSdpMedia&) override { Refuse("ReorderCodecs"); }
    int SendInviteRequest(KGwCall&, KGwCmdId::Code, const char*) override {
        return Refuse("SendInviteRequest");
    }
    int SendInviteResult(KGwCall&, uint16_t, bool, bool) override {
        return Refuse("SendInviteResult");
    }
    int SendCloseSessionRequest(KGwCall&, uint16_t) override {
        return Refuse("SendCloseSessionRequest");
    }
    int SendCallFlushRequest(KGwCall&) override { return Refuse("SendCallFlushRequest"); }
    int SendRegisterRequest(KGwCall&) override { return Refuse("SendRegisterRequest"); }
    int SendRegisterResult(KGwCall&, uint16_t) override { return Refuse("SendRegisterResult"); }
    int SendSubscribeRequest(KGwCall&) override { return Refuse("SendSubscribeRequest"); }
    int SendOptionsRequest(KGwCall&) override { return Refuse("SendOptionsRequest"); }
    int SendInfoRequest(KGwCall&) override { return Refuse("SendInfoRequest"); }
    int SendMessageRequest(KGwCall&) override { return Refuse("SendMessageRequest"); }
    int SendUpdateRequest(KGwCall&) override { return Refuse("SendUpdateRequest"); }
    int SendUpdateResult(KGwCall&, uint16_t, bool) override { return Refuse("SendUpdateResult"); }
    int SendPrackResult(KGwCall&, uint16_t, bool) override { return Refuse("SendPrackResult"); }
    int SendAckRequest(KGwCall&) override { return Refuse("SendAckRequest"); }
    int SendPrackRequest(KGwCall&) override { return Refuse("SendPrackRequest"); }
    int SendNotifyRequest(KGwCall&, char&, const ssc_handle*, uint16_t) override {
        return Refuse("SendNotifyRequest");
    }
    int SendReferRequest(KGwCall&) override { return Refuse("SendReferRequest"); }
    int SendOptionsResult(KGwCall&, uint16_t) override { return Refuse("SendOptionsResult"); }
    int SendReferResult(KGwCall&, uint16_t, const ssc_header*) override {
        return Refuse("SendReferResult");
    }
    int SendNotifyResult(KGwCall&, const ssc_handle*) override { return Refuse("SendNotifyResult"); }
    int SendInfoResult(KGwCall&) override { return Refuse("SendInfoResult"); }
    int SendMessageResult(KGwCall&) override { return Refuse("SendMessageResult"); }
    int SendCloseSessionResult(KGwCall&) override { return Refuse("SendCloseSessionResult"); }
    int CallTransferProcess(KGwCall*, uint8_t, const ssc_handle*, comm::KEnvelope*) override {
        return Refuse("CallTransferProcess");
    }

protected:
    // Logs "SIP application not available (<operation>)"; 1.
    static int Refuse(const char* operation);
};

class KGwUserApplication {
public:
    // The configuration machine of the pushes to the stack.
    class KConfig {
    public:
        enum State { kIdle = 0, kReset = 2, kSet = 3 };
        enum ConfigurationId { kRenewal = 0, kSetOnly = 1 };

        rozozi::KThreadMutex Lock;
        int Pending = 0;
        int Id = kRenewal;
        int SetStep = 0;
        int ResetStep = 0;
        std::list<int> Queue;

        State Current() const { return state; }
        // Every change wakes WaitFor.
        void SetState(State next);
        // True once the state is `wanted`, false after ms.
        bool WaitFor(State wanted, unsigned ms);
        // A request while a sequence runs; one equal to the running one
        // during its reset phase is dropped (the set phase to come covers it).
        void Enqueue(int id);
        // The oldest queued id with the equal ones right behind it; -1 for none.
        int TakeQueued();

    private:
        State state = kIdle;
        std::mutex waitLock;
        std::condition_variable changed;
    };

    KGwUserApplication();
    KGwUserApplication(const KGwUserApplication&) = delete;
    KGwUserApplication& operator=(const KGwUserApplication&) = delete;

    // The port in force; null puts the stack kit's back.
    void SetSipStack(KGwSipStack* stack);
    KGwSipStack& Stack() { return *stack; }

    int Init() { return stack->Init(); }
    void Finalize() { stack->Finalize(); }
    // Removes the profile first, so that a profile registered again
    // replaces its earlier registration.
    void AddProfile(KGwProfile& profile);
    void RemoveProfile(KGwProfile& profile);
    int RenewConfigStart(int id) { return stack->RenewConfigStart(id); }
    // A full reconfiguration: at once when no sequence runs, else queued.
    int RenewConfig();

    // Appends the VoIP section's Codecs (names without regard to case) to
    // the media line's local codec list, in configured order; unknown names
    // and every G.729 entry after the first are left out.
    void GetCustomCodecs(KGwCall& call, KGwSdpMedia& media);
    void ReorderCodecs(KGwCall& call, KGwSdpMedia& media) { stack->ReorderCodecs(call, media); }
    // The local codec list in the remote list's order: codecs the remote
    // did not offer are dropped (the G.729 family counts as one codec).
    static void ReorderCustomCodecs(KGwSdpMedia& media);
    // Some local codec is in the remote list.
    static bool MatchCustomCodecs(KGwCall& call, KGwSdpMedia& media);
    // The formats (111) of the local codec list on an audio media line,
    // then telephone-event.
    static void SetCustomCodecs(KGwCall& call, KGwSdpMedia& media, ssc_handle* message,
                                ssc_header* line);

    // The SDP of an outgoing message from the call's SDP state: 0 when it
    // was added, 1 on a failure (logged; what was added stays).
    int CreateSdpBody(KGwCall& call, ssc_handle* message, bool offer);
    // Keeps the SDP (and crypto) headers of a received message on the SDP
    // state, to be relayed by another call.
    void CopySdpHeader(KGwCall& call, KGwSdp& sdp, const ssc_handle* message);
    static rozozi::kstring AttributeExtensionDirectionToString(uint32_t value);
    static rozozi::kstring AttributeExtensionSetupToString(uint32_t value);
    static rozozi::kstring AttributeExtensionConnectionToString(uint32_t value);

    // A received media line into the media's remote state and the local
    // answer values; 1 when processed, 0 without body or line.
    int ProcessRemoteSdp(KGwCall& call, KGwSdp& sdp, KGwSdpMedia& media, const ssc_handle* message,
                         const ssc_header* body, const ssc_header* line);
    static void CheckMediaState(KGwCall& call, KGwSdpMedia& media, uint32_t remoteMode);
    // The negotiated RTP media of a media update request as the media
    // server's MEDIA_START, MEDIA_UPDATE or MEDIA_STOP; 1 when the message
    // has no complete RTP media event, else 0 (failures are logged).
    int ReceiveRTP(KGwCall& call, const ssc_handle* message);
    // The negotiated T.38 media of a media update request as MEDIA_START
    // (kind 1) or MEDIA_STOP, with the fax role and values of the call's
    // T.38 state; 1 when the message has no T.38 media event, else 0.
    int ReceiveFoIP(KGwCall& call, const ssc_handle* message);
    static uint32_t AnswerAttributeExtensionSetup(uint32_t remote, uint32_t local);
    static uint32_t AnswerAttributeExtensionDirection(uint32_t remote, uint32_t local);
    static uint32_t AnswerAttributeExtensionConnection(uint32_t remote);
    static int ParseAttributeExtensionSetup(const rozozi::kstring& text, uint32_t& out);
    static int ParseAttributeExtensionDirection(const rozozi::kstring& text, uint32_t& out);
    static int ParseAttributeExtensionConnection(const rozozi::kstring& text, uint32_t& out);
    static int ParseAttributeExtensionRtcpMux(const rozozi::kstring& text, bool& out);

    // ICE credentials and candidates between the media's ICE session and a
    // media line.
    static int SendIce(KGwCall& call, KGwSdpMedia& media, ssc_header* body, ssc_header* line);
    static int ReceiveIce(KGwCall& call, KGwSdpMedia& media, const ssc_header* body,
                          const ssc_header* line);
    static bool GetIceAddress(KGwCall& call, KGwSdpMedia& media);
    // The first usable SDES key of the media's index; 1 when one was taken.
    static int ReceiveCryptoAttribute(KGwCall& call, KGwSdpMedia& media, const ssc_handle* message,
                                      const ssc_header* line);
    // 1 on a malformed a=fingerprint; digest holds 64 bytes.
    static int ParseAttributeExtensionFingerprint(const rozozi::kstring& text, uint32_t& hash,
                                                  uint8_t* digest);

    // Character classes of the RFC 3261 grammar, for URI escaping.
    static const rozozi::kstring KGW_ALPHA;
    static const rozozi::kstring KGW_DIGIT;
    static const rozozi::kstring KGW_ALPHANUM;
    static const rozozi::kstring KGW_RESERVED;
    static const rozozi::kstring KGW_MARK;
    static const rozozi::kstring KGW_UNRESERVED;
    static const rozozi::kstring KGW_HEXDIG;
    static const rozozi::kstring KGW_ESCAPED;
    static const rozozi::kstring KGW_USER_UNRESERVED;
    static const rozozi::kstring KGW_HNV_UNRESERVED;

    // Shared headers of outgoing messages: 0 when added (or nothing to
    // add), 1 when a header could not be allocated (logged).
    static int SetRoute(KGwCall& call, ssc_handle* message);
    static int SetMaxForwards(KGwCall& call, ssc_handle* message);
    // Connection-oriented transports only: the call's source address as
    // the explicit destination (only its port for a host name). 0.
    static int SetSendTo(KGwCall& call, ssc_handle* message);
    // One Diversion header (RFC 5806) per entry of DiversionsOut.
    static int SetDiversion(KGwCall& call, ssc_handle* message);
    // The Diversion headers of a received message into DiversionsIn.
    static void GetDiversionHeader(KGwCall& call, const ssc_handle* message);
    // The first Contact of a received message with a URI (a redirection's
    // target); the transport's default port when the URI has none, an empty
    // address with port kNoPort without one.
    static KGwAddress GetContactHeader(const ssc_handle* message, uint8_t transport);
    // The call's outgoing extension headers in name order; a name that is
    // not a token or a value with CR, LF or NUL is left out with a notice.
    static int SetHeaderExtensions(KGwCall& call, ssc_handle* message);
    // The SIP-I part of the call's IsupOut (RFC 3204).
    static int SetIsup(KGwCall& call, ssc_handle* message);
    // The parameter text of a received application/ISUP part: version
    // first, then base, then the others as received.
    static void GetIsupParamsBody(const ssc_header& body, rozozi::kstring& text);
    // A received SIP-I part into IsupIn; one longer than the buffer is cut
    // to it with a notice.
    static void GetIsupBody(KGwCall& call, const ssc_header& body);
    // The text after "rinstance=" up to ';' or the end; empty without it.
    static int ParseParameterRInstance(const rozozi::kstring& text, rozozi::kstring& out);
    // Every byte not in `allowed` as '%' and two upper-case hex digits.
    static rozozi::kstring ReplaceEscapedEncoder(const rozozi::kstring& text,
                                                 const rozozi::kstring& allowed);
    // Each '%' and two hex digits as the byte they spell, decoded once.
    static rozozi::kstring ReplaceEscapedDecoder(const rozozi::kstring& text);
    // The user text escaped for a URI user part when ReplaceEscapedChars is
    // on.
    static rozozi::kstring EscapedUser(const rozozi::kstring& user);

    // Digest (RFC 2617): the call's challenge as a WWW-Authenticate (or
    // Proxy-Authenticate) header; nothing without realm or nonce.
    static int SetAuthenticate(KGwCall& call, ssc_handle* message, bool proxy);
    // The credentials of a received Authorization, then Proxy-Authorization
    // (which wins), into the call's credential texts.
    static void GetAuthorizationHeader(KGwCall& call, const ssc_handle* message);
    // Client side: the call's credential texts as an Authorization (or
    // Proxy-Authorization) header, unless they lack username, realm or
    // response or the profile's own credentials let the stack answer.
    static int SetAuthorization(KGwCall& call, ssc_handle* message, bool proxy);
    // Client side: the challenge texts from a received WWW-Authenticate,
    // then Proxy-Authenticate (which wins).
    static void GetAuthenticateHeader(KGwCall& call, const ssc_handle* message);

    // A call that cannot go on: its session is closed (480 where a refusal
    // is due; the status stays in the gateway), the call is closing, and
    // CALL_FAIL reports the status to the application.
    void CallFailed(KGwCall& call, uint16_t status);

    // The extension headers of a received message into HeaderExtensionsIn
    // and reported under the key that names the message; only when the
    // application asked for them (API global parameter 7).
    static void CheckHeaderExtensions(KGwCall& call, const ssc_handle* message, const char* key);
    // A received SIP-I part of a failure or closing message into an event
    // record: bytes appended, parameter text set.
    static void GetIsupBody(KVoIPStatusEventMsg& record, const ssc_header& body);

    // The session's From, To, Contact, Via, credentials and Max-Forwards to
    // the stack: 0 when handed over (a failed send only logs), 1 when the
    // message could not be built (logged, nothing sent).
    static int SendSetSessionParamRequest(KGwCall& call, bool fromProfile, bool withContact);
    // Its headers, without Max-Forwards; 1 (logged) when one could not be
    // added.
    static int FillSessionParams(KGwCall& call, ssc_handle* handle, bool fromProfile, bool withContact);

    // The texts of the stack's codes; a code without a row gives "UNKNOWN"
    // ("Unknown" for a status code).
    static const char* SipError2Text(int code);
    static const char* SscError2Text(int code);
    static const char* SscReason2Text(int code);
    static const char* SscMessage2Text(int code);
    static const char* SipMessage2Text(int code);
    static const char* SipMethod2Text(int code);
    static const char* SipParam2Text(int code);
    static const char* SipState2Text(int code);
    static const char* SipEvent2Text(int code);
    static const char* SipContentType2Text(uint8_t type);
    static const char* SipContentSubtype2Text(uint8_t type, uint8_t subtype);
    static const char* SscDiversionReason2Text(uint16_t reason);
    static const char* SscDiversionPrivacy2Text(uint16_t privacy);
    static const char* SipStatusCode2Text(uint16_t status);

    // A message of stack management; true when it was kept (sent on), so
    // that the callback does not free it.
    bool ReceiveFromSM(message& msg);
    // A session-control event: checked (gateway ready, user agent known, a
    // call where the code needs one), unformatted and handed to the handler
    // of its code. The handler's result; 1 when refused before it, 7 when
    // the gateway is not ready.
    int ReceiveFromSSC(message& msg);

    // An event or error report of the stack (stack management's code 107):
    // logged, and the transaction counters of session-control statistics
    // kept in the user agent's record of the connection and in the channel
    // of its call. Bytes the payload lacks read as zero.
    void DisplayReport(const message& msg, const std::vector<uint8_t>& payload);

    // Options of the SIP stack, process-wide.
    // Written by the gateway's threads and read by the stack's: one atomic
    // word each.
    static inline std::atomic<uint32_t> IgnoreContactAddress{0};
    static inline std::atomic<uint32_t> StrictUriValidation{1};
    static inline std::atomic<uint32_t> IgnoreNotifyInSipTransfer{0};

    KConfig StackConfig;

private:
    KGwSipStack* stack;
};

}  // namespace voip
