// The SIP entity (126): the RFC 3261 section 17 transaction layer between the
// IP transport and session control.
//
// From session control: a request (code = method) with its client
// transaction id in ces, routed text without a Via (the entity adds its own
// with a fresh branch); CANCEL (69) names the INVITE's transaction and is
// built here (RFC 3261 9.1); ACK (66) for a 2xx is sent without a
// transaction; a response (method + 32) names the server transaction.
// To session control: responses (method + 128, ces = client transaction),
// requests (method + 160, ces = server transaction; ACK without one, CANCEL
// with the INVITE's), and SIP_ERROR_IN (63) with SIP_ERR_NO_REMOTE_RESPONSE
// when a client transaction times out, SIP_ERR_CONNECTION when its request
// cannot leave (also when its transport gives it back unsent) and when the
// 2xx of an INVITE cannot (ces = the server transaction). A WebSocket
// client's INVITE still waiting for its final answer when the client's
// connection is gone comes again as its CANCEL.
#include <strings.h>

#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>

#include "sipkit/KSipCodes.h"
#include "sipkit/KSipConfig.h"
#include "sipkit/KSipEntities.h"
#include "sipkit/KSipIdleLinks.h"
#include "sipkit/KSipRandom.h"
#include "sipkit/KSipRoute.h"
#include "sipkit/KSipSecureLinks.h"
#include "sipkit/KSslTransport.h"
#include "sipkit/KSipText.h"
#include "sipkit/KSipTransport.h"
#include "sipkit/KSipUasChecks.h"

namespace sipkit {
namespace {

enum KTxState { kTrying, kProceeding, kCompleted, kConfirmed, kTerminated };
enum KTimerKind : uint32_t { kRetransmit = 1, kTimeout = 2, kEnd = 3, kIdle = kIdleTimerKind };
constexpr uint16_t kCancelFlag = 0x8000;  // client id of the CANCEL of an INVITE

struct KTransaction {
    uint16_t id = 0;
    uint16_t ua = 0;
    bool client = true;
    bool invite = false;
    KTxState state = kTrying;
    KSipText request;
    std::string wire;  // last text sent (request or response)
    KSipRoute route;
    std::string branch;
    uint32_t interval = 0;
    uint32_t timers[4] = {};
    std::string toTag;  // server: the tag of its responses
    std::string matchKey;
    // Client INVITE: a CANCEL asked before any provisional response, sent
    // once one comes (RFC 3261 9.1).
    bool cancelWanted = false;
};

// Transactions by id, and by their match key: branch and method for the
// client ones (RFC 3261 17.1.3), the request's key for the server ones
// (17.2.3, ServerKey).
class KTxTable {
public:
    KTransaction& Add(KTransaction tx) {
        Erase(tx.id);
        if (tx.matchKey.empty())
            tx.matchKey = ClientKey(tx.branch, tx.request.method);
        byMatch[tx.matchKey] = tx.id;
        return byId[tx.id] = std::move(tx);
    }
    void Erase(uint16_t id) {
        auto found = byId.find(id);
        if (found == byId.end())
            return;
        byMatch.erase(found->second.matchKey);
        byId.erase(found);
    }
    KTransaction* Find(uint16_t id) {
        auto found = byId.find(id);
        return found == byId.end() ? nullptr : &found->second;
    }
    KTransaction* Match(const std::string& branch, const std::string& method) {
        return branch.empty() ? nullptr : MatchKey(ClientKey(branch, method));
    }
    KTransaction* MatchKey(const std::string& key) {
        auto found = byMatch.find(key);
        return found == byMatch.end() ? nullptr : Find(found->second);
    }
    bool Has(uint16_t id) const { return byId.count(id) != 0; }
    size_t Size() const { return byId.size(); }
    template <typename Test>
    std::vector<uint16_t> Select(Test test) const {
        std::vector<uint16_t> out;
        for (const auto& [id, tx] : byId)
            if (test(tx))
                out.push_back(id);
        return out;
    }
    void Clear() {
        byId.clear();
        byMatch.clear();
    }

