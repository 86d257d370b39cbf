#include "ROzozi/DQ7/Basics/KPeerCheck.h"

#include <arpa/inet.h>
#include <grp.h>
#include <ifaddrs.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ROzozi/KHostSystem.h"

namespace rozozi {

namespace {

constexpr uid_t kAdministrator = 0;
const uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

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

// An IPv4 peer of a dual-stack socket, ::ffff:a.b.c.d, is the IPv4 peer.
Endpoint Plain(Endpoint e) {
    if (e.address.size() == 16 && memcmp(e.address.data(), kMappedPrefix, 12) == 0)
        e.address.erase(e.address.begin(), e.address.begin() + 12);
    return e;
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
    return Plain(e);
}

bool Same(const Endpoint& a, const Endpoint& b) {
    return a.port == b.port && a.address == b.address;
}

// The states of the system's socket table.
enum : unsigned {
    kEstablished = 0x01,
    kSynSent = 0x02,
    kFinWait1 = 0x04,
    kFinWait2 = 0x05,
    kCloseWait = 0x08,
    kLastAck = 0x09,
    kListen = 0x0A,
    kClosing = 0x0B,
};

struct TableRow {
    Endpoint local, remote;
    unsigned state = 0;
    uid_t uid = 0;
    unsigned long inode = 0;
};

// Whether a row still belongs to a process: it has an inode, and its state
// is one a socket that a process holds can be in. A socket that its process
// closed lives on without either (FIN_WAIT1, FIN_WAIT2, LAST_ACK, TIME_WAIT)
// and the table shows it with the owner 0, which is not the administrator:
// the data it sent may still be unread, so its owner is unknown, never the
// one the row shows.
bool HeldByProcess(const TableRow& row) {
    if (row.inode == 0)
        return false;
    switch (row.state) {
    case kEstablished:
    case kSynSent:
    case kFinWait1:
    case kFinWait2:
    case kCloseWait:
    case kLastAck:
    case kClosing:
        return true;
    default:
        return false;
    }
}

// A connection that its listener has not accepted yet has no inode either,
// but it is still open (ESTABLISHED, or CLOSE_WAIT once its peer closed): a
// closed socket never is. It belongs to the listener of its port, which
// alone can accept it.
bool AwaitsAccept(const TableRow& row) {
    return row.inode == 0 && (row.state == kEstablished || row.state == kCloseWait);
}

bool IsAnyAddress(const Endpoint& e) {
    for (uint8_t byte : e.address)
        if (byte != 0)
            return false;
    return true;
}

// Both tables: an IPv4 peer may sit in either, since its own socket (or its
// listener) may be a dual-stack one.
std::vector<TableRow> TableRows() {
    std::vector<TableRow> rows;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // column titles
        while (std::getline(in, line)) {
            char local[64], remote[64];
            unsigned int state = 0, uid = 0;
            unsigned long inode = 0;
            // sl local remote st tx:rx tr:when retrnsmt uid timeout inode
            if (sscanf(line.c_str(), " %*s %63s %63s %x %*s %*s %*s %u %*s %lu", local, remote,
                       &state, &uid, &inode) != 5)
                continue;
            try {
                auto l = ParseTableEndpoint(local);
                auto r = ParseTableEndpoint(remote);
                if (l && r)
                    rows.push_back({*l, *r, state, uid_t(uid), inode});
            } catch (const std::exception&) {
            }
        }
    }
    return rows;
}

// The kernel's socket diagnostics: the one TCP socket of an exact pair of
// endpoints, or the listening sockets, without reading the whole table (a
// server that checks each of thousands of connections would otherwise read
// every row of it once per connection). None when the kernel does not
// answer such requests; then the table is read instead.
class KSocketDiag {
public:
    KSocketDiag() : fd(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
    ~KSocketDiag() {
        if (fd >= 0)
            close(fd);
    }
    KSocketDiag(const KSocketDiag&) = delete;
    KSocketDiag& operator=(const KSocketDiag&) = delete;

    // The socket whose own end is `local` and whose far end is `remote`.
    std::optional<std::vector<TableRow>> Exact(const Endpoint& local, const Endpoint& remote) {
        inet_diag_req_v2 request = Request(local, ~0u);
        Place(request.id.idiag_src, local);
        Place(request.id.idiag_dst, remote);
        request.id.idiag_sport = htons(local.port);
        request.id.idiag_dport = htons(remote.port);
        return Ask(request, 0);
    }
    // The listening sockets of the family of `like`.
    std::optional<std::vector<TableRow>> Listeners(const Endpoint& like) {
        return Ask(Request(like, 1u << kListen), NLM_F_DUMP);
    }

private:
    static inet_diag_req_v2 Request(const Endpoint& like, uint32_t states) {
        inet_diag_req_v2 request{};
        request.sdiag_family = like.address.size() == 4 ? AF_INET : AF_INET6;
        request.sdiag_protocol = IPPROTO_TCP;
        request.idiag_states = states;
        request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
        request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
        return request;
    }
    static void Place(__be32* words, const Endpoint& e) { memcpy(words, e.address.data(), e.address.size()); }
    static Endpoint FromWords(const __be32* words, unsigned family, __be16 port) {
        Endpoint e;
        const auto* bytes = reinterpret_cast<const uint8_t*>(words);
        e.address.assign(bytes, bytes + (family == AF_INET ? 4 : 16));
        e.port = ntohs(port);
        return Plain(e);
    }

    std::optional<std::vector<TableRow>> Ask(const inet_diag_req_v2& request, uint16_t flags) {
        if (fd < 0)
            return std::nullopt;
        struct {
            nlmsghdr header;
            inet_diag_req_v2 body;
        } message{};
        message.header.nlmsg_len = sizeof message;
        message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        message.header.nlmsg_flags = uint16_t(NLM_F_REQUEST | flags);
        message.header.nlmsg_seq = ++sequence;
        message.body = request;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                   sizeof kernel) != ssize_t(sizeof message))
            return std::nullopt;
        std::vector<TableRow> rows;
        alignas(nlmsghdr) char buffer[16384];
        for (;;) {
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                return std::nullopt;
            size_t left = size_t(got);
            for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left);
                 h = NLMSG_NEXT(h, left)) {
                if (h->nlmsg_seq != sequence)
                    continue;
                if (h->nlmsg_type == NLMSG_DONE)
                    return rows;
                if (h->nlmsg_type == NLMSG_ERROR) {
                    const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
                    // No such socket is an answer; anything else is not.
                    if (error->error == -ENOENT)
                        return rows;
                    return std::nullopt;
                }
                if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
                    h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                    continue;
                const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
                rows.push_back({FromWords(m->id.idiag_src, m->idiag_family, m->id.idiag_sport),
                                FromWords(m->id.idiag_dst, m->idiag_family, m->id.idiag_dport),
                                m->idiag_state, uid_t(m->idiag_uid), m->idiag_inode});
                // An exact request is answered by one message, without DONE.
                if (!(flags & NLM_F_DUMP))
                    return rows;
            }
        }
    }

    int fd;
    uint32_t sequence = 0;
};

