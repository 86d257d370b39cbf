/*
 * Collects the IPv4 addresses of the host's broadcast interfaces, and runs a thread that calls a
 * restarter when the kernel reports an IPv4 address change. A start claims AddressPollingStarted,
 * raises generation and launches the thread, which receives netlink datagrams and hands each one
 * on to be walked message by message. The callers and the thread share the flag and the number;
 * the thread checks both before each wait and again before each restart.
 */
#include "Tools/BOSY/KNETInterface.h"

#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <exception>
#include <vector>

#include "ROzozi/KHostSystem.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/KRunningLog.h"
#include "Tools/BOSY/BOSYService.h"
#include "Tools/BOSY/KScoped.h"
#include "Tools/BOSY/KUDPSock.h"

std::atomic<bool> KNETInterface::AddressPollingStarted{false};
std::atomic<unsigned> KNETInterface::generation{0};

namespace {

constexpr int kBufferSize = 32768;
constexpr int kReceiveSize = 16384;
// RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR.
constexpr unsigned kAddressGroups = 0x110;
constexpr unsigned kHeaderSize = 16;
// How often a blocked watcher looks whether it is still wanted.
constexpr int kStopCheckMs = 250;

rozozi::kstring Dotted(const sockaddr* address) {
    if (!address || address->sa_family != AF_INET)
        return "";
    return AddressText(reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
}

bool Served(const ifaddrs& entry) {
    if (!entry.ifa_addr || entry.ifa_addr->sa_family != AF_INET)
        return false;
    return (entry.ifa_flags & IFF_BROADCAST) && !(entry.ifa_flags & IFF_LOOPBACK) &&
           !(entry.ifa_flags & IFF_POINTOPOINT);
}

// An empty list means no restriction, but a list holding only empty strings matches no address.
bool Listed(const std::list<rozozi::kstring>& wanted, const rozozi::kstring& address) {
    if (wanted.empty())
        return true;
    for (const rozozi::kstring& entry : wanted)
        if (!entry.empty() && entry == address)
            return true;
    return false;
}

}  // namespace

bool KNETInterface::FindInterfaces(const std::list<rozozi::kstring>& wanted,
                                   KNETInterfaceList& found) {
    found.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return true;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!Served(*entry))
            continue;
        rozozi::kstring address = Dotted(entry->ifa_addr);
        if (!Listed(wanted, address))
            continue;
        // ifa_broadaddr shares a union with the peer address of a point-to-point link. Served()
        // lets only broadcast interfaces through, so it is the broadcast address here.
        found.push_back({address, Dotted(entry->ifa_netmask), Dotted(entry->ifa_broadaddr)});
    }
    freeifaddrs(list);
    return false;
}

void KNETInterface::StartAddressPolling(KNetAddRestarter* restarter) {
    if (!restarter)
        return;
    bool expected = false;
    // Of two callers at the same moment only one turns false into true; the other returns without
    // starting a second thread.
    if (!AddressPollingStarted.compare_exchange_strong(expected, true))
        return;
    // Raised before the thread exists, because the thread reads it as its own number.
    ++generation;
    if (!KHostSystem::StartThread(reinterpret_cast<void*>(&ThreadStarter), restarter)) {
        BOSYService::Logger().Error("Error starting address polling thread...");
        KHostSystem::Delay(250);
        AddressPollingStarted = false;
    }
}

void KNETInterface::StopAddressPolling() {
    // Clearing the flag is the whole request: the watcher sees it at its next Wanted() check. Only
    // the call that clears it waits, for three times kStopCheckMs.
    if (AddressPollingStarted.exchange(false))
        KHostSystem::Delay(750);
}

void* KNETInterface::ThreadStarter(void* restarter) {
    _NotifyThreadInit(__FILE__, __func__, __LINE__);
    NAPollThread(static_cast<KNetAddRestarter*>(restarter));
    return nullptr;
}

// The flag alone would not do. If watcher 1 is still blocked while a stop and a new start go by,
// the flag is true again, but generation is 2, so watcher 1 ends.
bool KNETInterface::Wanted(unsigned mine) {
    return AddressPollingStarted && generation == mine;
}

