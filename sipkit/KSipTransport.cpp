/*
 * Moves SIP text between UDP and TCP sockets and the SIP entity, with one I/O thread for
 * everything that arrives. Requests enter through Receive on the caller's thread: SM messages open
 * and close the local sockets, the others send data or release a connection. The I/O thread polls
 * the sockets, reads them and posts each datagram, stream message, accept and close to the SIP
 * entity. Both sides share the access list and the connection map under one mutex, and an eventfd
 * pulls the I/O thread out of its poll whenever that set changes. The free functions at the end
 * look up local addresses through a global pointer to the running transport.
 */
#include "sipkit/KSipTransport.h"

#include "sipkit/KSipSecureLinks.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "sipkit/KSipCodes.h"
#include "sipkit/KSipEntities.h"
#include "sipkit/KSipIdleLinks.h"
#include "sipkit/KSipStreamInput.h"
#include "sipkit/KSipText.h"

namespace sipkit {
namespace {

struct KSockAddr {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// Any family other than 6 is treated as IPv4. The length differs by family because bind, connect
// and sendto take the size of the concrete address type, not of the storage.
KSockAddr ToSockAddr(const KSipAddr& addr) {
    KSockAddr out;
    if (addr.family == 6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&out.storage);
        in6->sin6_family = AF_INET6;
        std::memcpy(&in6->sin6_addr, addr.address, 16);
        in6->sin6_port = htons(addr.port);
        in6->sin6_scope_id = addr.scope;
        out.length = sizeof(sockaddr_in6);
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&out.storage);
        in4->sin_family = AF_INET;
        std::memcpy(&in4->sin_addr, addr.address, 4);
        in4->sin_port = htons(addr.port);
        out.length = sizeof(sockaddr_in);
    }
    return out;
}

KSipAddr FromSockAddr(const sockaddr_storage& storage) {
    KSipAddr out;
    if (storage.ss_family == AF_INET6) {
        auto* in6 = reinterpret_cast<const sockaddr_in6*>(&storage);
        out.family = 6;
        std::memcpy(out.address, &in6->sin6_addr, 16);
        out.port = ntohs(in6->sin6_port);
        out.scope = in6->sin6_scope_id;
    } else {
        auto* in4 = reinterpret_cast<const sockaddr_in*>(&storage);
        out.family = 4;
        std::memcpy(out.address, &in4->sin_addr, 4);
        out.port = ntohs(in4->sin_port);
    }
    return out;
}

// An entry flagged as both IPv4 and IPv6 yields its IPv4 address. With neither flag only the port
// is filled in, and the address keeps the defaults of KSipAddr.
KSipAddr EntryAddress(const KIpConfigEntry& e) {
    KSipAddr addr;
    addr.port = e.port;
    if (e.isIpv6 && !e.isIpv4) {
        addr.family = 6;
        std::memcpy(addr.address, e.ipv6, 16);
        addr.scope = e.ipv6Scope;
    } else if (e.isIpv4) {
        std::memcpy(addr.address, e.ipv4, 4);
    }
    return addr;
}

// One configured local address. The descriptor stays -1 for a TCP entry that doesn't listen: such
// an entry is kept in the list but has no socket, so lookups and the poll skip it.
struct KAccess {
    KIpConfigEntry entry;
    int fd = -1;
    // Starts as the address from the entry; once Open succeeds it is what the kernel reports, so
    // an entry with port 0 shows the port really assigned.
    KSipAddr bound;
};

// One TCP stream, opened by either side. Its key in the connection map is the ces under which the
// SIP entity knows it.
struct KConnection {
    int fd = -1;
    uint16_t accessId = 0;
    KSipAddr peer;
    // Collects stream bytes until a message is whole; MakeRoom also reads it to see whether a
    // message is half received.
    KSipStreamInput input;
    bool accepted = false;  // a peer opened it
    uint64_t lastUse = 0;   // the transport's count of reads when it last carried data
};

class KIpTransport;
// Guards only the instance pointer. The lookups take this mutex first and the transport's own lock
// second, so code that holds the transport's lock must not take this one, or the two orders could
// deadlock.
std::mutex instanceLock;
KIpTransport* instance = nullptr;

class KIpTransport : public KSipEntity {
public:
    KIpTransport() {
        // The eventfd has to exist before the thread starts, since Run puts it first in its poll
        // set.
        wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        io = std::thread([this] { Run(); });
        std::lock_guard<std::mutex> guard(instanceLock);
        instance = this;
    }
    ~KIpTransport() override { Stop(); }