    static std::string ClientKey(const std::string& branch, const std::string& method) {
        return branch + ' ' + method;
    }
    // RFC 3261 17.2.3: the branch of the top Via, its sent-by (with the
    // transport) and the method, an ACK or a CANCEL taking the INVITE's;
    // a branch without the magic cookie (RFC 2543) matches by the
    // Request-URI, the From tag, the Call-ID, the CSeq number and the top
    // Via whole.
    static std::string ServerKey(const KSipText& request, const std::string& method) {
        const KSipVia via = request.via.empty() ? KSipVia{} : request.via.front();
        std::string sentBy = via.transport + ' ' + via.host + ':' + std::to_string(via.port);
        for (char& c : sentBy)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (via.branch.rfind("z9hG4bK", 0) == 0)
            return via.branch + ' ' + sentBy + ' ' + method;
        return "2543 " + request.uri.user + '@' + request.uri.host + ':' + std::to_string(request.uri.port) +
               ' ' + request.from.tag + ' ' + request.callId + ' ' + std::to_string(request.cseq) + ' ' +
               sentBy + ' ' + via.branch + ' ' + method;
    }

private:
    std::map<uint16_t, KTransaction> byId;
    std::unordered_map<std::string, uint16_t> byMatch;
};

uint32_t Reference(KTimerKind kind, bool client, uint16_t id) {
    return uint32_t(kind) << 24 | (client ? 0u : 1u) << 16 | id;
}

std::string ResponseText(const KSipText& request, int status, const char* phrase,
                         const std::string& toTag) {
    KSipText response;
    response.request = false;
    response.status = status;
    response.phrase = phrase;
    response.via = request.via;
    response.from = request.from;
    response.to = request.to;
    if (response.to.tag.empty() && status > 100)
        response.to.tag = toTag;
    response.callId = request.callId;
    response.cseq = request.cseq;
    response.cseqMethod = request.cseqMethod;
    return response.Print();
}

class KSipTransactions : public KSipEntity {
public:
    void Receive(KMsgPtr msg) override {
        if (msg->code == kTimerExpiry)
            return Expired(msg.get());
        switch (msg->from) {
        case kEntitySm:
            if (msg->code == SM_SET_CONFIG_RQ || msg->code == SM_RESET_CONFIG_RQ) {
                // The block gives each user agent its INVITE timers; a reset
                // (nai = the entry) gives the defaults back.
                if (msg->code == SM_RESET_CONFIG_RQ)
                    ClearInviteTimers(msg->nai);
                ConfirmCheckedConfig(std::move(msg), [](const std::vector<uint8_t>& block) {
                    std::vector<KSipConfigEntry> entries;
                    if (!DecodeSipConfig(block.data(), block.size(), entries))
                        return false;
                    for (const KSipConfigEntry& e : entries)
                        SetInviteTimers(e.index, e.timerH, e.ackAfter2xx);
                    return true;
                }, "SIP");
            }
            return;
        case kEntityIp:
        case kEntityIpUdp:
            return FromTransport(msg.get());
        case kEntitySsc:
            return FromSessionControl(msg.get());
        case kEntitySsl:
        case kEntityWebSocket:
            secureLinks.Receive(
                msg.get(),
                [this](uint16_t ua, const KSipRoute& route, const uint8_t* text, size_t size) {
                    Incoming(ua, route, text, size);
                },
                [this](char letter, const KSipAddr& peer, uint16_t error) { ConnectFailed(letter, peer, error); },
                [this](const KSipRoute& route) { CallerGone(route); });
            if (msg->from == kEntitySsl)
                TlsLifetime(msg.get());
            if (msg->code == SSL_DATA_UNSENT_IN)
                Unsent(msg->from, msg->ces, ReadPayload(msg.get()));
            return;
        default:
            Log(klNotice, "SIP: message from entity %d ignored (code=%d)", msg->from, msg->code);
        }
    }

    size_t Held() const override { return clients.Size() + servers.Size(); }

    void Stop() override {
        idleLinks.Clear();
        secureLinks.Clear();
        clients.Clear();
        servers.Clear();
    }

private:
    // --- transport side ---------------------------------------------------
    void FromTransport(const message* msg) {
        const std::vector<uint8_t> payload = ReadPayload(msg);
        if (msg->code == IP_TCP_CLOSED_IN) {
            if (msg->ces == kNoConnection && payload.size() >= kAddressRecordSize)
                ConnectFailed('T', ReadAddressRecord(payload.data()), SIP_ERR_CONNECTION);
            idleLinks.Closed('T', msg->ces);
            return;
        }
        if (msg->code == IP_TCP_UNSENT_IN) {
            idleLinks.Closed('T', msg->ces);
            return Unsent(kEntityIp, msg->ces, payload);
        }
        if (msg->code == IP_TCP_ACCEPTED_IN) {
            if (payload.size() >= kAddressRecordSize)
                idleLinks.Accepted('T', msg->ces, msg->nai, ReadAddressRecord(payload.data()));
            return;
        }
        KSipRoute route;
        route.accessId = msg->nai;
        size_t skip = 0;
        if (msg->code == IP_UDP_DATA_IN) {
            if (payload.size() <= kAddressRecordSize)
                return;
            route.addr = ReadAddressRecord(payload.data());
            skip = kAddressRecordSize;
        } else if (msg->code == IP_TCP_DATA_IN) {
            route.transport = 'T';
            route.connection = msg->ces;
            idleLinks.Peer('T', msg->ces, route.addr);
        } else {
            return;
        }
        Incoming(UserAgentOfAccess(msg->nai), route, payload.data() + skip, payload.size() - skip);
    }

    // The accepted TLS connections' lifetime (the WebSocket entity pings
    // its own).
    void TlsLifetime(const message* msg) {
        KSipRoute route;
        if (msg->code == SSL_CONNECT_IN && secureLinks.Route(kEntitySsl, msg->ces, route))
            idleLinks.Accepted('L', msg->ces, route.accessId, route.addr);
        else if (msg->code == SSL_REL_IN || msg->code == SSL_REL_CO || msg->code == SSL_DATA_UNSENT_IN)
            idleLinks.Closed('L', msg->ces);
    }

