#pragma once
// Conversions of IP addresses between text, raw bytes in network order and
// the SIP stack's address record, with the IPv6 zone suffix ("%" and the
// scope id). Stateless; safe from any thread.

#include <array>
#include <cstdint>

#include "ROzozi/kstring.h"

// The SIP stack's IP address record.
struct om_ip_addr {
    static constexpr uint8_t IPv4 = 4, IPv6 = 6, None = 9;
    uint8_t type = None;
    uint8_t addr[16] = {};
    uint32_t scope_id = 0;
};

class KIPCommon {
public:
    using IPv4Bytes = std::array<uint8_t, 4>;
    using IPv6Bytes = std::array<uint8_t, 16>;

    // Dotted text; empty when it cannot be made.
    static rozozi::kstring GetIPv4(const IPv4Bytes& bytes);
    // What inet_addr gives: all bits set for a text that is no address.
    static IPv4Bytes GetIPv4(const rozozi::kstring& text);
    // inet_addr accepts it and it is not the limited broadcast address.
    static bool IsIPv4(const rozozi::kstring& text);

    static rozozi::kstring GetIPv6(const IPv6Bytes& bytes);
    // The bytes of the text before the first "%"; zeros for a text that is
    // no IPv6 address.
    static IPv6Bytes GetIPv6(const rozozi::kstring& text);
    static bool IsIPv6(const rozozi::kstring& text);

    static bool IsIP(const rozozi::kstring& text) { return IsIPv4(text) || IsIPv6(text); }
    // False without "%"; otherwise true unless no number follows it (the
    // scope then holds all bits set).
    static bool GetScope(const rozozi::kstring& text, uint32_t& scope);
    static bool CompareAddressFamily(const rozozi::kstring& a, const rozozi::kstring& b);

    static rozozi::kstring GetIP(const om_ip_addr& record);
    static om_ip_addr GetIP(const rozozi::kstring& text);
};
