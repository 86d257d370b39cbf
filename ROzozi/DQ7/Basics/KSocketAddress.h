#pragma once
// Address text to system socket addresses and back, shared by the TCP, the
// server and the UDP sockets.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

#include "ROzozi/kstring.h"

namespace rozozi {

// A private base of every socket class; nothing to set up on this platform.
class KSocketInitializer {};

enum KAddressFamily { IPv4 = 0, IPv6 = 1 };

// Empty text: 0.0.0.0. IPv6 text may carry a numeric zone ("fe80::1%2").
// Text that is no dotted address is resolved by name, IPv4 only; a failed
// resolution raises KSocketException "Invalid address".
sockaddr_storage GetSocketAddress2(const kstring& address, uint16_t port);
sockaddr_in GetSocketAddress(const kstring& address, uint16_t port);
kstring GetSocketAddress(const sockaddr_storage& address);
kstring GetSocketAddress(const sockaddr_in& address);
void GetAddressPort(const sockaddr_storage& address, kstring* text, uint16_t* port);

// Raises KSocketException when the descriptor's flags cannot be changed.
void SetSocketBlockingMode(int descriptor, bool blocking);

namespace net {
// A dotted IPv4 address other than 0.0.0.0 and 255.255.255.255.
bool IsIPAddress(const kstring& text);
// An IPv6 address, with or without a "%zone" suffix.
bool IsIPv6Address(const kstring& text);
}  // namespace net

}  // namespace rozozi