    // Whether a transaction waits on a connection. One that has its final
    // response and only waits for its end timer (no time at all over a
    // connection) awaits nothing more of the peer: a server INVITE still
    // waits for its ACK.
    bool ConnectionInUse(char transport, uint16_t ces, const KSipAddr& peer) const {
        const auto on = [&](const KTransaction& tx) {
            const bool done = tx.state == kConfirmed || (tx.state == kCompleted && (tx.client || !tx.invite));
            return !done && tx.route.transport == transport &&
                   (tx.route.connection == ces || (tx.route.connection == kNoConnection && tx.route.addr == peer));
        };
        return !clients.Select(on).empty() || !servers.Select(on).empty();
    }

    // One received SIP message of a user agent, whatever carried it.
    void Incoming(uint16_t ua, const KSipRoute& route, const uint8_t* text, size_t size) {
        if (route.connection != kNoConnection)
            idleLinks.Used(route.transport, route.connection);
        size_t lead = 0;
        while (lead < size && (text[lead] == '\r' || text[lead] == '\n'))
            ++lead;
        if (lead == size)
            return;  // keep-alive
        // The layer's own record, read into message after message so that
        // its strings and vectors keep their room; what the handling keeps
        // it copies. A message received while that record is still in use
        // (no step of the handling calls back into Incoming today: sends
        // are queued) gets a record of its own.
        std::optional<KSipText> own;
        KSipText& sip = receiving ? own.emplace() : received;
        const KInUse hold(receiving);
        bool answerable = false;
        if (!ParseSipText(text + lead, size - lead, sip, &answerable)) {
            if (!answerable && AnswerUnreadableMethod(route, text + lead, size - lead))
                return;
            Log(klNotice, "SIP: unparsable message from %s:%d (%zu bytes)%s",
                route.addr.Text().c_str(), route.addr.port, size,
                answerable ? ", answered 400" : ", dropped");
            if (answerable)
                Send(route, ResponseText(sip, 400, "Bad Request", NewTag()));
            return;
        }
        if (const char* refusal = TransportRefusal(route, text + lead, size - lead)) {
            Log(klNotice, "SIP: %s from %s:%d %s", refusal, route.addr.Text().c_str(),
                route.addr.port,
                sip.request ? (refusal == kOtherVersion ? "answered 505" : "answered 400")
                            : "dropped");
            if (sip.request && refusal == kOtherVersion)
                Send(route, ResponseText(sip, 505, "Version Not Supported", NewTag()));
            else if (sip.request)
                Send(route, ResponseText(sip, 400, "Bad Request", NewTag()));
            return;
        }
        if (sip.request)
            IncomingRequest(ua, route, sip);
        else
            IncomingResponse(sip);
    }

    // RFC 3261 8.2.1: a request of a method nobody here knows gets 501, also
    // when the parser cannot take its method token; such a request goes no
    // further than this answer, sent without a transaction as for 416.
    bool AnswerUnreadableMethod(const KSipRoute& route, const uint8_t* text, size_t size) {
        std::string method;
        const std::string readable = WithStandInMethod(text, size, method);
        KSipText sip;
        if (readable.empty() ||
            !ParseSipText(reinterpret_cast<const uint8_t*>(readable.data()), readable.size(), sip))
            return false;
        Log(klNotice, "SIP: request of an unknown method from %s:%d, answered 501",
            route.addr.Text().c_str(), route.addr.port);
        sip.method = sip.cseqMethod = method;
        if (!sip.via.empty())
            CompleteVia(route, sip.via.front());
        Send(route, ResponseText(sip, 501, "Not Implemented", NewTag()));
        return true;
    }

    static constexpr const char* kOtherVersion = "message of another SIP version";
    static constexpr const char* kCutMessage = "message shorter than its Content-Length";

    // What the framing of a message that parsed still refuses: a version
    // other than SIP/2.0 (RFC 3261 7.1, compared without case; 8.2.1: 505),
    // a datagram or WebSocket message (which carries one SIP message whole,
    // RFC 7118 5.2) whose Content-Length is more than its body (18.3: 400).
    static const char* TransportRefusal(const KSipRoute& route, const uint8_t* text, size_t size) {
        const char* start = reinterpret_cast<const char*>(text);
        // The line ends at its LF (RFC 3261 7.5 takes a bare one too); blanks
        // before it are not part of the version (RFC 4475 3.1.2.10).
        const char* end = static_cast<const char*>(memchr(start, '\n', size));
        std::string first(start, end ? size_t(end - start) : size);
        while (!first.empty() && (first.back() == '\r' || first.back() == ' ' || first.back() == '\t'))
            first.pop_back();
        static const char kVersion[] = "SIP/2.0";
        const size_t versionLength = sizeof kVersion - 1;
        const bool response = first.compare(0, 4, "SIP/") == 0;
        const std::string version = response ? first.substr(0, first.find(' '))
                                    : first.size() >= versionLength
                                        ? first.substr(first.size() - versionLength)
                                        : first;
        if (strcasecmp(version.c_str(), kVersion) != 0)
            return kOtherVersion;
        // With the blank line in the datagram, 0 or -1 for its own size
        // means a Content-Length beyond its end (or none that reads).
        const bool whole = route.transport == 'U' || route.transport == 'W' || route.transport == 'V';
        if (whole && memmem(start, size, "\r\n\r\n", 4) &&
            SipFrameLength(text, size, size) <= 0)
            return kCutMessage;
        return nullptr;
    }