    // The order matters: the pointer is cleared so that no new lookup gets in, the I/O thread is
    // joined, and only then are the sockets and the eventfd closed, when nothing polls them any
    // more. A second call, such as the destructor's after an explicit stop, finds no thread, empty
    // lists and wakeFd at -1, and does nothing.
    void Stop() override {
        {
            std::lock_guard<std::mutex> guard(instanceLock);
            if (instance == this)
                instance = nullptr;
        }
        if (io.joinable()) {
            // Set before the wake-up, so that the thread sees the flag when it leaves its poll.
            stopping = true;
            Wake();
            io.join();
        }
        std::lock_guard<std::mutex> guard(lock);
        CloseAll();
        if (wakeFd >= 0)
            close(wakeFd);
        wakeFd = -1;
    }

    // The sender is checked before the code, so configuration codes count only when they come from
    // SM, and nothing SM sends can reach the data paths.
    void Receive(KMsgPtr msg) override {
        if (msg->from == kEntitySm)
            FromSm(std::move(msg));
        else if (msg->code == IP_UDP_DATA_RQ)
            SendUdp(msg.get());
        else if (msg->code == IP_TCP_DATA_RQ)
            SendTcp(msg.get());
        else if (msg->code == IP_RAW_DATA_RQ)
            SendRaw(msg.get());
        else if (msg->code == IP_TCP_RELEASE_RQ)
            Release(msg->ces);
        else
            Log(klNotice, "IP: unhandled code from entity %d (%d)", msg->from, msg->code);
    }

    // Finds the first open access of a user agent for 'U' or 'T'. TCP matches only a listening
    // entry, because the address is meant for peers to reach. On false, out is left untouched.
    bool Find(uint16_t ua, char transport, KLocalAccess& out) {
        std::lock_guard<std::mutex> guard(lock);
        for (const KAccess& a : accesses) {
            if (UserAgentOfAccess(a.entry.accessId) != ua || a.fd < 0)
                continue;
            const bool udp = a.entry.protocol == kProtocolUdp;
            if ((transport == 'U' && udp) || (transport == 'T' && !udp && a.entry.listening)) {
                out.addr = a.bound;
                out.accessId = a.entry.accessId;
                return true;
            }
        }
        return false;
    }

    bool FindById(uint16_t accessId, KLocalAccess& out) {
        std::lock_guard<std::mutex> guard(lock);
        for (const KAccess& a : accesses)
            if (a.entry.accessId == accessId && a.fd >= 0) {
                out.addr = a.bound;
                out.accessId = accessId;
                return true;
            }
        return false;
    }

private:
    void FromSm(KMsgPtr msg) {
        switch (msg->code) {
        case SM_SET_CONFIG_RQ: {
            // The block is copied out first because the message itself is moved into the
            // confirmation further down.
            const std::vector<uint8_t> block = ConfigBlock(msg.get());
            std::vector<KIpConfigEntry> entries;
            bool ok = DecodeIpConfig(block.data(), block.size(), entries);
            if (!ok)
                Log(klNotice, "IP: invalid configuration block (%zu bytes)", block.size());
            else
                ok = Configure(entries);
            SendConfirm(std::move(msg), SM_SET_CONFIG_CO, ok ? kResultDone : kResultFailed);
            return;
        }
        case SM_RESET_CONFIG_RQ: {
            const std::vector<uint8_t> block = ConfigBlock(msg.get());
            // The access id is little-endian in bytes 6 and 7: 0x02 and 0x01 give 0x0102, which is
            // 258. A shorter block closes nothing but is still confirmed as done.
            if (block.size() >= 8)
                Reset(uint16_t(block[6] | block[7] << 8));
            SendConfirm(std::move(msg), SM_RESET_CONFIG_CO, kResultDone);
            return;
        }
        case SM_INIT_RQ:
            SendConfirm(std::move(msg), SM_INIT_CO, 0);
            return;
        case SM_STOP_RQ:
            SendConfirm(std::move(msg), SM_STOP_CO, 0);
            return;
        default:
            Log(klNotice, "IP: unhandled code from SM (%d)", msg->code);
        }
    }

