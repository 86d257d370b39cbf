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

}  // namespace sipkit
