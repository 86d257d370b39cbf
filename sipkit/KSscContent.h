#pragma once
// Session control: what an application's handle adds to a SIP message it
// sends, and where a new session's request goes. Internal to the kit.

#include <cstdint>
#include <deque>

#include "sipkit/KSipText.h"
#include "sipkit/KSscHandle.h"

namespace sipkit::ssc {

// The reason phrase the kit gives a status the application did not name.
const char* Phrase(int status);

// The first header of that id, or none.
const ssc_header* First(const std::deque<ssc_header>& headers, uint16_t id);
// The handle's own header of that id, else the session parameters'.
const ssc_header* Given(const std::deque<ssc_header>& headers, const std::deque<ssc_header>& params,
                        uint16_t id);
KSipAddress AddressOf(const ssc_header& h);

// Expires, Reason, Route, Max-Forwards, digest and extension headers and
// the body (with its SIP-I part) of a handle.
void AddContent(KSipText& sip, const std::deque<ssc_header>& headers);

// The Request-URI a handle asks for; without one, the To URI of the
// request or of the session's parameters (RFC 3261 8.1.1.1), for a
// REGISTER without its user part (10.2: the registrar's domain).
KSipUri RequestTarget(uint8_t method, const std::deque<ssc_header>& headers,
                      const std::deque<ssc_header>& params);

// RFC 3261 26.2 and RFC 7118 7: the transport a URI asks for ('U' when it names none).
char UriTransport(const KSipUri& uri);
// RFC 3261 18.1.1 and RFC 7118 5.2: the transport a Via's protocol names;
// 'U' for UDP and any other.
char ViaTransportLetter(const std::string& name);

}  // namespace sipkit::ssc
