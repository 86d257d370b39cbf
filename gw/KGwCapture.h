#pragma once
// The capture hook of the stack kit: every SIP message that crosses the
// UDP or TCP transport (TLS and WebSocket once they exist) is written to the
// SIP message log "voip_msg", and STUN packets on the SIP sockets are taken
// out before the SIP entity parses them.

#include <cstddef>
#include <cstdint>

#include "ROzozi/kstring.h"

struct message;

// Kinds 'I' and 'R' are captured; 1 when the message was a STUN packet that
// the gateway consumed (the kit then drops it).
int demo_msg_capture(char kind, message* msg);
int demo_sock_msg_capture(char kind, message* msg);
// A packet received on a SIP socket: 1 when the gateway's STUN handling took it.
// localPort: the port of the receiving socket; 0 when unknown (ListenPort).
int KGwRawMessageCallback(const char* address, uint16_t port, const uint8_t* data, size_t length,
                          uint16_t localPort = 0);
// One entry of the SIP message log at the level, binary (one entry) or as a line.
void KGwUserApplicationLogMessage(int level, int binary, const char* text);

namespace voip {

// The text with its secrets written "***": the key after "inline:" (SDES
// crypto attributes) and the response of Authorization and
// Proxy-Authorization headers. The message log never holds them.
rozozi::kstring MaskSecrets(const rozozi::kstring& text);
// An address as configured, with the password of its userinfo written "***"
// (sip:alice:secret@host gives sip:alice:***@host), for log lines.
rozozi::kstring MaskUriPassword(const rozozi::kstring& address);

}  // namespace voip
