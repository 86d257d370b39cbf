#pragma once
// Probes of the local network from the boot server: an ICMP echo to learn
// whether an address is already in use, and an ARP question for the
// hardware address of an IPv4 address. Both need raw or packet sockets, so
// the privileges of the service. They keep no state and log nothing.

#include <cstddef>
#include <cstdint>

#include "ROzozi/kstring.h"

// The Internet checksum (RFC 1071) of length bytes, in the buffer's own byte
// order, so that stored back into the message it is right on the wire.
unsigned short in_cksum(const unsigned short* data, int length);

namespace rozozi {

enum KProbeResult : int {
    kprAnswered = 0,
    kprFailed = 1,         // the probe could not be made, or its socket failed
    kprSilent = 2,         // no answer within the time
    kprNoInterfaces = 11,  // the host's interface list could not be read (ARP)
};

// Whether a datagram read on the raw ICMP socket (its IPv4 header, then the
// ICMP message) is an echo reply that carries the request's cookie.
bool IsEchoReply(const unsigned char* datagram, size_t length, uint32_t cookie);

// Whether an ARP frame read on the packet socket (no Ethernet header), of
// that packet type, is the answer of target (network order) to the
// interface of MAC own; its sender MAC is then at frame + 8.
bool IsArpAnswer(const unsigned char* frame, size_t length, int packetType, uint32_t target,
                 const unsigned char* own);

// One echo request to address; 0 when its echo reply came from that
// address within timeoutMs.
int WaitForICMPEcho(kstring address, unsigned timeoutMs);

// Six bytes as "%02X" with the separator between them (none for NUL);
// empty when length is below 6.
kstring MACToString(const unsigned char* bytes, unsigned length, char separator);

// Asks the link of the interface that carries `local` for the hardware
// address of `target`; 0 with mac set when target answered within 1000 ms.
int WaitForARPResponse(const kstring& target, const kstring& local, kstring& mac);

}  // namespace rozozi
