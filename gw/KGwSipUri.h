#pragma once
// How the gateway hands URIs and header texts to the stack: host forms,
// transport parameters, ports.

#include <cstdint>
#include <string>

#include "ROzozi/kstring.h"
#include "sipkit/KSipText.h"

namespace voip {

class KGwCall;
class KGwAddress;

// An IPv4 text as it is, an IPv6 text in brackets, any other as a host
// name. The result is the scope id of the profile's local interface for an
// IPv6 host, else 0.
uint32_t SetUriHost(const KGwCall& call, sipkit::KSipUri& uri, const rozozi::kstring& host);
// The URI port of an address port (kNoPort: none).
uint16_t UriPort(uint16_t port);
// udp, tcp, tls, ws, wss for the transport letters; udp for any other.
const char* TransportParam(uint8_t transport);
// UDP, TCP, TLS, WS, WSS, as a Via names the transport.
const char* ViaTransport(uint8_t transport);
// Appends ";item" (only "item" to an empty list).
void AppendParam(std::string& list, const std::string& item);
// RFC 3261 25.1: a display name as the stack writes it, a quoted-string
// (a comma or a quote of the text would otherwise end or break the
// name-addr); an empty name stays empty.
std::string DisplayNameText(const rozozi::kstring& name);
// No CR, LF or NUL: the text cannot start a header of its own.
bool IsSafeHeaderValue(const std::string& text);
// The user= and transport= URI parameters the configuration asks for.
std::string UriConfigParams(uint8_t transport);

// A received URI's user (a tel URI's number), decoded when the
// configuration asks for it.
rozozi::kstring UserOf(const sipkit::KSipUri& uri);
// A received host without the brackets of an IPv6 reference; empty for tel.
rozozi::kstring HostOf(const sipkit::KSipUri& uri);

}  // namespace voip
