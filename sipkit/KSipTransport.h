#pragma once
// The IP transport entity (116, also reached as 113): UDP sockets, TCP
// listeners and TCP connections of the configured accesses.
//
// Primitives with the SIP entity:
//   'Z' UDP data request  SIP -> IP   nai = access id; payload = address record + text
//   'z' UDP data in       IP -> SIP   the same, with the source address
//   'U' TCP data request  SIP -> IP   ces = connection; ces 0xFFFF: payload starts
//                                     with the address record of the peer, and the
//                                     entity reuses or opens a connection to it
//   'u' TCP data in       IP -> SIP   ces = connection; payload = one SIP message,
//                                     or CR LF for keep-alives between messages
//   'x' TCP closed        IP -> SIP   ces = connection
//   'a' TCP accepted      IP -> SIP   ces = a connection a peer opened; payload =
//                                     its address record; before any of its data
//   'X' TCP release       SIP -> IP   ces = connection: closed, then 'x'
//   'n' TCP unsent        IP -> SIP   ces = connection; payload = the text of a
//                                     'U' that did not leave: its connection was
//                                     gone (closed before the SIP entity heard of
//                                     it) or the write failed
//   'S' raw datagram      app -> IP   payload = address record of the local SIP
//                                     address + address record of the peer + bytes;
//                                     leaves from the UDP access bound to that local
//                                     address and port (STUN bindings of SIP, whose
//                                     answers must come back to the SIP socket)
// A datagram above 65535 bytes is dropped; a TCP connection whose next
// message exceeds 65535 bytes is closed. A listener at its connection count
// makes room for a new connection by closing the one least recently used
// of those peers opened that carry no call (none such: the new one is refused).

#include <cstdint>

#include "sipkit/KSipConfig.h"

namespace sipkit {

constexpr size_t kMaxSipMessage = 65535;

// The bound address of a user agent's UDP ('U') or TCP listener ('T') access.
struct KLocalAccess {
    KSipAddr addr;
    uint16_t accessId = 0;
};
bool FindLocalAccess(uint16_t ua, char transport, KLocalAccess& out);
// The bound address of the access with that id ('z' carries it as nai).
bool FindAccessById(uint16_t accessId, KLocalAccess& out);

}  // namespace sipkit