    // Replaces the whole access list, all or nothing: the old accesses are closed first, and if
    // one new entry can't be opened, those already opened are closed too and the list ends empty.
    // The old set is not brought back. TCP connections are left alone, since they live in their
    // own map.
    bool Configure(const std::vector<KIpConfigEntry>& entries) {
        std::unique_lock<std::mutex> guard(lock);
        CloseAccesses(guard, [](const KAccess&) { return true; });
        for (const KIpConfigEntry& e : entries) {
            KAccess access{e, -1, EntryAddress(e)};
            // A TCP entry that doesn't listen is recorded without a socket; outgoing connections
            // create their own in Connect.
            const bool opens = e.protocol == kProtocolUdp || e.listening;
            if (opens && !Open(access)) {
                for (KAccess& a : accesses)
                    CloseFd(a.fd);
                accesses.clear();
                return false;
            }
            accesses.push_back(access);
        }
        // The I/O thread may be polling a set built before these sockets existed; without the
        // wake-up they would go unread until its one-second timeout.
        Wake();
        return true;
    }

    // Creates, binds and, for TCP, listens. Each step runs only if the ones before it succeeded,
    // so errno in the log belongs to the step that failed. On failure the descriptor is closed and
    // access.fd stays -1.
    bool Open(KAccess& access) {
        const KIpConfigEntry& e = access.entry;
        const bool udp = e.protocol == kProtocolUdp;
        const int family = access.bound.family == 6 ? AF_INET6 : AF_INET;
        int fd = socket(family, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const KSockAddr where = ToSockAddr(access.bound);
        const int one = 1;
        bool ok = fd >= 0;
        // Lets a listener bind its port again while old connections on it are still in TIME_WAIT.
        // UDP has no such state, and there the option would let two sockets share one port.
        if (ok && !udp)
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (ok && e.hasInterface)
            ok = setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, e.interface, socklen_t(strlen(e.interface))) == 0;
        ok = ok && bind(fd, reinterpret_cast<const sockaddr*>(&where.storage), where.length) == 0;
        ok = ok && (udp || listen(fd, 128) == 0);
        if (!ok) {
            Log(klNotice, "IP: failed to open access %d on %s:%d (%s)", e.accessId,
                access.bound.Text().c_str(), e.port, strerror(errno));
            if (fd >= 0)
                close(fd);
            return false;
        }
        // Asks the kernel for the address really bound, which differs from the configured one when
        // the port was 0.
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
        access.bound = FromSockAddr(bound);
        access.fd = fd;
        Log(klTrace, "IP: access %d listening on %s:%d (%s)", e.accessId,
            access.bound.Text().c_str(), access.bound.port, udp ? "UDP" : "TCP");
        return true;
    }

    void Reset(uint16_t accessId) {
        std::unique_lock<std::mutex> guard(lock);
        CloseAccesses(guard, [accessId](const KAccess& a) { return a.entry.accessId == accessId; });
    }

