/*
 * Maps SIP texts onto TLS ('L') and WebSocket ('W', or 'V' when secure) connections held by two
 * transport entities. Send uses a live link or asks for a connection and parks the text under a
 * reference; Confirmed matches the answer to that reference, checks the certificate and releases
 * the parked texts through Data. Receive keeps the links current and hands incoming data to the
 * caller's sinks. The access table at the top has its own mutex, but the links take no lock, so
 * they must be used by one thread at a time.
 */
#include "sipkit/KSipSecureLinks.h"

#include <algorithm>
#include <mutex>

#include "sipkit/KSipCodes.h"
#include "sipkit/KSipTransport.h"
#include "sipkit/KSslTransport.h"
#include "sipkit/KWebSocketTransport.h"

namespace sipkit {

namespace {
// Written by the transport entities' server, read by the SIP entity's and
// session control's.
std::mutex accessLock;
std::map<std::pair<char, uint16_t>, KSipAddr> accesses;
}  // namespace

// A null `local` removes the entry; with nai 0xFFFF it removes every access of that letter.
void SetSecureAccess(char letter, uint16_t nai, const KSipAddr* local) {
    std::lock_guard<std::mutex> hold(accessLock);
    if (local)
        accesses[{letter, nai}] = *local;
    else
        std::erase_if(accesses, [letter, nai](const auto& a) {
            return a.first.first == letter && (nai == 0xFFFF || a.first.second == nai);
        });
}

bool FindSecureAccess(char letter, uint16_t nai, KSipAddr& out) {
    std::lock_guard<std::mutex> hold(accessLock);
    auto found = accesses.find({letter, nai});
    if (found == accesses.end())
        return false;
    out = found->second;
    return true;
}

void KSipSecureLinks::Receive(const message* msg, const DataSink& data, const FailureSink& failed,
                              const LossSink& lost) {
    const bool webSocket = msg->from == kEntityWebSocket;
    // The entity is part of the key, so equal connection ids of the two entities stay apart.
    const std::pair<uint8_t, uint16_t> key{msg->from, msg->ces};
    switch (msg->code) {
    case SSL_CONNECT_IN: {
        KConnectIndication in;
        KSipAddr addr;
        if (!ReadConnectIndication(msg, in, webSocket) || !ParseHostAddress(in.address, in.port, addr)) {
            Log(klNotice, "SIP: unreadable connect indication from entity %d (ces=%d)", msg->from, msg->ces);
            return;
        }
        // An entry left under a reused id is replaced, its partial input included. The last field
        // marks a connection the peer opened, which decides below whether its loss is reported.
        links[key] = KLink{webSocket ? (in.secure ? 'V' : 'W') : 'L', msg->nai, addr, {}, false, true};
        return;
    }
    case SSL_CONNECT_CO:
        return Confirmed(msg, failed);
    case SSL_DATA_IN: {
        KSipRoute route;
        if (!Route(msg->from, msg->ces, route)) {
            Log(klNotice, "SIP: data on an unknown connection of entity %d (ces=%d)", msg->from, msg->ces);
            return;
        }
        const std::vector<uint8_t> payload = ReadPayload(msg);
        // WebSocket data goes to the sink as it arrived. TLS is a byte stream, so its data passes
        // through link.input, which keeps state between indications.
        if (route.transport != 'L')
            return data(route.accessId, route, payload.data(), payload.size());
        // Route has just found this key, so at() cannot throw. The sink runs while Take works on
        // this link and must not cause its entry to be erased.
        KLink& link = links.at(key);
        if (link.closing)
            return;
        const bool whole = link.input.Take(payload.data(), payload.size(), kMaxSipMessage,
                                           [&](const uint8_t* text, size_t size) {
                                               data(route.accessId, route, text, size);
                                           });
        if (!whole) {
            Log(klNotice, "SIP: TLS connection %d closed: message above %zu bytes or invalid length",
                msg->ces, kMaxSipMessage);
            // The link stays until the release arrives; meanwhile the flag makes further data on
            // it be dropped.
            link.closing = true;
            o_send_message(NewMessage(kEntitySip, msg->from, SSL_REL_RQ, msg->nai, msg->ces));
        }
        return;
    }
    case SSL_REL_IN:
    case SSL_REL_CO:
    case SSL_DATA_UNSENT_IN: {  // the connection is gone, its close maybe still on its way
        KSipRoute route;
        // A second release for the same connection finds no link and ends here, so a loss is
        // reported only once.
        if (!Route(msg->from, msg->ces, route))
            return;
        // Both the flag and the route must be read before the erase.
        const bool client = webSocket && links.at(key).accepted;
        links.erase(key);
        if (client) {
            // Recorded before the callback, so a Send made from within it already finds the client
            // unreachable.
            lostClients[key] = {route.transport, route.addr};
            lost(route);
        }
        return;
    }
    default:
        Log(klNotice, "SIP: unhandled code from entity %d (%d)", msg->from, msg->code);
    }
}

void KSipSecureLinks::Confirmed(const message* msg, const FailureSink& failed) {
    KConnectConfirm co;
    if (!ReadConnectConfirm(msg, co))
        return;
    auto found = pending.find(co.reference);
    // Nobody waits for this connection, for example after Clear; if it did open, it is released so
    // that it does not stay up unused.
    if (found == pending.end()) {
        if (co.result == kResultDone && msg->ces != kNoConnection)
            o_send_message(NewMessage(kEntitySip, msg->from, SSL_REL_RQ, msg->nai, msg->ces));
        return;
    }
    // Taken out of `pending` before any callback: a Send made from `failed` then starts a new
    // connect and does not join the one that has just ended.
    const KPending wait = std::move(found->second);
    pending.erase(found);
    if (co.result != kResultDone)
        return failed(wait.letter, wait.addr, SIP_ERR_CONNECTION);
    // Plain WebSocket has no certificate to check. For the others a mismatch closes the connection
    // before any parked text has been sent on it.
    if (wait.letter != 'W' && !CertificateNamesDomain(co.names, wait.domain)) {
        const bool tls = wait.letter == 'L';
        Log(klNotice, "SIP: the %s server %s:%d does not show a certificate for \"%s\"",
            tls ? "TLS" : "WebSocket", wait.addr.Text().c_str(), wait.addr.port, wait.domain.c_str());
        o_send_message(NewMessage(kEntitySip, msg->from, SSL_REL_RQ, msg->nai, msg->ces));
        return failed(wait.letter, wait.addr,
                      tls ? SIP_ERR_INVALID_SSL_SERV_CERTIF : SIP_ERR_INVALID_WEBSOCKET_SERV_CERTIF);
    }
    links[{msg->from, msg->ces}] = KLink{wait.letter, wait.nai, wait.addr, {}, false};
    // Texts leave in the order Send parked them.
    for (const std::string& text : wait.texts)
        Data(wait.letter, wait.nai, msg->ces, text);
}

// Tries in turn the route's own connection, another live link to the same address, a connect under
// way and a new connect. True means sent or parked, not delivered; a failed connect is reported
// later through Confirmed. False is returned only for a WebSocket client whose connection is gone.
bool KSipSecureLinks::Send(const KSipRoute& route, const std::string& text, const std::string& domain) {
    const uint8_t entity = EntityOf(route.transport);
    // The transport entities give a closed connection's id to the next one:
    // a route whose connection is gone (the id unknown, or now another
    // peer's) goes by its address, as one without a connection does, and
    // never to the peer that took the id.
    if (route.connection != kNoConnection) {
        auto found = links.find({entity, route.connection});
        if (found != links.end() && found->second.letter == route.transport && found->second.addr == route.addr) {
            Data(route.transport, route.accessId, route.connection, text);
            return true;
        }
    }
    // This comes before the check for lost clients, so a client that has connected again from the
    // same address is reached although its old loss is still recorded.
    for (const auto& [key, link] : links)
        if (key.first == entity && link.letter == route.transport && link.addr == route.addr) {
            Data(route.transport, link.nai, key.second, text);
            return true;
        }
    if (Unreachable(route)) {
        Log(klTrace, "SIP: nothing sent to the WebSocket client %s:%d, whose connection is gone",
            route.addr.Text().c_str(), route.addr.port);
        return false;
    }
    // One connect serves all texts for the same letter and address: three requests sent before the
    // answer cause one SSL_CONNECT_RQ and go out together.
    for (auto& [reference, wait] : pending)
        if (wait.letter == route.transport && wait.addr == route.addr) {
            wait.texts.push_back(text);
            return true;
        }
    const uint16_t reference = nextReference++;
    // Entered before the request is sent, so that the confirmation finds its reference. The domain
    // is kept for the certificate check.
    pending[reference] = {route.transport, route.accessId, route.addr, domain, {text}};
    message* msg = NewMessage(kEntitySip, entity, SSL_CONNECT_RQ, route.accessId, kNoConnection);
    if (!msg)
        return true;  // the request waits as for a connect that fails
    // The last argument is 1 for 'V', 0 for 'W' and -1 for 'L', where the choice does not apply.
    SetPayload(msg, ConnectRequestPayload(reference, route.addr.Text(), route.addr.port,
                                          entity == kEntityWebSocket ? (route.transport == 'V' ? 1 : 0) : -1));
    o_send_message(msg);
    return true;
}

// Applies only to clients that had connected to us over WebSocket; a lost TLS peer can be dialled
// again and is never recorded here.
bool KSipSecureLinks::Unreachable(const KSipRoute& route) const {
    if (route.transport != 'W' && route.transport != 'V')
        return false;
    return std::any_of(lostClients.begin(), lostClients.end(), [&](const auto& lost) {
        return lost.second.first == route.transport && lost.second.second == route.addr;
    });
}

void KSipSecureLinks::Data(char letter, uint16_t nai, uint16_t ces, const std::string& text) {
    const size_t piece = letter == 'L' ? kSslMaxData : kWsMaxData;
    size_t at = 0;
    // The loop runs at least once, so an empty text still sends one message.
    do {
        message* msg = NewMessage(kEntitySip, EntityOf(letter), SSL_DATA_RQ, nai, ces);
        if (!msg)
            return;
        const size_t size = std::min(piece, text.size() - at);
        // Marks each WebSocket piece but the last: a text of two and a half pieces gives three
        // messages, the first two marked. TLS needs no mark, being a byte stream.
        if (letter != 'L' && at + size < text.size())
            msg->sapi = kWsMessageContinues;
        SetPayload(msg, reinterpret_cast<const uint8_t*>(text.data()) + at, size);
        o_send_message(msg);
        at += size;
    } while (at < text.size());
}

bool KSipSecureLinks::Route(uint8_t entity, uint16_t ces, KSipRoute& out) const {
    auto found = links.find({entity, ces});
    if (found == links.end())
        return false;
    out.transport = found->second.letter;
    out.connection = ces;
    out.accessId = found->second.nai;
    out.addr = found->second.addr;
    return true;
}

// Forgets everything without sending releases. A connect still under way is released when its
// confirmation arrives and finds no reference.
void KSipSecureLinks::Clear() {
    links.clear();
    pending.clear();
    lostClients.clear();
}

}  // namespace sipkit