    // RFC 3261 18.2.1 and RFC 3581 4: the topmost Via records where the
    // request really came from, so that answers and the application see the
    // source address. Over TCP the connection carries the answers.
    static void CompleteVia(const KSipRoute& route, KSipVia& via) {
        if (route.transport != 'U')
            return;
        std::string params;
        for (size_t at = 0; at <= via.params.size();) {
            size_t end = via.params.find(';', at);
            if (end == std::string::npos)
                end = via.params.size();
            const std::string param = via.params.substr(at, end - at);
            const std::string name = param.substr(0, param.find('='));
            if (!param.empty() && strcasecmp(name.c_str(), "received") != 0 && strcasecmp(name.c_str(), "rport") != 0)
                params += (params.empty() ? "" : ";") + param;
            at = end + 1;
        }
        params += (params.empty() ? "" : ";") + std::string("received=") + route.addr.Text() +
                  ";rport=" + std::to_string(route.addr.port);
        via.params = params;
    }

    void IncomingRequest(uint16_t ua, const KSipRoute& route, KSipText& sip) {
        if (!sip.via.empty())
            CompleteVia(route, sip.via.front());
        // RFC 3261 8.2.2.1: a Request-URI scheme the kit cannot serve.
        const std::string& scheme = sip.uri.scheme;
        if (sip.method != "ACK" && strcasecmp(scheme.c_str(), "sip") != 0 &&
            strcasecmp(scheme.c_str(), "sips") != 0 && strcasecmp(scheme.c_str(), "tel") != 0) {
            Send(route, ResponseText(sip, 416, "Unsupported URI Scheme", NewTag()));
            return;
        }
        if (sip.method == "ACK") {
            KTransaction* ist = servers.MatchKey(KTxTable::ServerKey(sip, "INVITE"));
            if (ist && ist->state == kCompleted) {
                ist->state = kConfirmed;
                StopTimers(*ist);
                Arm(*ist, kEnd, route.transport == 'U' ? TimerValues().t4 : 0);
                return;
            }
            if (!ist || ist->state != kConfirmed)
                ToSessionControl(kAck + kIn, ua, kNoConnection, route, sip);
            return;
        }
        if (sip.method == "CANCEL") {
            KTransaction* ist = servers.MatchKey(KTxTable::ServerKey(sip, "INVITE"));
            if (!ist) {
                Send(route, ResponseText(sip, 481, "Call/Transaction Does Not Exist", NewTag()));
                return;
            }
            KTransaction& cancel = NewServer(ua, route, sip);
            Respond(cancel, ResponseText(sip, 200, "OK", ist->toTag), 200);
            if (ist->state == kProceeding)
                ToSessionControl(kCancel + kIn, ua, ist->id, route, sip);
            return;
        }
        if (KTransaction* again = servers.MatchKey(KTxTable::ServerKey(sip, sip.method))) {
            if (!again->wire.empty())
                Send(again->route, again->wire);
            return;
        }
        const uint8_t method = MethodCode(sip.method.c_str());
        KTransaction& tx = NewServer(ua, route, sip);
        ToSessionControl(uint8_t(method + kIn), ua, tx.id, route, sip);
    }

    void IncomingResponse(const KSipText& sip) {
        const std::string branch = sip.via.empty() ? std::string() : sip.via.front().branch;
        KTransaction* tx = clients.Match(branch, sip.cseqMethod);
        if (!tx) {
            // A 2xx retransmission after its transaction ended: session
            // control acknowledges it again.
            if (sip.cseqMethod == "INVITE" && sip.status >= 200 && sip.status < 300)
                ToSessionControl(kInvite + kCo, 0, kNoConnection, KSipRoute{}, sip);
            return;
        }
        const bool final = sip.status >= 200;
        const uint16_t toSsc = tx->id & kCancelFlag ? uint16_t(tx->id & ~kCancelFlag) : tx->id;
        const uint8_t code = uint8_t(MethodCode(tx->request.method.c_str()) + kCo);
        if (tx->state == kCompleted) {
            if (tx->invite && final)
                Send(tx->route, Ack(*tx, sip));
            return;
        }
        if (!final) {
            const bool first = tx->state == kTrying;
            if (first) {
                tx->state = kProceeding;
                if (tx->invite)
                    StopTimers(*tx);
            }
            ToSessionControl(code, tx->ua, toSsc, tx->route, sip);
            if (first && tx->cancelWanted)
                SendCancel(tx->id);
            return;
        }
        StopTimers(*tx);
        ToSessionControl(code, tx->ua, toSsc, tx->route, sip);
        if (tx->invite && sip.status < 300) {
            clients.Erase(tx->id);  // RFC 3261 17.1.1.2: the TU acknowledges a 2xx
            return;
        }
        if (tx->invite)
            Send(tx->route, Ack(*tx, sip));
        tx->state = kCompleted;
        const bool udp = tx->route.transport == 'U';
        Arm(*tx, kEnd, tx->invite ? (udp ? 32000 : 0) : (udp ? TimerValues().t4 : 0));
    }

