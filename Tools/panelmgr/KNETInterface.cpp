/*
 * Walks the system's linked list of interface addresses, filters it by family and flags, and turns
 * each remaining entry into dotted text.
 */
#include "Tools/panelmgr/KNETInterface.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace panelmgr {

namespace {
// Gives the empty text for a null or non-IPv4 address, so an entry without a netmask is still
// listed.
rozozi::kstring Dotted(const sockaddr* address) {
    if (!address || address->sa_family != AF_INET)
        return rozozi::kstring();
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    return text;
}
}  // namespace

bool KNETInterface::FindInterfaces(KNETInterfaceList& list) {
    list.clear();
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0)
        return false;
    for (const ifaddrs* entry = all; entry; entry = entry->ifa_next) {
        // getifaddrs may report an interface with no address at all, so the pointer is tested
        // before the family.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const unsigned flags = entry->ifa_flags;
        if (!(flags & IFF_BROADCAST) || (flags & (IFF_LOOPBACK | IFF_POINTOPOINT)))
            continue;
        list.push_back({entry->ifa_name, Dotted(entry->ifa_addr), Dotted(entry->ifa_netmask),
                        Dotted(entry->ifa_broadaddr)});
    }
    freeifaddrs(all);
    return true;
}

}  // namespace panelmgr