int KNETInterface::NAPollThread(KNetAddRestarter* restarter) {
    if (!restarter)
        return -1;
    const unsigned mine = generation;
    KLogger& log = BOSYService::Logger();
    int result = 0;
    try {
        KFd netlink(socket(AF_NETLINK, SOCK_RAW, NETLINK_ROUTE));
        int size = kBufferSize;
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = kAddressGroups;
        if (netlink.fd < 0) {
            log.Error("Couldn't open AF_NETLINK socket");
            result = -1;
        } else if (setsockopt(netlink.fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0 ||
                   setsockopt(netlink.fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0) {
            log.Error("Couldn't set AF_NETLINK socket buffer size");
            result = -1;
        } else if (bind(netlink.fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            log.Error("Couldn't bind AF_NETLINK socket");
            result = -1;
        }
        if (result == 0)
            log.Trace("Watching the IPv4 address table");
        std::vector<unsigned char> buffer(kReceiveSize);
        while (result == 0 && Wanted(mine)) {
            // The receive waits in slices, so that a stop is seen even when
            // no routing message comes.
            pollfd entry{netlink.fd, POLLIN, 0};
            int ready = poll(&entry, 1, kStopCheckMs);
            if (ready == 0 || (ready < 0 && errno == EINTR))
                continue;
            sockaddr_nl sender{};
            socklen_t senderSize = sizeof sender;
            // A failed poll becomes got = -1, so that its errno is judged together with that of a
            // failed receive.
            ssize_t got = ready < 0 ? -1
                                    : recvfrom(netlink.fd, buffer.data(), buffer.size(), 0,
                                               reinterpret_cast<sockaddr*>(&sender), &senderSize);
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == ENOBUFS)
                    continue;
                log.Error("Error in AF_NETLINK polling");
                break;
            }
            if (got == 0)
                break;
            if (senderSize != sizeof(sockaddr_nl)) {
                log.Error("Error in AF_NETLINK polling sender address length");
                break;
            }
            HandleDatagram(buffer.data(), int(got), restarter, mine);
        }
    } catch (const std::exception& e) {
        log.Error("NAPollThread error: %s", e.what());
    } catch (...) {
        log.Error("NAPollThread unknown error");
    }
    // A later start may already have its own watcher; its flag stays.
    if (generation == mine)
        AddressPollingStarted = false;
    return result;
}

void KNETInterface::HandleDatagram(const unsigned char* data, int length,
                                   KNetAddRestarter* restarter, unsigned mine) {
    // Turns negative lengths away too, before the conversion to unsigned would make a huge count
    // of -1.
    if (length < int(kHeaderSize))
        return;
    unsigned remaining = unsigned(length);
    const unsigned char* at = data;
    while (remaining >= kHeaderSize) {
        const auto* header = reinterpret_cast<const nlmsghdr*>(at);
        // A length of 0 would keep the walk on the same message forever, and one beyond remaining
        // would lead past the datagram.
        if (header->nlmsg_len < kHeaderSize || header->nlmsg_len > remaining)
            return;
        bool address = header->nlmsg_type == RTM_NEWADDR || header->nlmsg_type == RTM_DELADDR;
        // The first byte after the header is the address family; the strict comparison makes sure
        // that it exists. IPv6 changes, which the socket also subscribes to, drop out here.
        if (address && header->nlmsg_len > kHeaderSize && at[kHeaderSize] == AF_INET) {
            // Checked for each message, since one datagram may hold several changes and a stop can
            // come between two restarts.
            if (!Wanted(mine))
                return;
            BOSYService::Logger().Notice("IP Address table changed..");
            restarter->Restart();
        }
        unsigned next = NLMSG_ALIGN(header->nlmsg_len);
        // Messages start on 4-byte boundaries, so a length of 21 moves on by 24. When that last
        // message has just 21 bytes left, 24 >= 21 ends the walk before the subtraction would wrap
        // below zero.
        if (next >= remaining)
            return;
        remaining -= next;
        at += next;
    }
}
