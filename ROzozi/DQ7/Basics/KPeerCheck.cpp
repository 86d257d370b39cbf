#include "ROzozi/DQ7/Basics/KPeerCheck.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace rozozi {

namespace {

constexpr uid_t kAdministrator = 0;

struct Endpoint {
    std::vector<uint8_t> address;  // 4 or 16 bytes, network order
    uint16_t port = 0;
};

std::optional<Endpoint> EndpointOf(const sockaddr_storage& a) {
    Endpoint e;
    if (a.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&v4.sin_addr);
        e.address.assign(bytes, bytes + 4);
        e.port = ntohs(v4.sin_port);
        return e;
    }
    if (a.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&v6.sin6_addr);
        e.address.assign(bytes, bytes + 16);
        e.port = ntohs(v6.sin6_port);
        return e;
    }
    return std::nullopt;
}

bool IsLoopback(const Endpoint& e) {
    if (e.address.size() == 4)
        return e.address[0] == 127;
    static const uint8_t loopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return memcmp(e.address.data(), loopback6, 16) == 0;
}

// "0100007F:1F90" as the system's socket table writes an endpoint: the
// address as words of 32 bits in the host's order, the port in hex.
std::optional<Endpoint> ParseTableEndpoint(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos || (colon != 8 && colon != 32))
        return std::nullopt;
    Endpoint e;
    for (size_t at = 0; at < colon; at += 8) {
        const uint32_t word = uint32_t(std::stoul(text.substr(at, 8), nullptr, 16));
        uint8_t bytes[4];
        memcpy(bytes, &word, 4);
        e.address.insert(e.address.end(), bytes, bytes + 4);
    }
    e.port = uint16_t(std::stoul(text.substr(colon + 1), nullptr, 16));
    return e;
}

bool Same(const Endpoint& a, const Endpoint& b) {
    return a.port == b.port && a.address == b.address;
}

// The owner of the socket whose own end is `theirs` and whose far end is
// `ours`: the other side of our connection.
std::optional<uid_t> TableOwner(const char* table, const Endpoint& theirs, const Endpoint& ours) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // column titles
    while (std::getline(in, line)) {
        char local[64], remote[64];
        unsigned int state = 0, uid = 0;
        // sl local remote st tx:rx tr:when retrnsmt uid
        if (sscanf(line.c_str(), " %*s %63s %63s %x %*s %*s %*s %u", local, remote, &state, &uid) !=
            4)
            continue;
        try {
            auto l = ParseTableEndpoint(local);
            auto r = ParseTableEndpoint(remote);
            if (l && r && Same(*l, theirs) && Same(*r, ours))
                return uid_t(uid);
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

bool Endpoints(int descriptor, std::optional<Endpoint>& peer, std::optional<Endpoint>& self) {
    sockaddr_storage a{}, b{};
    socklen_t la = sizeof a, lb = sizeof b;
    if (getpeername(descriptor, reinterpret_cast<sockaddr*>(&a), &la) != 0 ||
        getsockname(descriptor, reinterpret_cast<sockaddr*>(&b), &lb) != 0)
        return false;
    peer = EndpointOf(a);
    self = EndpointOf(b);
    return peer && self;
}

}  // namespace

bool KPeerCheck::IsLoopbackPeer(int descriptor) {
    std::optional<Endpoint> peer, self;
    return Endpoints(descriptor, peer, self) && IsLoopback(*peer);
}

std::optional<uid_t> KPeerCheck::LocalPeerUser(int descriptor) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
        credentials.pid != 0 && credentials.uid != uid_t(-1))
        return credentials.uid;
    std::optional<Endpoint> peer, self;
    if (!Endpoints(descriptor, peer, self))
        return std::nullopt;
    return TableOwner(peer->address.size() == 4 ? "/proc/net/tcp" : "/proc/net/tcp6", *peer, *self);
}

kstring KPeerCheck::Refusal(int descriptor) const {
    std::optional<Endpoint> peer, self;
    if (!Endpoints(descriptor, peer, self))
        return "the peer's address is unknown";
    if (!IsLoopback(*peer))
        return kstring();
    const auto owner = LocalPeerUser(descriptor);
    if (!owner)
        return "the owner of the local peer cannot be found";
    if (*owner != user && !(trustAdministrator && *owner == kAdministrator))
        return fstring("the local peer belongs to user %u", unsigned(*owner));
    return kstring();
}

}  // namespace rozozi