    // RFC 3261 17.1.4: a transport error ends the client transactions that
    // wait on the peer: those sent without a connection, and those whose
    // route names a secure connection to the peer that is gone (the secure
    // links then asked for a new one to its address).
    void ConnectFailed(char transport, const KSipAddr& peer, uint16_t error) {
        const std::vector<uint16_t> failed = clients.Select([&](const KTransaction& tx) {
            if (tx.route.transport != transport || !(tx.route.addr == peer))
                return false;
            KSipRoute live;
            return tx.route.connection == kNoConnection ||
                   (IsSecureLinkTransport(transport) &&
                    !(secureLinks.Route(CarrierOf(transport), tx.route.connection, live) && live.addr == peer));
        });
        for (uint16_t id : failed)
            EndClient(id, error);
        // RFC 3261 17.2.4: the 2xx of an "Accepted" INVITE sent on a new
        // connection to the sent-by, which could not be had: session control
        // hears of it at once instead of repeating the 2xx for 64*T1.
        const std::vector<uint16_t> refused = servers.Select([&](const KTransaction& tx) {
            return tx.invite && tx.state == kTerminated && tx.route.transport == transport &&
                   tx.route.connection == kNoConnection && tx.route.addr == peer;
        });
        for (uint16_t id : refused) {
            KTransaction& tx = *servers.Find(id);
            const uint16_t ua = tx.ua;
            End(servers, tx);
            Report(ua, id, kInvite, error);
        }
    }

    // The transport entity that carries a route's transport.
    static uint8_t CarrierOf(char transport) {
        switch (transport) {
        case 'T': return kEntityIp;
        case 'L': return kEntitySsl;
        case 'W':
        case 'V': return kEntityWebSocket;
        default: return kEntityIpUdp;
        }
    }

    // A text the transport `carrier` could not write on its connection
    // `ces`: the connection was gone before its close reached this entity,
    // or the write failed. The request of a client transaction is a
    // transport error (RFC 3261 17.1.4) that ends it at once, and a
    // CANCEL's its INVITE with it. The response of a server transaction
    // whose route named that connection goes on a new connection to the top
    // Via's sent-by (18.2.2), as one whose connection is known to be gone
    // does; once there it is not moved again (a new connection that fails
    // ends what waits on it). A WebSocket client cannot be connected to, and
    // an ACK of a 2xx or an answer without a transaction is lost as on the
    // wire (session control repeats the 2xx, and with it its ACK).
    void Unsent(uint8_t carrier, uint16_t ces, const std::vector<uint8_t>& text) {
        KSipText sip;
        if (!ParseSipText(text.data(), text.size(), sip) || sip.via.empty())
            return;
        if (sip.request) {
            // Without a connection of its own, the transport put it on the one to the address.
            KTransaction* tx = clients.Match(sip.via.front().branch, sip.method);
            if (!tx || CarrierOf(tx->route.transport) != carrier ||
                (tx->route.connection != ces && tx->route.connection != kNoConnection))
                return;
            Log(klNotice, "SIP: %s not sent: its connection (ces=%d) is gone", sip.method.c_str(), ces);
            const uint16_t id = tx->id;
            EndClient(id, SIP_ERR_CONNECTION);
            if (id & kCancelFlag)
                EndClient(uint16_t(id & ~kCancelFlag), SIP_ERR_CONNECTION);
            return;
        }
        KTransaction* tx = servers.MatchKey(KTxTable::ServerKey(sip, sip.cseqMethod));
        if (!tx || CarrierOf(tx->route.transport) != carrier || tx->route.connection != ces ||
            carrier == kEntityWebSocket)
            return;
        const KSipVia& via = sip.via.front();
        KSipAddr sentBy;
        if (!ParseHostAddress(via.host, via.port ? via.port : (tx->route.transport == 'L' ? 5061 : 5060),
                              sentBy))
            return;
        Log(klNotice, "SIP: %d answer not sent: its connection (ces=%d) is gone, sent to %s:%d", sip.status,
            ces, sentBy.Text().c_str(), sentBy.port);
        tx->route.addr = sentBy;
        tx->route.connection = kNoConnection;
        Send(tx->route, std::string(text.begin(), text.end()));
    }

    // RFC 3261 17.1.4: a client transaction that ends without its final
    // response tells the TU why (a CANCEL's own transaction tells nobody:
    // its INVITE's ends on its own).
    void EndClient(uint16_t id, uint16_t error) {
        KTransaction* tx = clients.Find(id);
        if (!tx)
            return;
        const uint16_t ua = tx->ua;
        const uint8_t method = MethodCode(tx->request.method.c_str());
        End(clients, *tx);
        if (!(id & kCancelFlag))
            Report(ua, id, method, error);
    }

