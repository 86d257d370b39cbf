#pragma once
// The configuration blocks the kit's entities take, and the 60-byte address
// record that leads every UDP data message. All fields little-endian, written
// field by field.

#include <cstdint>
#include <string>
#include <vector>

#include "sipkit/KSipStack.h"

namespace sipkit {

constexpr uint8_t kProtocolUdp = 17;
constexpr uint8_t kProtocolTcp = 6;

// One access of the IP transport: a UDP socket, a TCP listener or the
// outgoing TCP connections of an address. The access id k*130+1.. belongs to
// user agent k.
struct KIpConfigEntry {
    uint16_t accessId = 0;
    uint8_t protocol = kProtocolUdp;
    uint8_t listening = 0;
    uint16_t maxConnections = 0;
    uint8_t isIpv4 = 0;
    uint8_t ipv4[4] = {};
    uint8_t isIpv6 = 0;
    uint8_t ipv6[16] = {};
    uint32_t ipv6Scope = 0;
    uint16_t port = 0;
    uint8_t hasInterface = 0;
    char interface[17] = {};
};
// Block: reserved 32 bits, entry count 16 bits, then the entries.
constexpr size_t kIpConfigHeader = 6;
constexpr size_t kIpConfigEntrySize = 52;
std::vector<uint8_t> EncodeIpConfig(const std::vector<KIpConfigEntry>& entries);
bool DecodeIpConfig(const uint8_t* block, size_t size, std::vector<KIpConfigEntry>& entries);
inline uint16_t UserAgentOfAccess(uint16_t accessId) { return uint16_t((accessId - 1) / 130); }

// The SIP entity's block (126): per user agent, its accesses and its two
// INVITE timers. Header as the IP block; entries of 26 bytes: index 16,
// UDP access 16, TCP listener access 16, first outgoing TCP access 16, TCP
// connection count 16 (0: no TCP), TLS nai 16, TLS value 16 (2000: served),
// WebSocket nai 16, WebSocket value 16, Timer H 32 and ACK-after-2xx 32 (ms).
struct KSipConfigEntry {
    uint16_t index = 0;
    uint16_t udpAccess = 0;
    uint16_t tcpListenAccess = 0;
    uint16_t tcpOutAccess = 0;
    uint16_t tcpCount = 0;
    uint16_t tlsNai = 0;
    uint16_t tls = 0;
    uint16_t wsNai = 0;
    uint16_t ws = 0;
    uint32_t timerH = 0;
    uint32_t ackAfter2xx = 0;
};
constexpr size_t kSipConfigEntrySize = 26;
std::vector<uint8_t> EncodeSipConfig(const std::vector<KSipConfigEntry>& entries);
bool DecodeSipConfig(const uint8_t* block, size_t size, std::vector<KSipConfigEntry>& entries);

// The session-control block (131): per user agent its index and its RTP
// port-pair count, 16 bits each.
struct KSscConfigEntry {
    uint16_t index = 0;
    uint16_t rtpPairs = 0;
};
std::vector<uint8_t> EncodeSscConfig(const std::vector<KSscConfigEntry>& entries);
bool DecodeSscConfig(const uint8_t* block, size_t size, std::vector<KSscConfigEntry>& entries);

// The TLS (132) and WebSocket (138) blocks: per user agent its nai, its
// address (as in the IP block), port, secure port (WebSocket), interface,
// certificate verification mode and depth and the three file names (at
// most 512 bytes each, zero-filled).
struct KSecureConfigEntry {
    uint16_t nai = 0;
    uint8_t isIpv4 = 0;
    uint8_t ipv4[4] = {};
    uint8_t isIpv6 = 0;
    uint8_t ipv6[16] = {};
    uint32_t ipv6Scope = 0;
    uint16_t port = 0;
    uint16_t securePort = 0;
    uint8_t hasInterface = 0;
    char interface[17] = {};
    uint8_t verifyMode = 0;
    uint8_t verifyDepth = 0;
    std::string caFile, certFile, keyFile;
};
constexpr size_t kSecureFileSize = 512;
std::vector<uint8_t> EncodeSecureConfig(const std::vector<KSecureConfigEntry>& entries);

// The address record: family (4 or 6), 16 address bytes (IPv4 in the first
// four, network order), port (16 bits), scope id (32 bits), zeros.
constexpr size_t kAddressRecordSize = 60;
struct KSipAddr {
    uint8_t family = 4;
    uint8_t address[16] = {};
    uint16_t port = 0;
    uint32_t scope = 0;
    std::string Text() const;  // "a.b.c.d" or the IPv6 text
    bool operator==(const KSipAddr& other) const;
};
void WriteAddressRecord(const KSipAddr& addr, uint8_t* out);
KSipAddr ReadAddressRecord(const uint8_t* in);
// Numeric host text (IPv4 or IPv6, brackets allowed) to an address.
bool ParseHostAddress(const std::string& host, uint16_t port, KSipAddr& out);

// The confirm of a stack-management request: the request turned round, its
// payload the three bytes result, cause, diagnostic.
void SendConfirm(KMsgPtr request, uint8_t code, uint8_t result, uint8_t cause = 0,
                 uint8_t diagnostic = 0);
// The configuration block of a stack-management request: its buffer chain,
// or its inline bytes after the target entity byte.
std::vector<uint8_t> ConfigBlock(const message* msg);
// Answers a set or reset request of stack management; a set block must
// pass `valid` (refused with result 3, cause 3, and logged for `who`).
void ConfirmCheckedConfig(KMsgPtr request, bool (*valid)(const std::vector<uint8_t>&),
                          const char* who);

}  // namespace sipkit
