#pragma once
// Session control (131): the application's sessions, INVITE dialogs
// (RFC 3261 12-15) and single requests, between the application's handles
// and the SIP entity's transactions. Internal to the kit.
//
// One entity, its work kept by dialog usage:
//   KSscSessions.cpp       the entity: dispatch, the sessions' common life
//   KSscInvite.cpp         INVITE: the call, its close, 100rel, session timer
//   KSscInDialog.cpp       re-INVITE, PRACK, UPDATE, INFO, MESSAGE, REFER
//   KSscSubscriptions.cpp  SUBSCRIBE/NOTIFY and the implicit REFER subscription
//   KSscRegistrations.cpp  REGISTER and its refreshes
//   KSscAuthentication.cpp the answer to a digest challenge
//   KSscContent.cpp        what a handle adds to a SIP message
//
// Closing a session (SSC_CLOSE_SESSION_RQ): BYE when established, CANCEL for
// the own INVITE once a provisional came (asked earlier, the CANCEL waits for
// it), a final answer with the given status (480 by default) for a received
// INVITE; then SSC_CLOSE_SESSION_CO and SSC_CALL_CLOSED_IN. A remote BYE or
// CANCEL is SSC_CLOSE_SESSION_IN; the application's SSC_CLOSE_SESSION_RS
// answers it (200 to the BYE, 487 to the cancelled INVITE). A transaction
// timeout gives the confirm with status 0, SSC_ERROR_IN and
// SSC_CALL_CLOSED_IN. SSC_CALL_CLOSED_IN ends every session.
//
// Profiles (SSC_PROFILE_REG_RQ, SSC_PROFILE_REMOVE_RQ, confirmed with
// SSC_PROFILE_REG_CO and SSC_PROFILE_REMOVE_CO): the Supported and Allow
// headers of a registered profile are added to the messages of sessions of
// that profile that carry none of their own.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ROzozi/KLogContext.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipMedia.h"
#include "sipkit/KSipRoute.h"
#include "sipkit/KSipStack.h"
#include "sipkit/KSipText.h"
#include "sipkit/KSipTransport.h"
#include "sipkit/KSscHandle.h"