    // Closes the accesses that `which` selects and waits until the I/O
    // thread has left the poll that still held them: until then the kernel
    // keeps their sockets, and the same port cannot be bound again.
    template <typename Which>
    void CloseAccesses(std::unique_lock<std::mutex>& guard, Which which) {
        bool closed = false;
        for (auto it = accesses.begin(); it != accesses.end();)
            if (which(*it)) {
                closed = closed || it->fd >= 0;
                CloseFd(it->fd);
                it = accesses.erase(it);
            } else {
                ++it;
            }
        // There is nothing to wait for if no open socket was closed or the I/O thread is gone or
        // leaving.
        if (!closed || !io.joinable() || stopping)
            return;
        // Read under the same lock that removed the accesses, so any later pass builds its poll
        // set without them. If passes is 41 here, the thread may still be in poll 41; the wake-up
        // brings it round to 42, and the wait ends. The wait releases the lock, which the thread
        // needs to get there. It must not run on the I/O thread itself, which would be waiting for
        // its own next pass.
        const uint64_t seen = passes;
        Wake();
        if (!passed.wait_for(guard, std::chrono::seconds(5),
                             [&] { return passes != seen || stopping; }))
            Log(klNotice, "IP: the I/O thread did not let go of the closed accesses");
    }

    // The payload is the destination's address record followed by the datagram; one with nothing
    // after the record is ignored.
    void SendUdp(const message* msg) {
        const std::vector<uint8_t> payload = ReadPayload(msg);
        if (payload.size() <= kAddressRecordSize)
            return;
        const KSipAddr to = ReadAddressRecord(payload.data());
        const KSockAddr where = ToSockAddr(to);
        std::lock_guard<std::mutex> guard(lock);
        // The first open UDP access of the right family is the fallback, and a later one replaces
        // it only if its id equals the message's nai. With accesses 3 and 5 of the same family,
        // nai 5 picks 5 and nai 9 picks 3.
        const KAccess* use = nullptr;
        for (const KAccess& a : accesses)
            if (a.fd >= 0 && a.entry.protocol == kProtocolUdp && a.bound.family == to.family &&
                (!use || a.entry.accessId == msg->nai))
                use = &a;
        if (!use) {
            Log(klNotice, "IP: no UDP access for a datagram to %s:%d", to.Text().c_str(), to.port);
            return;
        }
        if (sendto(use->fd, payload.data() + kAddressRecordSize, payload.size() - kAddressRecordSize,
                   0, reinterpret_cast<const sockaddr*>(&where.storage), where.length) < 0)
            Log(klNotice, "IP: UDP send to %s:%d failed (%s)", to.Text().c_str(), to.port,
                strerror(errno));
    }

    // A datagram of the application from the UDP access of a local address:
    // the same socket as the SIP traffic, so that the peer's answer reaches
    // the SIP entity's receive path (and its capture hook).
    void SendRaw(const message* msg) {
        // Two address records come first, the local address and then the destination, and the data
        // follows them.
        const std::vector<uint8_t> payload = ReadPayload(msg);
        if (payload.size() <= 2 * kAddressRecordSize)
            return;
        const KSipAddr local = ReadAddressRecord(payload.data());
        const KSipAddr to = ReadAddressRecord(payload.data() + kAddressRecordSize);
        static const uint8_t kAny[16] = {};
        std::lock_guard<std::mutex> guard(lock);
        const KAccess* use = nullptr;
        for (const KAccess& a : accesses) {
            if (a.fd < 0 || a.entry.protocol != kProtocolUdp || a.bound.family != local.family ||
                a.bound.port != local.port || to.family != local.family)
                continue;
            // Only the bytes the family uses are compared, 4 for IPv4 and 16 for IPv6. An exact
            // match ends the search, while a wildcard match is only remembered: with a wildcard
            // access on port 5060 listed before one on the exact address, the second still wins.
            const size_t size = local.family == 6 ? 16 : 4;
            if (std::memcmp(a.bound.address, local.address, size) == 0) {
                use = &a;
                break;
            }
            if (!use && std::memcmp(a.bound.address, kAny, size) == 0)
                use = &a;  // a wildcard access takes it unless the address's own does
        }
        if (!use) {
            Log(klNotice, "IP: no UDP access on %s:%d for a datagram to %s:%d",
                local.Text().c_str(), local.port, to.Text().c_str(), to.port);
            return;
        }
        const KSockAddr where = ToSockAddr(to);
        if (sendto(use->fd, payload.data() + 2 * kAddressRecordSize,
                   payload.size() - 2 * kAddressRecordSize, 0,
                   reinterpret_cast<const sockaddr*>(&where.storage), where.length) < 0)
            Log(klNotice, "IP: datagram to %s:%d failed (%s)", to.Text().c_str(), to.port,
                strerror(errno));
    }

