/*
 * Converts IP addresses between text, raw bytes and the stack's record, using the system's inet
 * functions for the parsing and printing. The GetIP pair builds on the IPv4 and IPv6 helpers and
 * adds the scope. An IPv6 zone is cut off before the address is parsed and read separately,
 * because inet_pton does not accept it.
 */
#include "gw/KIPCommon.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

rozozi::kstring BeforeZone(const rozozi::kstring& text) {
    size_t zone = text.find('%');
    return zone == rozozi::kstring::npos ? text : rozozi::kstring(text.substr(0, zone));
}

// The decimal number after the first "%", or false when none can be read.
bool ReadZone(const rozozi::kstring& text, uint32_t& scope) {
    // The text must contain "%"; both callers test for it first.
    size_t zone = text.find('%');
    const char* begin = text.c_str() + zone + 1;
    char* end = nullptr;
    // strtoul sets errno only on an error, so an old ERANGE would otherwise reject a good number.
    errno = 0;
    unsigned long value = strtoul(begin, &end, 10);
    // Text after the digits is ignored: "%3x" gives 3, while "%eth0" has no digits and fails.
    if (end == begin || errno == ERANGE || value > 0xFFFFFFFFul)
        return false;
    scope = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

rozozi::kstring KIPCommon::GetIPv4(const IPv4Bytes& bytes) {
    in_addr address{};
    memcpy(&address, bytes.data(), bytes.size());
    // inet_ntoa returns a buffer that later calls overwrite, so the text is copied at once.
    const char* text = inet_ntoa(address);
    return text ? rozozi::kstring(text) : rozozi::kstring();
}

KIPCommon::IPv4Bytes KIPCommon::GetIPv4(const rozozi::kstring& text) {
    in_addr_t value = inet_addr(text.c_str());
    IPv4Bytes bytes;
    memcpy(bytes.data(), &value, bytes.size());
    return bytes;
}

bool KIPCommon::IsIPv4(const rozozi::kstring& text) {
    // inet_addr also takes short forms, so "10.1" passes and means 10.0.0.1.
    return inet_addr(text.c_str()) != INADDR_NONE;
}

rozozi::kstring KIPCommon::GetIPv6(const IPv6Bytes& bytes) {
    char text[256];
    if (!inet_ntop(AF_INET6, bytes.data(), text, sizeof(text)))
        return {};
    return text;
}

KIPCommon::IPv6Bytes KIPCommon::GetIPv6(const rozozi::kstring& text) {
    IPv6Bytes bytes{};
    // A failure looks the same as "::", so ask IsIPv6 first where that matters.
    if (inet_pton(AF_INET6, BeforeZone(text).c_str(), bytes.data()) != 1)
        bytes.fill(0);
    return bytes;
}

bool KIPCommon::IsIPv6(const rozozi::kstring& text) {
    in6_addr address;
    // The zone is not checked: "fe80::1%eth0" passes.
    return inet_pton(AF_INET6, BeforeZone(text).c_str(), &address) == 1;
}

// "fe80::1%7" sets 7, "fe80::1%eth0" sets all bits and returns false, and "fe80::1" leaves scope
// untouched.
bool KIPCommon::GetScope(const rozozi::kstring& text, uint32_t& scope) {
    if (text.find('%') == rozozi::kstring::npos)
        return false;
    if (ReadZone(text, scope))
        return true;
    scope = 0xFFFFFFFFu;
    return false;
}

bool KIPCommon::CompareAddressFamily(const rozozi::kstring& a, const rozozi::kstring& b) {
    return (IsIPv4(a) && IsIPv4(b)) || (IsIPv6(a) && IsIPv6(b));
}

rozozi::kstring KIPCommon::GetIP(const om_ip_addr& record) {
    if (record.type == om_ip_addr::IPv4) {
        IPv4Bytes bytes;
        memcpy(bytes.data(), record.addr, bytes.size());
        return GetIPv4(bytes);
    }
    if (record.type != om_ip_addr::IPv6)
        return {};
    IPv6Bytes bytes;
    memcpy(bytes.data(), record.addr, bytes.size());
    rozozi::kstring text = GetIPv6(bytes);
    // Scope 0 means no zone; scope 3 turns "fe80::1" into "fe80::1%3".
    if (!text.empty() && record.scope_id != 0)
        text.AppendFormat("%%%u", record.scope_id);
    return text;
}

om_ip_addr KIPCommon::GetIP(const rozozi::kstring& text) {
    // Stays at type None when the text is neither kind of address.
    om_ip_addr record;
    if (IsIPv4(text)) {
        IPv4Bytes bytes = GetIPv4(text);
        record.type = om_ip_addr::IPv4;
        memcpy(record.addr, bytes.data(), bytes.size());
        record.scope_id = 0xFFFFFFFFu;
    } else if (IsIPv6(text)) {
        IPv6Bytes bytes = GetIPv6(text);
        record.type = om_ip_addr::IPv6;
        memcpy(record.addr, bytes.data(), bytes.size());
        uint32_t scope = 0;
        // Unlike GetScope, an unreadable zone gives 0 here, so it vanishes when the record is
        // turned back into text.
        if (text.find('%') != rozozi::kstring::npos && !ReadZone(text, scope))
            scope = 0;
        record.scope_id = scope;
    }
    return record;
}