// The far end's socket by the kernel's diagnostics. Our own end of the
// connection is there for certain: a kernel that does not find it does not
// answer such requests (without its TCP diagnostics, "no such socket" is
// all it says), and then the table is read instead.
std::optional<std::vector<TableRow>> ExactRows(KSocketDiag& diag, const Endpoint& theirs,
                                               const Endpoint& ours) {
    const auto own = diag.Exact(ours, theirs);
    if (!own || own->empty())
        return std::nullopt;
    return diag.Exact(theirs, ours);
}

// The owner of the socket whose own end is `theirs` and whose far end is
// `ours`: the other side of our connection. None when no process holds it.
std::optional<uid_t> TableOwner(const Endpoint& theirs, const Endpoint& ours) {
    std::vector<TableRow> rows;
    bool found = false, awaitsAccept = false;
    KSocketDiag diag;
    // The table is read in pieces while it changes, and a row may slip
    // between two: one that is not there at all is looked for once more.
    for (int pass = 0; pass < 2 && !found; ++pass) {
        auto exact = ExactRows(diag, theirs, ours);
        rows = exact ? std::move(*exact) : TableRows();
        for (const TableRow& row : rows) {
            if (!Same(row.local, theirs) || !Same(row.remote, ours))
                continue;
            if (HeldByProcess(row))
                return row.uid;
            found = true;
            awaitsAccept = awaitsAccept || AwaitsAccept(row);
        }
        // An IPv4 peer's listener may be a dual-stack one: both families.
        if (exact && awaitsAccept)
            for (const Endpoint& family : {Endpoint{std::vector<uint8_t>(4), 0},
                                           Endpoint{std::vector<uint8_t>(16), 0}})
                if (auto listeners = diag.Listeners(family))
                    rows.insert(rows.end(), listeners->begin(), listeners->end());
    }
    if (!awaitsAccept)
        return std::nullopt;
    // The listener of that very address first, else the one of every address.
    for (const bool exact : {true, false})
        for (const TableRow& row : rows)
            if (row.state == kListen && row.inode != 0 && row.local.port == theirs.port &&
                (exact ? row.local.address == theirs.address : IsAnyAddress(row.local)))
                return row.uid;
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
    if (peer)
        peer = Plain(*peer);
    if (self)
        self = Plain(*self);
    return peer && self;
}