    // With kNoConnection in ces the payload starts with the peer's address record, and a
    // connection is found or made for it; with any other ces the whole payload is text.
    void SendTcp(const message* msg) {
        const std::vector<uint8_t> payload = ReadPayload(msg);
        std::lock_guard<std::mutex> guard(lock);
        size_t skip = 0;
        uint16_t ces = msg->ces;
        if (ces == kNoConnection) {
            if (payload.size() <= kAddressRecordSize)
                return;
            skip = kAddressRecordSize;
            ces = Connect(ReadAddressRecord(payload.data()), msg->nai);
            if (ces == kNoConnection) {
                // The SIP entity fails what waited for this peer.
                std::vector<uint8_t> record(payload.begin(), payload.begin() + long(kAddressRecordSize));
                Deliver(IP_TCP_CLOSED_IN, msg->nai, kNoConnection, record.data(), record.size());
                return;
            }
        }
        const uint8_t* text = payload.data() + skip;
        const size_t size = payload.size() - skip;
        // The SIP entity may write to a connection whose close is still on
        // its way to it: the text comes back, so that what waited for it
        // ends at once instead of waiting out its transaction.
        auto found = conns.find(ces);
        if (found == conns.end()) {
            Log(klNotice, "IP: TCP data for an unknown connection (ces=%d)", ces);
            Deliver(IP_TCP_UNSENT_IN, msg->nai, ces, text, size);
            return;
        }
        // On failure the text goes back whole, even if part of it was already written.
        if (!WriteAll(found->second.fd, text, size)) {
            Log(klNotice, "IP: TCP send failed (ces=%d): %s", ces, strerror(errno));
            // Copied before Drop, which erases the entry that found points to. The SIP entity is
            // sent the close first and the unsent text after it.
            const uint16_t accessId = found->second.accessId;
            Drop(ces);
            Deliver(IP_TCP_UNSENT_IN, accessId, ces, text, size);
        }
    }

    // The SIP entity closes a connection (its 'x' follows). The I/O thread
    // leaves its poll, which kept the socket (and the peer without its FIN).
    void Release(uint16_t ces) {
        std::lock_guard<std::mutex> guard(lock);
        Drop(ces);
        Wake();
    }