namespace sipkit::ssc {

constexpr uint8_t SSC_CLOSE_SESSION_CO = kCloseSession + kCo;  // 210
constexpr uint8_t SSC_CLOSE_SESSION_IN = kCloseSession + kIn;  // 242
constexpr uint16_t kFirstIncomingId = 4999;

// The connection ids 1 to kFirstIncomingId that a user agent's sessions
// hold, one bit each: a new incoming session takes the highest free one
// by words, in the same time however many calls are in progress.
class KHeldIds {
public:
    void Set(uint16_t id, bool held) {
        if (id == 0 || id > kFirstIncomingId)
            return;
        const uint64_t bit = uint64_t(1) << (id % 64);
        words[id / 64] = held ? words[id / 64] | bit : words[id / 64] & ~bit;
    }
    // The highest id that no session holds; 0 when every one is held.
    uint16_t HighestFree() const {
        for (size_t w = kWords; w-- > 0;) {
            uint64_t free = ~words[w];
            if (w == kWords - 1 && kFirstIncomingId % 64 != 63)
                free &= (uint64_t(1) << (kFirstIncomingId % 64 + 1)) - 1;
            if (w == 0)
                free &= ~uint64_t(1);  // id 0 is no session's
            if (free)
                return uint16_t(w * 64 + 63 - size_t(__builtin_clzll(free)));
        }
        return 0;
    }

private:
    static constexpr size_t kWords = kFirstIncomingId / 64 + 1;
    uint64_t words[kWords] = {};
};

// What the session is for: a call (an INVITE dialog), a single request either
// way, or the application's subscription.
enum KKind { kInviteOut, kInviteIn, kRequestOut, kRequestIn, kSubscriptionOut };
enum KState { kCalling, kEarly, kEstablished, kClosing };

// The application's close of its own unanswered INVITE: the CANCEL waits
// for a provisional response, then leaves once.
enum class KCancel : uint8_t { kNotAsked, kWaiting, kSent };

// A request of the far end awaiting the application's answer: its method,
// its transaction and the request the answer is built from.
struct KReceived {
    uint8_t method = 0;
    uint16_t tx = 0;
    KSipText request;
};

// The own offer in a dialog (re-INVITE or UPDATE) until its final response.
struct KOwnOffer {
    uint8_t method = 0;
    uint16_t tx = 0;
};

// RFC 3261 13.3.1.4: the 2xx of an INVITE that waits for its ACK, repeated
// over UDP (timers 0 elsewhere).
struct KUnacked {
    uint16_t tx = 0;
    std::string text;
    uint32_t interval = 0;
    uint32_t repeatTimer = 0;
    uint32_t ackTimer = 0;
};

// RFC 3262 3 (UAS): the reliable provisional response repeated over UDP
// until its PRACK, and how long it has been repeated.
struct KReliable {
    std::string text;
    uint32_t timer = 0;
    uint32_t interval = 0;
    uint32_t elapsed = 0;
};

// RFC 4028: the session interval in force, whether this side refreshes, and
// the timer that asks for the refresh or ends the session.
struct KSessionTimer {
    uint32_t interval = 0;
    bool refresher = false;
    uint32_t timer = 0;
};

// What an INVITE dialog keeps besides the session's own fields.
struct KCall {
    KCancel cancel = KCancel::kNotAsked;
    // The transaction of the session's INVITE (or single request) has
    // ended: the own one had its final response (or none in time), the
    // received one was given its final answer.
    bool requestEnded = false;
    std::string ack;       // the ACK of the own INVITE's 2xx, for a repeated 2xx
    uint32_t ackCseq = 0;  // the CSeq the ACK of the own re-INVITE's 2xx takes
    std::optional<KUnacked> unacked;
    // RFC 3262: the RSeq of the last reliable provisional response received
    // (UAC) and sent (UAS), and the one being repeated.
    uint32_t remoteRseq = 0;
    uint32_t localRseq = 0;
    std::optional<KReliable> reliable;
    // The received requests a call answers later, each on the heap only
    // while it waits: a held call carries none of them.
    std::unique_ptr<KReceived> reinviteIn;  // RFC 3261 14.2
    std::optional<KOwnOffer> offerOut;      // RFC 3261 14.1, RFC 3311
    std::unique_ptr<KReceived> requestIn;   // PRACK, UPDATE, INFO, MESSAGE or REFER
    std::unique_ptr<KReceived> remoteClose;  // BYE, or CANCEL (then the INVITE)
    KSessionTimer timer;
    // RFC 3515 3, RFC 4488 4: the implicit subscription of a REFER inside
    // the call: the peer's accepted one, of which this side notifies, and
    // the own accepted one, whose NOTIFYs the peer sends.
    bool referNotifier = false;
    bool referSubscriber = false;
};

struct KSession {
    uint16_t ua = 0;
    uint16_t connid = 0;
    KKind kind = kInviteOut;
    KState state = kCalling;
    KSipText request;  // the INVITE (or single request) sent or received
    uint16_t tx = 0;
    KSipRoute route;
    bool holdsConnection = false;  // its connection is kept open for it
    KSipAddress local, remote;
    KSipUri remoteTarget;
    uint32_t localCseq = 1;
    KSipText last;  // last SIP message of the session
    std::vector<uint16_t> txs;  // client transactions of the session
    uint16_t profile = kNoProfile;
    // The session parameters (SSC_PARAM_SESSION_RQ) in force.
    std::deque<ssc_header> params;
    // Realms whose challenge the kit answered already (RFC 3261 22.2).
    std::vector<std::string> answeredRealms;
    // The offer/answer exchange and the media it started.
    KSessionMedia media;
    KCall call;
    // RFC 3261 10.2.4: the timer that refreshes a granted registration.
    uint32_t registerRefresh = 0;

