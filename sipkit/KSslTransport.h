#pragma once
// The TLS transport entity (132): listeners per configured address (nai),
// connections identified by a ces chosen here, TLS through OpenSSL over two
// memory BIOs so that every socket stays non-blocking in one service thread.
//
// Primitives with the SIP entity (same codes for the WebSocket entity):
//   1 CONNECT_RQ  SIP -> TLS  ref16, om_ip_addr, port16
//   2 CONNECT_IN  TLS -> SIP  om_ip_addr, port16, list flag16, cert_name*
//   3 CONNECT_CO  TLS -> SIP  ref16, result8 (2/3), local port16, flag16, cert_name*
//   4 REL_RQ, 5 REL_IN, 6 REL_CO (no payload)
//   7 DATA_RQ     SIP -> TLS  the bytes (inline or first buffer)
//   8 DATA_IN     TLS -> SIP  the bytes in one stack buffer
//   9 DATA_UNSENT_IN TLS -> SIP  the bytes of a DATA_RQ whose connection is
//                    gone (closed before the SIP entity heard of it)
// Multi-byte fields little-endian; the pointers are plain in-process ones.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sipkit/KSipConfig.h"
#include "sipkit/KSipStack.h"

struct ssl_st;  // OpenSSL's SSL

namespace sipkit {

enum KTransportPrimitive : uint8_t {
    SSL_CONNECT_RQ = 1, SSL_CONNECT_IN = 2, SSL_CONNECT_CO = 3, SSL_REL_RQ = 4,
    SSL_REL_IN = 5, SSL_REL_CO = 6, SSL_DATA_RQ = 7, SSL_DATA_IN = 8, SSL_DATA_UNSENT_IN = 9,
};
const char* TransportPrimitiveName(uint8_t code);

// One name of a peer certificate: kind 2 host name, 3 URI, 4 IP address
// (its text), which an IP target must match (RFC 5922 7.2, RFC 6125).
// The first record is always the subject's common name.
struct cert_name {
    uint8_t kind;
    char name[259];
    cert_name* next;
};
constexpr uint8_t kCertHostName = 2;
constexpr uint8_t kCertUri = 3;
constexpr uint8_t kCertIpAddress = 4;

// The stack's address record inside the transport payloads: family (4, 6,
// 9 none), 16 address bytes, scope id (32 bits).
constexpr size_t kOmIpAddrSize = 21;
void WriteOmIpAddr(const std::string& text, uint8_t* out);
std::string ReadOmIpAddr(const uint8_t* in);

// Decoded transport payloads.
struct KConnectConfirm {
    uint16_t reference = 0;
    uint8_t result = 0;
    uint16_t localPort = 0;
    const cert_name* names = nullptr;
};
bool ReadConnectConfirm(const message* msg, KConnectConfirm& out);
struct KConnectIndication {
    std::string address;
    uint16_t port = 0;
    bool secure = false;  // WebSocket: arrived on a secure listener
    const cert_name* names = nullptr;
};
// The WebSocket indication has the secure byte behind the port.
bool ReadConnectIndication(const message* msg, KConnectIndication& out, bool webSocket = false);
// A connect request's payload; the WebSocket one ends with the secure byte
// (0 ws, 1 wss), the TLS one has none (secure < 0).
std::vector<uint8_t> ConnectRequestPayload(uint16_t reference, const std::string& address,
                                           uint16_t port, int secure = -1);
// Reads a connect request: false when it is cut short.
bool ReadConnectRequest(const message* msg, uint16_t& reference, std::string& address,
                        uint16_t& port, uint8_t* secure = nullptr);
// The payloads the transport entities send: a connect confirm, and a
// connect indication (with the secure byte for WebSocket, secure >= 0).
std::vector<uint8_t> ConnectConfirmPayload(uint16_t reference, uint8_t result, uint16_t localPort,
                                           const cert_name* names);
std::vector<uint8_t> ConnectIndicationPayload(const std::string& address, uint16_t port,
                                              int secure, const cert_name* names);

// The names of a TLS peer's certificate, in list order: its subject's
// common name (empty when the certificate has DNS or URI alternative names,
// RFC 6125 6.4.4), then its DNS and URI alternative names. The certificate is
// logged as "<label> remote certificate (nai, ces):" with its subject,
// issuer and names ("No <label> remote certificate" without one). Null
// without a certificate; the caller frees the list.
cert_name* PeerCertificateNames(::ssl_st* ssl, const char* label, uint16_t nai, uint16_t ces);
void FreeCertificateNames(cert_name* first);

// The address text and port of a socket's peer (or its local end); false
// when the socket has none.
bool SocketAddress(int fd, bool peer, std::string& text, uint16_t& port);

// Serves a stack-management request of a transport entity: the set request
// decodes its block and calls `config`, the reset calls `reset`; init and
// stop are confirmed with 0. `label` opens the log lines ("SSL",
// "WebSocket"); confirms go out through `send`.
void ServeSmRequest(KMsgPtr msg, const char* label,
                    const std::function<bool(const std::vector<KSecureConfigEntry>&)>& config,
                    const std::function<void(uint16_t nai)>& reset,
                    const std::function<int(message*)>& send);

// The answer of a transport entity to a data request on a connection it no
// longer has (closed before the SIP entity heard of it): the request's bytes
// back, so that what waited for them ends at once. Null without memory.
message* UnsentData(uint8_t entity, const message* request);

// True when a name of the list identifies `domain`: a host name equal to it
// (case-insensitive), or a URI "sip:" / "sips:" followed by it.
bool CertificateNamesDomain(const cert_name* names, const std::string& domain);

bool DecodeSecureConfig(const uint8_t* block, size_t size, std::vector<KSecureConfigEntry>& out);

constexpr size_t kSslMaxData = 20000;
constexpr uint16_t kSslMaxConnections = 2000;
constexpr uint32_t kSslHandshakeMs = 10000;

// What the entity needs of the stack; the defaults are the stack's own.
struct KSslStackCalls {
    std::function<int(message*)> send;
    std::function<uint32_t(uint32_t ms, uint16_t ces, uint32_t reference)> startTimer;
    std::function<void(uint32_t id)> stopTimer;
};

// The calls left empty are filled with the stack's, timers for `entity`.
KSslStackCalls WithStackDefaults(KSslStackCalls calls, uint8_t entity);

std::unique_ptr<KSipEntity> CreateSslTransport(KSslStackCalls calls = {},
                                               uint16_t maxConnections = kSslMaxConnections);

}  // namespace sipkit
