/*
 * Converts between textual addresses and the socket API's structures, and switches a descriptor
 * between blocking and non-blocking mode. Building goes through GetSocketAddress2, which picks the
 * IPv6 or IPv4 path from the text and then stores the port in network order. IPv4 text is parsed
 * as a number first and goes to the resolver, which may block, only when that gives no usable
 * value. Nothing is kept between calls.
 */
#include "ROzozi/DQ7/Basics/KSocketAddress.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>

#include <cstring>

#include "ROzozi/DQ7/Basics/KSocketException.h"

namespace rozozi {

namespace {

bool IsAnyOrNone(in_addr_t value) {
    return value == htonl(INADDR_ANY) || value == INADDR_NONE;
}

void FillIPv6(sockaddr_storage& storage, const kstring& text) {
    auto* six = reinterpret_cast<sockaddr_in6*>(&storage);
    six->sin6_family = AF_INET6;
    // "fe80::1%3" splits into the address "fe80::1" and the scope 3.
    const size_t zone = text.find('%');
    const kstring address = zone == std::string::npos ? text : kstring(text.substr(0, zone));
    // The result needs no check: GetSocketAddress2 comes here only after IsIPv6Address has parsed
    // the same text, cut at the same '%'.
    inet_pton(AF_INET6, address.c_str(), &six->sin6_addr);
    if (zone == std::string::npos)
        return;
    // A zone given by interface name reads as -1 and leaves the scope 0.
    const int scope = from_string<int>(text.substr(zone + 1), -1);
    if (scope >= 0)
        six->sin6_scope_id = static_cast<uint32_t>(scope);
}

void ResolveIPv4(sockaddr_storage& storage, const kstring& text) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        throw KSocketException(kstring("Invalid address"));
    // Takes the first result only. The copy brings the address family with it, so FillIPv4 returns
    // without setting it.
    std::memcpy(&storage, found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);
}

void FillIPv4(sockaddr_storage& storage, const kstring& text) {
    auto* four = reinterpret_cast<sockaddr_in*>(&storage);
    const in_addr_t parsed = inet_addr(text.c_str());
    if (IsAnyOrNone(parsed)) {
        ResolveIPv4(storage, text);
        return;
    }
    four->sin_family = AF_INET;
    four->sin_addr.s_addr = parsed;
}

}  // namespace

sockaddr_storage GetSocketAddress2(const kstring& address, uint16_t port) {
    sockaddr_storage storage{};
    if (address.empty()) {
        storage.ss_family = AF_INET;
    } else if (net::IsIPv6Address(address)) {
        FillIPv6(storage, address);
    } else {
        FillIPv4(storage, address);
    }
    // sin_port and sin6_port share their place.
    reinterpret_cast<sockaddr_in*>(&storage)->sin_port = htons(port);
    return storage;
}

sockaddr_in GetSocketAddress(const kstring& address, uint16_t port) {
    const sockaddr_storage storage = GetSocketAddress2(address, port);
    sockaddr_in four;
    std::memcpy(&four, &storage, sizeof four);
    return four;
}

// The scope is not written back: an address built from "fe80::1%3" reads "fe80::1". A family other
// than AF_INET6 is read as IPv4.
kstring GetSocketAddress(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET6) {
        char text[100] = {};
        const auto* six = reinterpret_cast<const sockaddr_in6*>(&address);
        if (!inet_ntop(AF_INET6, &six->sin6_addr, text, sizeof text))
            return kstring();
        return kstring(text);
    }
    return GetSocketAddress(*reinterpret_cast<const sockaddr_in*>(&address));
}

kstring GetSocketAddress(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &address.sin_addr, text, sizeof text))
        return kstring();
    return kstring(text);
}

// Either output may be null when the caller does not want it; the port comes back in host order.
void GetAddressPort(const sockaddr_storage& address, kstring* text, uint16_t* port) {
    if (text)
        *text = GetSocketAddress(address);
    if (port)
        *port = ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

void SetSocketBlockingMode(int descriptor, bool blocking) {
    const int flags = fcntl(descriptor, F_GETFL, 0);
    if (flags < 0)
        KSOCKET_THROW_TEXT("Failed to get socket flags", descriptor);
    // Starts from the current flags so that the others survive the change.
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    if (fcntl(descriptor, F_SETFL, wanted) < 0)
        KSOCKET_THROW_TEXT(fstring("Failed to change socket I/O mode to %s",
                                   blocking ? "blocking" : "non-blocking"),
                           descriptor);
}

namespace net {

bool IsIPAddress(const kstring& text) {
    return !IsAnyOrNone(inet_addr(text.c_str()));
}

bool IsIPv6Address(const kstring& text) {
    // Without a '%', find gives npos and substr keeps the whole text. The zone itself is not
    // checked.
    const kstring address = kstring(text.substr(0, text.find('%')));
    in6_addr parsed;
    return inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

}  // namespace net

}  // namespace rozozi