    // RFC 7118: no connection can be opened to a WebSocket client, so once
    // its connection is gone no answer reaches it. Its INVITEs still
    // waiting for their final answer end as if it had cancelled them (RFC
    // 3261 9.2): the application learns of it as of a CANCEL, and the 487
    // of its close, which cannot leave, ends the transaction.
    void CallerGone(const KSipRoute& gone) {
        const std::vector<uint16_t> ringing = servers.Select([&](const KTransaction& tx) {
            return tx.invite && tx.state == kProceeding && tx.route.transport == gone.transport &&
                   tx.route.connection == gone.connection && tx.route.addr == gone.addr;
        });
        for (uint16_t id : ringing) {
            const KTransaction& tx = *servers.Find(id);
            ToSessionControl(kCancel + kIn, tx.ua, id, tx.route, CancelOf(tx.request));
        }
    }

    // RFC 3261 9.1: the CANCEL of an INVITE, with the INVITE's top Via.
    static KSipText CancelOf(const KSipText& invite) {
        KSipText cancel;
        cancel.method = "CANCEL";
        cancel.uri = invite.uri;
        if (!invite.via.empty())
            cancel.via = {invite.via.front()};
        cancel.maxForwards = 70;
        cancel.from = invite.from;
        cancel.to = invite.to;
        cancel.callId = invite.callId;
        cancel.cseq = invite.cseq;
        cancel.cseqMethod = "CANCEL";
        return cancel;
    }

    // RFC 3261 17.1.1.3: the ACK of a non-2xx final response.
    static std::string Ack(const KTransaction& tx, const KSipText& response) {
        KSipText ack;
        ack.method = "ACK";
        ack.uri = tx.request.uri;
        ack.via = {tx.request.via.front()};
        ack.maxForwards = 70;
        ack.from = tx.request.from;
        ack.to = response.to;
        ack.callId = tx.request.callId;
        ack.cseq = tx.request.cseq;
        ack.cseqMethod = "ACK";
        return ack.Print();
    }

    // --- session-control side ---------------------------------------------
    void FromSessionControl(const message* msg) {
        KSipRoute route;
        std::string text;
        const std::vector<uint8_t> payload = ReadPayload(msg);
        const bool routed = DecodeRouted(payload, route, text);
        if (msg->code == kCancel)
            return SendCancel(msg->ces);
        const bool request = msg->code >= kInvite && msg->code <= kUnknownMethod;
        KSipText sip;
        if (!routed || !ParseSipText(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                     sip, nullptr, true)) {
            Log(klNotice,
                routed ? "SIP: session control gave an unparsable message (code=%d)"
                       : "SIP: malformed primitive from session control (code=%d)",
                msg->code);
            // A request that cannot leave fails its session at once, as one
            // that cannot reach its peer does; nothing else would end it.
            if (request && msg->code != kAck)
                Report(msg->nai, msg->ces, uint8_t(msg->code), SIP_ERR_PARAM_CONTENT);
            return;
        }
        if (request)
            return SendRequest(msg->nai, msg->ces, route, sip);
        if (msg->code >= kInvite + kRs && msg->code <= kUnknownMethod + kRs) {
            KTransaction* tx = servers.Find(msg->ces);
            if (!tx) {
                Log(klNotice, "SIP: response for an unknown server transaction (ces=%d)", msg->ces);
                return;
            }
            Respond(*tx, text, sip.status);
            return;
        }
        Log(klNotice, "SIP: unhandled code from session control (%d)", msg->code);
    }

    void SendRequest(uint16_t ua, uint16_t id, const KSipRoute& route, KSipText& sip) {
        KLocalAccess local;
        if (!FindLocalAccess(ua, route.transport, local)) {
            Log(klNotice, "SIP: no %s access for user agent %d", ViaTransport(route.transport), ua);
            Report(ua, id, MethodCode(sip.method.c_str()), SIP_ERR_NO_ADDRESS);
            return;
        }
        KSipVia via;
        via.transport = ViaTransport(route.transport);
        via.host = local.addr.family == 6 ? "[" + local.addr.Text() + "]" : local.addr.Text();
        via.port = local.addr.port;
        via.branch = NewBranch();
        sip.via.insert(sip.via.begin(), via);
        KSipRoute out = route;
        out.accessId = local.accessId;
        if (!Retarget(out, sip.uri)) {
            Log(klNotice, "SIP: the connection of a %s is gone and its target %s has no address",
                sip.method.c_str(), sip.uri.host.c_str());
            Report(ua, id, MethodCode(sip.method.c_str()), SIP_ERR_CONNECTION);
            return;
        }
        if (sip.method == "ACK") {
            Send(out, sip.Print(), sip.uri.host);
            return;
        }
        KTransaction tx;
        tx.id = id;
        tx.ua = ua;
        tx.invite = sip.method == "INVITE";
        tx.request = sip;
        tx.route = out;
        tx.branch = via.branch;
        StartClient(clients.Add(std::move(tx)));
    }

    // RFC 3261 18.1.1: a request for a connection a peer opened that is gone
    // since (closed by the peer, or its id given to another) goes to its
    // target on a new connection (a response to its sent-by). False when
    // the target has no address.
    bool Retarget(KSipRoute& route, const KSipUri& uri) const {
        if ((route.transport != 'T' && route.transport != 'L') || route.connection == kNoConnection ||
            !idleLinks.Gone(route.transport, route.connection, route.addr))
            return true;
        KSipAddr target;
        if (!ParseHostAddress(uri.host, uri.port ? uri.port : (route.transport == 'L' ? 5061 : 5060), target))
            return false;
        route.addr = target;
        route.connection = kNoConnection;
        return true;
    }