    bool IsCall() const { return kind == kInviteOut || kind == kInviteIn; }
};

// What the kit keeps of a registered profile: its default headers.
struct KProfile {
    uint16_t ua = 0;
    uint32_t mode = 0;
    std::vector<std::string> supported;  // option tags, in order
    std::string allow;                   // the Allow header's value, or empty
};

enum KTimerKind : uint32_t {
    kRepeatAnswer = 1, kAckWait = 2, kSessionRefresh = 3, kSessionExpiry = 4, kRepeatReliable = 5,
    kRegisterRefresh = 6
};

// The lines about a session end with its user agent and connection
// (" (ua=%d, connid=%d)"), those of its dialog's requests with the
// connection alone; the lines about a message of the application with its
// code, user agent and connection.
KLogContext SessionLog(const KSession& s);
KLogContext ConnectionLog(const KSession& s);
KLogContext MessageLog(const message& msg);

using KKey = std::pair<uint16_t, uint16_t>;
using KHeaders = std::deque<ssc_header>;

class KSscSessions : public KSipEntity {
public:
    void Receive(KMsgPtr msg) override;
    void Stop() override;
    size_t Held() const override { return sessions.size(); }

private:
    // --- the entity (KSscSessions.cpp) -------------------------------------------
    void FromApplication(const message* msg);
    void ApplicationRequest(KSession* session, const KKey& key, uint8_t method, uint16_t profile,
                            const KHeaders& headers);
    void NewOutgoing(const KKey& key, uint8_t method, uint16_t profile, const KHeaders& headers,
                     const std::string& sameCallId = {}, uint32_t cseq = 1);
    void AnswerRequest(KSession& s, const KHeaders& headers);
    void FromSip(const message* msg);
    void RequestIn(uint8_t code, uint16_t ua, uint16_t txId, const KSipRoute& route, const KSipText& sip);
    void NewIncoming(uint16_t ua, uint16_t txId, const KSipRoute& route, const KSipText& sip, KKind kind);
    void FailAtOnce(const KSession& s, uint16_t error);
    void Failed(const message* msg);
    void Expired(const message* msg);
    void RegisterProfile(const message* msg, const KHeaders& headers);
    void RemoveProfile(const message* msg);
    void RegisterMediaProfile(const message* msg, const KHeaders& headers);
    static void ProfileConfirm(uint8_t code, const message* request);
    void AddProfileDefaults(KSipText& sip, uint16_t id) const;
    std::vector<std::string> SupportedTags(uint16_t ua) const;
    // Building blocks.
    KSipText InDialog(const KSession& s, const char* method);
    std::string SendResponse(const KSession& s, uint16_t txId, const KSipText& request, int status,
                             const KHeaders& headers, std::string* sdp = nullptr);
    void Refuse(uint16_t ua, uint16_t txId, const KSipRoute& route, const KSipText& request, int status,
                const std::vector<std::pair<std::string, std::string>>& extra = {});
    void RefuseLocally(KSession& s, uint8_t method, uint16_t status);
    KHeaders StatusOnly(const KSession& s, uint16_t status);
    KSipRoute DialogRoute(const KSession& s);
    KSession* ByCallId(const std::string& callId);
    KSession* FindDialog(const KSipText& sip);
    void Track(KSession& s, uint16_t tx);
    void Forget(KSession& s, uint16_t tx);
    uint16_t NewTx();
    void Event(uint8_t code, const KSession& s, const KHeaders& headers);
    void MediaBody(KSession& s, const std::string& sdp, bool local);
    void ErrorReport(const KSession& s, uint16_t error, uint8_t method);
    void End(KSession& s);
    void AnswerLeftOver(KSession& s);
    void CancelLeftOver(KSession& s);
    void ReleaseConnection(KSession& s);
    void Erase(KSession& s);
    static uint32_t Arm(const KSession& s, KTimerKind kind, uint32_t ms);
    static void ToSip(uint8_t code, uint16_t ua, uint16_t ces, const KSipRoute& route, const KSipText& sip);
    static void ToSipText(uint8_t code, uint16_t ua, uint16_t ces, const KSipRoute& route,
                          const std::string& text);
    static KSipUri LocalUri(const KLocalAccess& local, bool have, const std::string& user);
    static KSipAddress LocalContact(const KLocalAccess& local, char transport);