    // Returns the ces of a connection to the peer, reusing one that exists whichever side opened
    // it, or kNoConnection on failure. The caller holds the lock, also during the wait for the
    // handshake.
    uint16_t Connect(const KSipAddr& peer, uint16_t accessId) {
        for (const auto& [ces, c] : conns)
            if (c.peer == peer)
                return ces;
        const KSockAddr where = ToSockAddr(peer);
        int fd = socket(peer.family == 6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return kNoConnection;
        if (connect(fd, reinterpret_cast<const sockaddr*>(&where.storage), where.length) != 0 &&
            errno != EINPROGRESS) {
            Log(klNotice, "IP: TCP connect to %s:%d failed (%s)", peer.Text().c_str(), peer.port,
                strerror(errno));
            close(fd);
            return kNoConnection;
        }
        // The socket is non-blocking, so connect usually returns EINPROGRESS, and the outcome has
        // to be waited for, here at most 3 seconds. A refused connection also makes the socket
        // ready, which is why SO_ERROR is read before the connection counts as open.
        pollfd ready{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        if (poll(&ready, 1, 3000) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 ||
            error != 0) {
            Log(klNotice, "IP: TCP connect to %s:%d failed", peer.Text().c_str(), peer.port);
            close(fd);
            return kNoConnection;
        }
        return AddConnection(fd, accessId, peer);
    }

    // Takes the lowest free number, so numbers are reused: with 0, 1 and 2 in use, closing 1 gives
    // the next connection 1 again. The caller holds the lock. The wake-up brings the new socket
    // into the poll set.
    uint16_t AddConnection(int fd, uint16_t accessId, const KSipAddr& peer) {
        uint16_t ces = 0;
        while (conns.count(ces))
            ++ces;
        conns[ces] = KConnection{fd, accessId, peer, {}};
        Wake();
        return ces;
    }

    // Sends everything or returns false. When the socket buffer is full it waits up to one second
    // for room each time, then gives up. MSG_NOSIGNAL turns a write to a closed peer into an error
    // instead of a SIGPIPE that would end the process.
    static bool WriteAll(int fd, const uint8_t* data, size_t size) {
        while (size) {
            const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
            if (n > 0) {
                data += n, size -= size_t(n);
                continue;
            }
            if (n < 0 && errno == EAGAIN) {
                pollfd ready{fd, POLLOUT, 0};
                if (poll(&ready, 1, 1000) == 1)
                    continue;
            }
            return false;
        }
        return true;
    }

    // Closes a connection and reports it to the SIP entity, also when that entity asked for the
    // release. An unknown ces is ignored, so a connection is reported closed once. References into
    // the map entry are dead afterwards.
    void Drop(uint16_t ces) {
        auto found = conns.find(ces);
        if (found == conns.end())
            return;
        CloseFd(found->second.fd);
        const uint16_t accessId = found->second.accessId;
        conns.erase(found);
        o_send_message(NewMessage(kEntityIp, kEntitySip, IP_TCP_CLOSED_IN, accessId, ces));
    }

    void Run() {
        if (auto init = Hooks().threadInit)
            init();
        while (!stopping) {
            // The set is rebuilt on each pass from the current lists, with the eventfd always at
            // index 0. The lock is released before the poll, so that senders aren't held up while
            // the thread sleeps.
            std::vector<pollfd> fds{{wakeFd, POLLIN, 0}};
            {
                std::lock_guard<std::mutex> guard(lock);
                // Out of the last poll: the sockets closed since are let go.
                ++passes;
                passed.notify_all();
                for (const KAccess& a : accesses)
                    if (a.fd >= 0)
                        fds.push_back({a.fd, POLLIN, 0});
                for (const auto& [ces, c] : conns)
                    fds.push_back({c.fd, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), 1000) <= 0)
                continue;
            // One read resets the eventfd's counter, however many wake-ups were added to it. Left
            // undrained, it would make every following poll return at once.
            uint64_t drained;
            if (fds[0].revents)
                (void)!read(wakeFd, &drained, sizeof drained);
            std::lock_guard<std::mutex> guard(lock);
            for (size_t i = 1; i < fds.size(); ++i)
                if (fds[i].revents)
                    Ready(fds[i].fd);
        }
    }

    // Caller holds the lock; the descriptor may have gone since the poll.
    void Ready(int fd) {
        for (const KAccess& a : accesses) {
            if (a.fd != fd)
                continue;
            // At most 64 datagrams per pass, so a busy access can't starve the other sockets. The
            // poll reports whatever is left again: 200 waiting datagrams take passes of 64, 64, 64
            // and 8.
            if (a.entry.protocol == kProtocolUdp)
                for (int n = 0; n < 64 && ReadDatagram(a); ++n) {
                }
            else
                Accept(a);
            return;
        }
        // ReadStream may erase the entry this loop stands on, so the loop has to be left right
        // after the call.
        for (auto& [ces, c] : conns)
            if (c.fd == fd) {
                ReadStream(ces, c);
                return;
            }
    }

    // One datagram, if one is waiting; false when none was.
    bool ReadDatagram(const KAccess& access) {
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        uint8_t* data = received.data();
        // The data lands behind a gap for the source address record, so that both go out as one
        // payload without another copy. MSG_TRUNC makes the call return the datagram's real length
        // even if the buffer was shorter, which is how an oversized one is noticed.
        const ssize_t n = recvfrom(access.fd, data + kAddressRecordSize, kMaxSipMessage + 1,
                                   MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0)
            return false;
        const KSipAddr source = FromSockAddr(from);
        if (size_t(n) > kMaxSipMessage) {
            Log(klNotice, "IP: datagram of %zd bytes from %s:%d dropped (above %zu)", n,
                source.Text().c_str(), source.port, kMaxSipMessage);
            // The oversized datagram has been taken off the socket, so the caller may go on with
            // the next one.
            return true;
        }
        WriteAddressRecord(source, data);
        Deliver(IP_UDP_DATA_IN, access.entry.accessId, kNoConnection, data, kAddressRecordSize + size_t(n));
        return true;
    }

    void Accept(const KAccess& access) {
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        const int fd = accept4(access.fd, reinterpret_cast<sockaddr*>(&from), &length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // The entry's connection count caps what its listener takes (0: no cap).
        const uint16_t cap = access.entry.maxConnections;
        const uint16_t accessId = access.entry.accessId;
        // Outgoing connections with the same access id count towards the cap as well, though
        // MakeRoom closes only accepted ones. With a cap of 2 and two connections present, the new
        // one gets in only if one of them can be closed.
        if (cap && size_t(std::count_if(conns.begin(), conns.end(), [accessId](const auto& c) {
                       return c.second.accessId == accessId;
                   })) >= cap &&
            !MakeRoom(accessId)) {
            const KSipAddr peer = FromSockAddr(from);
            Log(klNotice, "IP: connection from %s:%d refused on access %d (%d connections)",
                peer.Text().c_str(), peer.port, accessId, cap);
            close(fd);
            return;
        }
        const KSipAddr peer = FromSockAddr(from);
        const uint16_t ces = AddConnection(fd, accessId, peer);
        // AddConnection leaves these at their defaults, which mark an outgoing connection.
        // Counting the accept as a use keeps a newcomer that hasn't sent anything from being the
        // first one closed.
        conns[ces].accepted = true;
        conns[ces].lastUse = ++uses;
        // Before any of its data: the SIP entity keeps its lifetime.
        uint8_t record[kAddressRecordSize];
        WriteAddressRecord(peer, record);
        Deliver(IP_TCP_ACCEPTED_IN, accessId, ces, record, sizeof record);
    }

    // A full listener lets go of the connection that peers opened, that
    // carries no call and no message under way, and that carried data least
    // recently: one peer's idle connections never lock others out. False
    // when every connection is in use.
    bool MakeRoom(uint16_t accessId) {
        auto oldest = conns.end();
        for (auto it = conns.begin(); it != conns.end(); ++it) {
            // Input that isn't empty means part of a message has arrived and the rest is still
            // due. Among the candidates the smallest lastUse goes: of 7 and 12, the connection
            // with 7 is closed.
            const KConnection& c = it->second;
            if (c.accessId == accessId && c.accepted && c.input.Empty() &&
                !ConnectionHeld('T', it->first, c.peer) &&
                (oldest == conns.end() || c.lastUse < oldest->second.lastUse))
                oldest = it;
        }
        if (oldest == conns.end())
            return false;
        Log(klNotice, "IP: TCP connection %d from %s:%d closed to make room on access %d", oldest->first,
            oldest->second.peer.Text().c_str(), oldest->second.peer.port, accessId);
        Drop(oldest->first);
        return true;
    }

    // One read per pass; the poll reports the socket again if more is waiting. Zero bytes means
    // the peer has closed, while EAGAIN and EINTR only mean there is nothing to read now.
    void ReadStream(uint16_t ces, KConnection& c) {
        uint8_t chunk[16384];
        const ssize_t n = recv(c.fd, chunk, sizeof chunk, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            Drop(ces);
            return;
        }
        if (n < 0)
            return;
        c.lastUse = ++uses;
        // A single read can complete several messages or none; the callback runs for what the
        // input hands out, and a rest stays in it for the next read. Once it reports failure the
        // stream can't be split into messages any more, so the connection is closed.
        const bool whole = c.input.Take(chunk, size_t(n), kMaxSipMessage, [&](const uint8_t* data, size_t size) {
            Deliver(IP_TCP_DATA_IN, c.accessId, ces, data, size);
        });
        if (!whole) {
            Log(klNotice, "IP: TCP connection %d closed: message above %zu bytes or invalid length",
                ces, kMaxSipMessage);
            Drop(ces);
        }
    }

    // Posts one message with a payload to the SIP entity. The message belongs to this function
    // until it is sent, so it is freed here if the payload can't be attached.
    static void Deliver(uint8_t code, uint16_t accessId, uint16_t ces, const uint8_t* data, size_t size) {
        message* msg = NewMessage(kEntityIp, kEntitySip, code, accessId, ces);
        if (!msg || !SetPayload(msg, data, size)) {
            free_msg(msg);
            return;
        }
        o_send_message(msg);
    }

    // Makes the I/O thread's poll return. It is needed after each change to the sockets, because a
    // poll keeps watching the set it was started with.
    void Wake() {
        const uint64_t one = 1;
        if (wakeFd >= 0)
            (void)!write(wakeFd, &one, sizeof one);
    }
    // Takes the descriptor by reference and sets it to -1, so that closing it twice can't hit a
    // descriptor number reused elsewhere.
    static void CloseFd(int& fd) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    void CloseAll() {
        for (KAccess& a : accesses)
            CloseFd(a.fd);
        accesses.clear();
        for (auto& [ces, c] : conns)
            CloseFd(c.fd);
        conns.clear();
    }

    // Guards the accesses, the connections and the counters.
    std::mutex lock;
    // The I/O thread's passes (under the lock), counted as it starts each poll.
    uint64_t passes = 0;
    std::condition_variable passed;
    // Used only by the I/O thread: room for the address record, the largest message and one byte
    // more.
    std::vector<uint8_t> received = std::vector<uint8_t>(kAddressRecordSize + kMaxSipMessage + 1);
    std::vector<KAccess> accesses;
    std::map<uint16_t, KConnection> conns;
    uint64_t uses = 0;  // reads and accepts so far, for the connections' last use
    int wakeFd = -1;
    std::atomic<bool> stopping{false};
    std::thread io;
};

}  // namespace

bool FindLocalAccess(uint16_t ua, char transport, KLocalAccess& out) {
    if (IsSecureLinkTransport(transport)) {
        out.accessId = ua;  // the TLS and WebSocket entities know the user agent by its nai
        return FindSecureAccess(transport, ua, out.addr);
    }
    // Held during the whole lookup: Stop needs this mutex to clear the pointer, so the transport
    // can't go away in the middle of Find.
    std::lock_guard<std::mutex> guard(instanceLock);
    return instance && instance->Find(ua, transport, out);
}

bool FindAccessById(uint16_t accessId, KLocalAccess& out) {
    std::lock_guard<std::mutex> guard(instanceLock);
    return instance && instance->FindById(accessId, out);
}

// The I/O thread starts with the object, but it has no sockets to read until SM sends a
// configuration or a connection is opened.
std::unique_ptr<KSipEntity> CreateIpTransport() { return std::make_unique<KIpTransport>(); }

}  // namespace sipkit
