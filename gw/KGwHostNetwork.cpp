/*
 * Asks the kernel for the host's interfaces and for the local address it would use toward a peer.
 * SockText turns socket addresses into text for both the interface list and the route lookup, and
 * gives an empty string for a null pointer or a family other than IPv4 and IPv6. The implementing
 * object keeps no state between calls and is reached through KGwHostNetwork::System.
 */
#include "gw/KGwHostNetwork.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "gw/KGwLog.h"

namespace voip {

namespace {

rozozi::kstring SockText(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (!address)
        return {};
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                  sizeof text);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                  sizeof text);
    return text;
}

class KSystemNetwork : public KGwHostNetwork {
public:
    bool GetInterfaceAddresses(std::vector<Entry>& entries) override {
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0)
            return false;
        for (ifaddrs* at = list; at; at = at->ifa_next) {
            // An interface without an address has a null ifa_addr and must be skipped before its
            // family is read. Entries of other families, such as link-layer ones, stay in the list
            // with AddressFamily Other and an empty Address.
            if (!at->ifa_addr)
                continue;
            Entry entry;
            entry.InterfaceName = at->ifa_name ? at->ifa_name : "";
            if (at->ifa_addr->sa_family == AF_INET) {
                entry.AddressFamily = IPv4;
            } else if (at->ifa_addr->sa_family == AF_INET6) {
                entry.AddressFamily = IPv6;
                entry.ScopeId = reinterpret_cast<const sockaddr_in6*>(at->ifa_addr)->sin6_scope_id;
            }
            entry.Address = SockText(at->ifa_addr);
            entry.Netmask = SockText(at->ifa_netmask);
            entries.push_back(std::move(entry));
        }
        freeifaddrs(list);
        return true;
    }

    rozozi::kstring GetDeviceRealName(const rozozi::kstring& name) override {
        // IFNAMSIZ counts the terminating zero, so where it is 16 the longest name accepted has 15
        // characters.
        if (name.size() >= IFNAMSIZ) {
            GwLog().Notice("Network device name is too large (device=%s)", name.c_str());
            return {};
        }
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) {
            GwLog().Notice("Failed to create socket to discover network device name (device=%s)",
                           name.c_str());
            return {};
        }
        // An alias shares the index of its device, so going from name to index and back gives the
        // device's own name.
        unsigned index = if_nametoindex(name.c_str());
        if (index == 0) {
            close(fd);
            GwLog().Notice("Failed to get interface index (device=%s)", name.c_str());
            return {};
        }
        char real[IF_NAMESIZE] = {};
        bool named = if_indextoname(index, real) != nullptr;
        close(fd);
        if (!named) {
            GwLog().Notice("Failed to get interface real name (device=%s)", name.c_str());
            return {};
        }
        return real;
    }

    // A connected UDP socket sends nothing; its local name is the answer.
    bool GetAddressToConnectTo(const rozozi::kstring& remote, rozozi::kstring& local,
                               rozozi::kstring& error) override {
        addrinfo hints{};
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(remote.c_str(), "9", &hints, &found) != 0 || !found) {
            error.clear();
            return false;
        }
        bool done = false;
        int fd = socket(found->ai_family, SOCK_DGRAM, 0);
        if (fd < 0) {
            error = strerror(errno);
        } else {
            sockaddr_storage name{};
            socklen_t length = sizeof name;
            // connect makes the kernel choose a route and a source address, which getsockname then
            // reads back. Only the first result of getaddrinfo is tried.
            if (connect(fd, found->ai_addr, found->ai_addrlen) == 0 &&
                getsockname(fd, reinterpret_cast<sockaddr*>(&name), &length) == 0) {
                local = SockText(reinterpret_cast<sockaddr*>(&name));
                done = !local.empty();
            } else {
                // errno is read before the close below, which may overwrite it.
                error = strerror(errno);
            }
            close(fd);
        }
        freeaddrinfo(found);
        return done;
    }
};

}  // namespace

KGwHostNetwork& KGwHostNetwork::System() {
    // Built on the first call, once even if several threads arrive together.
    static KSystemNetwork network;
    return network;
}

}  // namespace voip