bool IsOwnAddress(const Endpoint& e) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool own = false;
    for (const ifaddrs* at = list; at && !own; at = at->ifa_next) {
        if (!at->ifa_addr)
            continue;
        sockaddr_storage a{};
        if (at->ifa_addr->sa_family == AF_INET)
            memcpy(&a, at->ifa_addr, sizeof(sockaddr_in));
        else if (at->ifa_addr->sa_family == AF_INET6)
            memcpy(&a, at->ifa_addr, sizeof(sockaddr_in6));
        else
            continue;
        const auto mine = EndpointOf(a);
        own = mine && Plain(*mine).address == e.address;
    }
    freeifaddrs(list);
    return own;
}

bool IsLocal(const Endpoint& e) {
    return IsLoopback(e) || IsOwnAddress(e);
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
    return TableOwner(*peer, *self);
}

bool KPeerCheck::IsLocalPeer(int descriptor) {
    std::optional<Endpoint> peer, self;
    return Endpoints(descriptor, peer, self) && IsLocal(*peer);
}

bool KPeerCheck::IsLoopbackAddress(const kstring& address) {
    in_addr v4{};
    in6_addr v6{};
    Endpoint e;
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&v4);
        e.address.assign(bytes, bytes + 4);
    } else if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&v6);
        e.address.assign(bytes, bytes + 16);
    } else {
        return false;
    }
    return IsLoopback(Plain(e));
}

bool KPeerCheck::IsMember(uid_t member, gid_t group) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(member, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    if (found->pw_gid == group)
        return true;
    int count = 32;
    std::vector<gid_t> groups;
    for (;;) {
        groups.resize(size_t(count));
        const int had = count;
        if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) >= 0)
            break;
        if (count <= had)  // no larger list to ask for
            return false;
    }
    groups.resize(size_t(count));
    for (gid_t g : groups)
        if (g == group)
            return true;
    return false;
}

std::optional<gid_t> KPeerCheck::GroupOfSetting(const kstring& setting, kstring& problem) {
    problem.clear();
    if (setting.empty()) {
        const char* folder = KHostSystem::GetWorkDirectory();
        struct stat about {};
        if (stat(folder, &about) != 0) {
            problem = fstring("the work directory cannot be read (%s)", strerror(errno));
            return std::nullopt;
        }
        return about.st_gid;
    }
    const std::string& text = setting;
    if (text.find_first_not_of("0123456789") == std::string::npos && text.size() <= 9)
        return gid_t(std::strtoul(text.c_str(), nullptr, 10));
    std::vector<char> buffer(16384);
    struct group entry{};
    struct group* found = nullptr;
    if (getgrnam_r(text.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        problem = "no group of this name";
        return std::nullopt;
    }
    return found->gr_gid;
}

KPeerCheck KPeerCheck::ForServer(const kstring& groupSetting) {
    kstring problem;
    return KPeerCheck(geteuid(), true, GroupOfSetting(groupSetting, problem));
}

kstring KPeerCheck::Refusal(int descriptor) const {
    std::optional<Endpoint> peer, self;
    if (!Endpoints(descriptor, peer, self))
        return "the peer's address is unknown";
    if (!IsLocal(*peer))
        return kstring();
    const auto owner = LocalPeerUser(descriptor);
    if (!owner)
        return "the local peer's owner is unknown";
    if (*owner == user || (trustAdministrator && *owner == kAdministrator) ||
        (group && IsMember(*owner, *group)))
        return kstring();
    return fstring("the local peer belongs to user %u", unsigned(*owner));
}

}  // namespace rozozi
