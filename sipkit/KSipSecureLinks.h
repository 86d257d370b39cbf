#pragma once
// The SIP entity's connections through the TLS (132, transport 'L') and
// WebSocket (138, 'W' ws, 'V' wss) entities: a request without a connection
// reuses the one to the same remote address and port, or asks the entity
// for one (its connect reference names the request's texts, which wait for
// the confirm). An outgoing secure connection is kept only when the
// server's certificate names the target domain (RFC 5922 7.2): a kind 2
// name equal to it, or "sip:"/"sips:" and it; otherwise the connection is
// released and its requests fail with SIP_ERR_INVALID_SSL_SERV_CERTIF (51)
// or SIP_ERR_INVALID_WEBSOCKET_SERV_CERTIF (63). A text above a data
// request's limit leaves in pieces: over TLS as consecutive writes, over a
// WebSocket as the fragments of one message. A WebSocket client is reached
// on the connection it opened only (RFC 7118: the server never opens one to
// a client): once that connection is gone, nothing more goes to the
// client's address, and no connection is asked for it.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sipkit/KSipRoute.h"
#include "sipkit/KSipStreamInput.h"

namespace sipkit {

constexpr uint16_t SIP_ERR_INVALID_SSL_SERV_CERTIF = 51;
constexpr uint16_t SIP_ERR_INVALID_WEBSOCKET_SERV_CERTIF = 63;

inline bool IsSecureLinkTransport(char letter) { return letter == 'L' || letter == 'W' || letter == 'V'; }

// The local address and port that a secure transport listens on for a user
// agent (its nai), as the TLS and WebSocket entities configured it; null
// forgets it, and with nai 0xFFFF every one of the transport.
void SetSecureAccess(char letter, uint16_t nai, const KSipAddr* local);
bool FindSecureAccess(char letter, uint16_t nai, KSipAddr& out);

class KSipSecureLinks {
public:
    // A message of entity 132 or 138: received text goes to `data` (user
    // agent, route with the connection, the bytes); connections that could
    // not be had go to `failed` (transport, peer, error); the connection a
    // WebSocket client opened, once it is gone, to `lost` (its route). Data
    // that its entity sends back unsent ends the link as its release does:
    // the connection was gone before its release reached here.
    using DataSink = std::function<void(uint16_t ua, const KSipRoute&, const uint8_t*, size_t)>;
    using FailureSink = std::function<void(char letter, const KSipAddr&, uint16_t error)>;
    using LossSink = std::function<void(const KSipRoute&)>;
    void Receive(const message* msg, const DataSink& data, const FailureSink& failed, const LossSink& lost);
    // Sends `text` on the route's connection, or on the one to its address,
    // or on a new one that must show a certificate for `domain`. False when
    // it cannot leave: the route leads to a WebSocket client that is gone.
    bool Send(const KSipRoute& route, const std::string& text, const std::string& domain);
    // The route of a connection of the entity; false for none.
    bool Route(uint8_t entity, uint16_t ces, KSipRoute& out) const;
    void Clear();

private:
    struct KLink {
        char letter;
        uint16_t nai;
        KSipAddr addr;
        // TLS: a byte stream, cut into messages here; a WebSocket message
        // carries one SIP message whole (RFC 7118 5.2).
        KSipStreamInput input;
        bool closing = false;  // released for a message above the limit
        bool accepted = false;  // the peer opened it
    };
    struct KPending {
        char letter;
        uint16_t nai;
        KSipAddr addr;
        std::string domain;
        std::vector<std::string> texts;
    };
    static uint8_t EntityOf(char letter) { return letter == 'L' ? 132 : 138; }
    // Whether the route's address is that of a WebSocket client whose
    // connection is gone (asked once no live connection goes there).
    bool Unreachable(const KSipRoute& route) const;
    void Data(char letter, uint16_t nai, uint16_t ces, const std::string& text);
    void Confirmed(const message* msg, const FailureSink& failed);

    std::map<std::pair<uint8_t, uint16_t>, KLink> links;  // (entity, ces)
    std::map<uint16_t, KPending> pending;                 // connect reference
    // The addresses of the WebSocket clients whose connection is gone, by
    // (entity, ces) of that connection: as many as the entity has ids.
    std::map<std::pair<uint8_t, uint16_t>, std::pair<char, KSipAddr>> lostClients;
    uint16_t nextReference = 0;
};

}  // namespace sipkit