    // Timers are armed before the send, so that they count from the moment
    // the message leaves. A request that cannot leave is a transport error
    // (RFC 3261 17.1.4): its transaction ends at once.
    void StartClient(KTransaction& tx) {
        tx.wire = tx.request.Print();
        if (tx.route.transport == 'U') {
            tx.interval = TimerValues().t1;
            Arm(tx, kRetransmit, tx.interval);
        }
        Arm(tx, kTimeout, 64 * TimerValues().t1);
        if (!Send(tx.route, tx.wire, tx.request.uri.host)) {
            Log(klNotice, "SIP: %s to %s:%d not sent: the WebSocket client's connection is gone",
                tx.request.method.c_str(), tx.route.addr.Text().c_str(), tx.route.addr.port);
            EndClient(tx.id, SIP_ERR_CONNECTION);
        }
    }

    void SendCancel(uint16_t inviteId) {
        KTransaction* found = clients.Find(inviteId);
        if (!found || !found->invite) {
            Log(klNotice, "SIP: CANCEL for an unknown INVITE transaction (ces=%d)", inviteId);
            return;
        }
        // RFC 3261 9.1: no CANCEL before a provisional response (Timer B
        // still runs then) nor after the final one.
        if (found->state == kTrying) {
            found->cancelWanted = true;
            return;
        }
        if (found->state != kProceeding) {
            Log(klNotice, "SIP: CANCEL for an INVITE already answered (ces=%d)", inviteId);
            return;
        }
        const KTransaction& invite = *found;
        // RFC 3261 9.1: without a final answer 64*T1 after its CANCEL, the
        // INVITE transaction ends as one never answered (its timers stopped
        // at the first provisional response); a CANCEL sent again does not
        // put that bound off.
        if (!found->timers[kTimeout])
            Arm(*found, kTimeout, 64 * TimerValues().t1);
        KTransaction tx;
        tx.id = inviteId | kCancelFlag;
        tx.ua = invite.ua;
        tx.request = CancelOf(invite.request);
        tx.route = invite.route;
        tx.branch = invite.branch;
        StartClient(clients.Add(std::move(tx)));
    }

    void Respond(KTransaction& tx, const std::string& text, int status) {
        tx.wire = text;
        ArmForResponse(tx, status);
        // RFC 3261 18.2.2: with the request's connection gone, the answer
        // goes on a new one to the top Via's sent-by.
        if (!tx.request.via.empty()) {
            KSipUri sentBy;
            sentBy.host = tx.request.via.front().host;
            sentBy.port = tx.request.via.front().port;
            Retarget(tx.route, sentBy);
        }
        // A final answer that cannot leave (to a WebSocket client that is
        // gone) ends its transaction: no ACK or request again can come. An
        // INVITE's 2xx stays "Accepted", for session control's repeats.
        if (!Send(tx.route, text) && status >= (tx.invite ? 300 : 200))
            End(servers, tx);
    }

    void ArmForResponse(KTransaction& tx, int status) {
        if (status < 200) {
            tx.state = kProceeding;
            return;
        }
        const bool udp = tx.route.transport == 'U';
        if (tx.invite && status < 300) {
            // RFC 6026 "Accepted": retransmitted INVITEs get the 2xx again
            // and the ACK goes to session control.
            tx.state = kTerminated;
            Arm(tx, kEnd, 64 * TimerValues().t1);
            return;
        }
        tx.state = kCompleted;
        if (tx.invite) {
            if (udp) {
                tx.interval = TimerValues().t1;
                Arm(tx, kRetransmit, tx.interval);
            }
            Arm(tx, kTimeout, InviteTimers(tx.ua).timerH);  // RFC 3261 17.2.1: Timer H
        } else {
            Arm(tx, kEnd, udp ? 64 * TimerValues().t1 : 0);
        }
    }

    KTransaction& NewServer(uint16_t ua, const KSipRoute& route, const KSipText& sip) {
        // 32768 ids: a full table refuses instead of searching for ever.
        for (int tries = 0; tries < 0x8000 && servers.Has(nextServerId = uint16_t(nextServerId + 1) | kCancelFlag);
             ++tries) {
        }
        KTransaction tx;
        tx.id = nextServerId;
        tx.ua = ua;
        tx.client = false;
        tx.invite = sip.method == "INVITE";
        tx.request = sip;
        tx.route = route;
        tx.branch = sip.via.empty() ? std::string() : sip.via.front().branch;
        tx.toTag = sip.to.tag.empty() ? NewTag() : sip.to.tag;
        tx.matchKey = KTxTable::ServerKey(sip, sip.method);
        tx.state = kProceeding;
        return servers.Add(std::move(tx));
    }

