#include "Tools/boardctl/KInterfaceTable.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>

#include <cstdio>

namespace boardctl {

namespace {

std::string HardwareText(const sockaddr_ll& link) {
    unsigned char bytes[6] = {};
    for (size_t i = 0; i < sizeof bytes && i < link.sll_halen; ++i)
        bytes[i] = link.sll_addr[i];
    char text[20];
    snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", bytes[0], bytes[1], bytes[2],
             bytes[3], bytes[4], bytes[5]);
    return text;
}

std::string AddressText(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw =
        address->sa_family == AF_INET6
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr)
            : &reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
    if (!inet_ntop(address->sa_family, raw, text, sizeof text))
        return {};
    return text;
}

}  // namespace

void KInterfaceTable::Add(const ifaddrs& entry) {
    if (!entry.ifa_addr || !entry.ifa_name || (entry.ifa_flags & (IFF_LOOPBACK | IFF_POINTOPOINT)))
        return;
    const int kind = entry.ifa_addr->sa_family;
    if (kind == AF_PACKET) {
        hardware.push_back(
            {entry.ifa_name, HardwareText(*reinterpret_cast<const sockaddr_ll*>(entry.ifa_addr))});
    } else if (kind == family) {
        const std::string name = entry.ifa_name;
        addresses.push_back({name, name.substr(0, name.find(':')), AddressText(entry.ifa_addr)});
    }
}

std::string KInterfaceTable::Text() const {
    std::string text;
    for (const auto& entry : addresses) {
        // The last hardware entry of the interface wins, as the list gives
        // them; the name must match whole, so eth1 never takes eth10's.
        std::string mac;
        for (const auto& link : hardware)
            if (link.name == entry.base)
                mac = link.address;
        if (!text.empty())
            text += '|';
        text += entry.name + ";" + entry.address + ";" + mac;
    }
    return text;
}

}  // namespace boardctl