    // --- INVITE (KSscInvite.cpp) -----------------------------------------------
    void SendAck(KSession& s, const KHeaders& headers);
    void Close(KSession& s, const KHeaders& headers);
    void AnswerInvite(KSession& s, const KHeaders& headers);
    void AnswerClose(KSession& s, const KHeaders& headers);
    void InviteResult(KSession& s, const KSipText& sip);
    void AckIn(KSession* dialog, const KSipText& sip);
    void ByeIn(KSession* dialog, uint16_t ua, uint16_t txId, const KSipRoute& route, const KSipText& sip);
    void CancelIn(uint16_t txId, const KSipText& sip);
    const KSession* ReplacedDialog(const std::string& value) const;
    void RefreshSession(KSession& s, const KSipText& agreed, bool uac);
    void SessionTimerExpired(KSession& s, bool refresh);
    void RepeatAnswer(KSession& s);
    void RepeatReliable(KSession& s);
    // The 2xx's ACK will not come: none within its wait (SIP_ERR_NO_REMOTE_RESPONSE),
    // or the 2xx could not reach the far end (the transport's error).
    void NoAck(KSession& s, uint16_t error = SIP_ERR_NO_REMOTE_RESPONSE);
    void NoPrack(KSession& s);
    void SendCancel(KSession& s);
    void SendBye(KSession& s, const KHeaders& headers = {});
    void StartUnacked(KSession& s, uint16_t tx);
    static void StopUnacked(KSession& s);
    static void StopReliable(KSession& s);

    // --- in-dialog requests (KSscInDialog.cpp) ---------------------------------
    uint16_t SendInDialog(KSession& s, uint8_t method, const KHeaders& headers, KSipText* sent = nullptr);
    static bool OfferPending(const KSession& s);
    void SendReinvite(KSession& s, const KHeaders& headers);
    void SendPrack(KSession& s, const KHeaders& headers);
    void SendUpdate(KSession& s, const KHeaders& headers);
    void SendInfoOrMessage(KSession& s, uint8_t method, const KHeaders& headers);
    void AnswerReinvite(KSession& s, const KHeaders& headers);
    void AnswerInDialog(KSession& s, uint8_t method, const KHeaders& headers);
    void ReinviteIn(KSession* dialog, uint16_t ua, uint16_t txId, const KSipRoute& route, const KSipText& sip);
    void InDialogRequest(KSession* dialog, uint8_t code, uint16_t ua, uint16_t txId, const KSipRoute& route,
                         const KSipText& sip);
    void ReinviteResult(KSession& s, const KSipText& sip);
    void InDialogResult(KSession& s, uint8_t code, uint16_t txId, const KSipText& sip);

    // --- subscriptions and REFER (KSscSubscriptions.cpp) ------------------------
    bool KeepSubscription(KSession& s, const KSipText& answer);
    static void Dialog(KSession& s, const std::string& remoteTag, const std::vector<KSipAddress>& contact);
    void NotifyIn(uint16_t ua, uint16_t txId, const KSipRoute& route, const KSipText& sip);
    void ReferNotifyIn(KSession& s, uint16_t ua, uint16_t txId, const KSipRoute& route, const KSipText& sip);
    void SendReferNotify(KSession& s, const KHeaders& headers);
    static void ReferAnswered(KSession& s, const KSipText& refer, const KHeaders& answer);
    static void ReferAccepted(KSession& s, const KSipText& answer);

    // --- REGISTER (KSscRegistrations.cpp) ---------------------------------------
    void Reregister(KSession& s, const KKey& key, uint16_t profile, const KHeaders& headers);
    bool KeepRegistration(KSession& s, const KSipText& answer);
    void RefreshRegistration(KSession& s);

    // --- authentication (KSscAuthentication.cpp) --------------------------------
    bool Authenticate(KSession& s, const KSipText& sip);

    std::map<KKey, KSession> sessions;
    // The ids in use by user agent, beside `sessions` (every insert and
    // erase of a session sets its bit).
    std::map<uint16_t, KHeldIds> heldIds;
    std::map<uint16_t, KKey> byTx;
    std::unordered_map<std::string, KKey> byCallId;
    std::map<uint16_t, KProfile> profiles;
    // Session parameters that came before their session's first request.
    std::map<KKey, KHeaders> pendingParams;
    uint16_t nextTx = 0;
};

}  // namespace sipkit::ssc