    // --- timers -------------------------------------------------------------
    void Arm(KTransaction& tx, KTimerKind kind, uint32_t ms) {
        StopTimer(tx.timers[kind]);
        tx.timers[kind] = StartTimer(kEntitySip, ms, tx.id, Reference(kind, tx.client, tx.id));
    }
    static void StopTimers(KTransaction& tx) {
        for (uint32_t& t : tx.timers) {
            StopTimer(t);
            t = 0;
        }
    }
    // A transaction ended with nothing more to send or wait for: its timers
    // stopped and its entry gone (`tx` is not valid after).
    static void End(KTxTable& table, KTransaction& tx) {
        StopTimers(tx);
        table.Erase(tx.id);
    }

    void Expired(const message* msg) {
        uint32_t id = 0, reference = 0;
        if (!ReadTimer(msg, &id, &reference))
            return;
        const auto kind = KTimerKind(reference >> 24);
        if (kind == kIdle)
            return idleLinks.Expired(id, reference, [this](char transport, uint16_t ces, const KSipAddr& peer) {
                return ConnectionInUse(transport, ces, peer);
            });
        const bool client = ((reference >> 16) & 0xFF) == 0;
        KTxTable& table = client ? clients : servers;
        KTransaction* found = table.Find(uint16_t(reference));
        if (!found || found->timers[kind] != id)
            return;  // stopped after it fired
        KTransaction& tx = *found;
        tx.timers[kind] = 0;
        if (kind == kRetransmit) {
            // Timers A, E and G: double, E and G capped at T2.
            tx.interval *= 2;
            if (!(client && tx.invite))
                tx.interval = std::min(tx.interval, TimerValues().t2);
            Arm(tx, kRetransmit, tx.interval);
            Send(tx.route, tx.wire);
            return;
        }
        if (kind == kTimeout && client)
            return EndClient(tx.id, SIP_ERR_NO_REMOTE_RESPONSE);  // Timers B and F
        if (kind == kTimeout)
            Log(klNotice, "SIP: no ACK for the final response of server transaction %d", tx.id);
        End(table, tx);
    }

    // SIP_ERROR_IN: origin, error (16 bits), header id, parameter (the
    // method), fatal, event.
    static void Report(uint16_t ua, uint16_t id, uint8_t method, uint16_t error) {
        message* msg = NewMessage(kEntitySip, kEntitySsc, SIP_ERROR_IN, ua, id);
        if (!msg)
            return;
        const uint8_t report[7] = {kEntitySip, uint8_t(error), uint8_t(error >> 8), 0, method, 0, 'e'};
        SetPayload(msg, report, sizeof report);
        o_send_message(msg);
    }

    // --- output ---------------------------------------------------------------
    // RFC 3261 18.1.1 and RFC 7118 5.2: the Via transport of a route.
    static const char* ViaTransport(char transport) {
        switch (transport) {
        case 'T': return "TCP";
        case 'L': return "TLS";
        case 'W': return "WS";
        case 'V': return "WSS";
        default: return "UDP";
        }
    }

    // `domain` is what a new TLS or wss connection's certificate must name.
    // False when the text cannot leave (a UDP or TCP failure comes later,
    // from the transport).
    bool Send(const KSipRoute& route, const std::string& text, const std::string& domain = "") {
        if (route.connection != kNoConnection)
            idleLinks.Used(route.transport, route.connection);
        else if (route.transport != 'U')
            idleLinks.UsedTowards(route.transport, route.addr);
        if (IsSecureLinkTransport(route.transport))
            return secureLinks.Send(route, text, domain);
        const bool udp = route.transport == 'U';
        message* msg = NewMessage(kEntitySip, kEntityIp, udp ? IP_UDP_DATA_RQ : IP_TCP_DATA_RQ,
                                  route.accessId, udp ? kNoConnection : route.connection);
        if (!msg)
            return true;  // as a datagram lost on the way: the timers see to it
        std::vector<uint8_t> payload;
        if (udp || route.connection == kNoConnection) {
            payload.resize(kAddressRecordSize);
            WriteAddressRecord(route.addr, payload.data());
        }
        payload.insert(payload.end(), text.begin(), text.end());
        SetPayload(msg, payload);
        o_send_message(msg);
        return true;
    }

    static void ToSessionControl(uint8_t code, uint16_t ua, uint16_t ces, const KSipRoute& route,
                                 const KSipText& sip) {
        message* msg = NewMessage(kEntitySip, kEntitySsc, code, ua, ces);
        if (!msg)
            return;
        SetPayload(msg, EncodeRouted(route, sip.Print()));
        o_send_message(msg);
    }

    // A flag raised for a scope, put back as it was when the scope ends.
    class KInUse {
    public:
        explicit KInUse(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
        ~KInUse() { flag_ = was_; }
        KInUse(const KInUse&) = delete;
        KInUse& operator=(const KInUse&) = delete;

    private:
        bool& flag_;
        bool was_;
    };

    KTxTable clients;
    KTxTable servers;
    KSipText received;       // the receive path's record (Incoming)
    bool receiving = false;  // while Incoming reads into or hands on `received`
    KSipSecureLinks secureLinks;
    KSipIdleLinks idleLinks;
    uint16_t nextServerId = kCancelFlag;
};

}  // namespace

std::unique_ptr<KSipEntity> CreateSipEntity() { return std::make_unique<KSipTransactions>(); }

}  // namespace sipkit
