/*
 * Finds out whether a host answers, either to an ICMP echo or to an ARP question, and holds the
 * byte-level checks for both. Each probe turns its address text into binary, opens a socket,
 * sends, then polls and gives what it receives to a check that only reads the bytes, until an
 * answer, an error or the time limit decides the kpr result. The probes keep no state between
 * calls.
 */
#include "Tools/BOSY/KNetProbes.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "ROzozi/KHostSystem.h"
#include "Tools/BOSY/KScoped.h"

// length counts bytes, not words. The words are summed as they lie in memory, so the result is
// copied into the packet without a byte swap.
unsigned short in_cksum(const unsigned short* data, int length) {
    uint32_t sum = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    int left = length;
    for (; left > 1; left -= 2, bytes += 2) {
        unsigned short word;
        memcpy(&word, bytes, 2);
        sum += word;
    }
    if (left == 1) {
        // The last odd byte is the low byte of a word.
        unsigned short word = 0;
        *reinterpret_cast<unsigned char*>(&word) = *bytes;
        sum += word;
    }
    // Folds the carries back in. A sum of 0x1FFFF gives 1 + 0xFFFF = 0x10000; the next step adds
    // the new carry for 0x10001, whose low half 0x0001 is complemented to 0xFFFE.
    sum = (sum >> 16) + (sum & 0xFFFF);
    sum += sum >> 16;
    return static_cast<unsigned short>(~sum);
}

namespace rozozi {

namespace {

constexpr int kEchoSize = 192;
constexpr int kIpHeaderSize = 20;
constexpr unsigned kEchoWaitSliceMs = 100;
constexpr unsigned kArpLimitMs = 999;
constexpr int kArpWaitMs = 1000;
constexpr int kArpFrameSize = 28;

bool ParseAddress(const kstring& text, in_addr& address) {
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// The name of the interface that carries `local`; empty when none does.
bool InterfaceOf(const kstring& local, kstring& name) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text,
                  sizeof text);
        if (local == text) {
            // Cut to 15 characters, so that the name and its terminator fit into ifr_name.
            name = kstring(entry->ifa_name).substr(0, IFNAMSIZ - 1);
            break;
        }
    }
    freeifaddrs(list);
    // True even when no interface matched; the caller tells that by the empty name.
    return true;
}

}  // namespace

bool IsEchoReply(const unsigned char* datagram, size_t length, uint32_t cookie) {
    if (length < size_t(kIpHeaderSize))
        return false;
    // The header's own length: a reply may carry the options of its request
    // (RFC 1122 3.2.2.6).
    const size_t header = size_t(datagram[0] & 0x0F) * 4;
    // A first byte of 0x45 gives a header of 20: the type (0, echo reply) is at 20 and the cookie
    // at 28 to 31, so 32 bytes are needed. With 0x46 everything moves up by 4.
    return header >= size_t(kIpHeaderSize) && length >= header + 12 && datagram[header] == 0 &&
           memcmp(datagram + header + 8, &cookie, 4) == 0;
}

bool IsArpAnswer(const unsigned char* frame, size_t length, int packetType, uint32_t target,
                 const unsigned char* own) {
    const bool toUs = packetType == PACKET_HOST || packetType == PACKET_BROADCAST ||
                      packetType == PACKET_MULTICAST;
    // Only the target's own answer counts: its sender protocol address is
    // the address asked for.
    return toUs && length >= size_t(kArpFrameSize) && frame[0] == 0 && frame[1] == 1 &&
           frame[2] == 8 && frame[3] == 0 && frame[6] == 0 && frame[7] == 2 && frame[5] == 4 &&
           frame[4] == 6 && memcmp(frame + 14, &target, 4) == 0 && memcmp(frame + 18, own, 6) == 0;
}

int WaitForICMPEcho(kstring address, unsigned timeoutMs) {
    in_addr target{};
    if (!ParseAddress(address, target))
        return kprFailed;
    KFd raw(socket(AF_INET, SOCK_RAW, IPPROTO_ICMP));
    if (raw.fd < 0)
        return kprFailed;
    unsigned char request[kEchoSize] = {};
    request[0] = 8;  // echo request
    std::random_device random;
    const uint32_t cookie = random();
    memcpy(request + 8, &cookie, 4);
    // Computed after the cookie is in place and while the checksum field itself, bytes 2 and 3, is
    // still zero.
    const unsigned short sum =
        in_cksum(reinterpret_cast<const unsigned short*>(request), kEchoSize);
    memcpy(request + 2, &sum, 2);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = target;
    if (sendto(raw.fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) !=
        ssize_t(sizeof request))
        return kprFailed;
    const unsigned start = KHostSystem::GetTick();
    // The limit is looked at between slices, so on a silent network a timeout of 250 ends after
    // about 300 ms. A timeout of 0 sends the request and returns kprSilent without reading.
    while (KHostSystem::diffTime(start) < timeoutMs) {
        pollfd entry{raw.fd, POLLIN, 0};
        const int ready = poll(&entry, 1, kEchoWaitSliceMs);
        if (ready == 0)
            continue;
        if (ready < 0)
            return kprFailed;
        // A full reply has at least 20 + 192 bytes and is cut to 192 here. That is enough, since
        // the check reads no further than 60 + 12.
        unsigned char reply[kEchoSize];
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t got =
            recvfrom(raw.fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (got < 0)
            return kprFailed;
        if (from.sin_addr.s_addr == target.s_addr && IsEchoReply(reply, size_t(got), cookie))
            return kprAnswered;
    }
    return kprSilent;
}

kstring MACToString(const unsigned char* bytes, unsigned length, char separator) {
    kstring text;
    if (!bytes || length < 6)
        return text;
    for (unsigned i = 0; i < 6; ++i) {
        if (i != 0 && separator != '\0')
            text += separator;
        text.AppendFormat("%02X", bytes[i]);
    }
    return text;
}

int WaitForARPResponse(const kstring& target, const kstring& local, kstring& mac) {
    kstring name;
    if (!InterfaceOf(local, name))
        return kprNoInterfaces;
    in_addr targetAddress{}, localAddress{};
    if (!ParseAddress(target, targetAddress) || !ParseAddress(local, localAddress))
        return kprFailed;
    // With SOCK_DGRAM the kernel handles the Ethernet header, so both buffers begin with the ARP
    // packet itself, as the offsets in IsArpAnswer expect.
    KFd packet(socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_ARP)));
    if (packet.fd < 0)
        return kprFailed;
    ifreq request{};
    strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    if (name.empty() || ioctl(packet.fd, SIOCGIFINDEX, &request) != 0)
        return kprFailed;
    // Saved now, because the next ioctl writes the flags into the same union.
    const int index = request.ifr_ifindex;
    if (ioctl(packet.fd, SIOCGIFFLAGS, &request) != 0 || (request.ifr_flags & IFF_LOOPBACK) ||
        (request.ifr_flags & IFF_NOARP))
        return kprFailed;
    sockaddr_ll bound{};
    bound.sll_family = AF_PACKET;
    bound.sll_protocol = htons(ETH_P_ARP);
    bound.sll_ifindex = index;
    socklen_t boundSize = sizeof bound;
    // After the bind, getsockname fills in the interface's hardware address and its length.
    // Anything but 6 bytes is refused, as the ARP packet built below has room for just six.
    if (bind(packet.fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 ||
        getsockname(packet.fd, reinterpret_cast<sockaddr*>(&bound), &boundSize) != 0 ||
        bound.sll_halen != 6)
        return kprFailed;
    const unsigned char* own = bound.sll_addr;

    unsigned char question[kArpFrameSize] = {0, 1, 8, 0, 6, 4, 0, 1};
    memcpy(question + 8, own, 6);
    memcpy(question + 14, &localAddress, 4);
    memset(question + 18, 0xFF, 6);
    memcpy(question + 24, &targetAddress, 4);
    // A separate copy, because own points into bound: writing the broadcast address there would
    // destroy the hardware address that IsArpAnswer compares with.
    sockaddr_ll broadcast = bound;
    memset(broadcast.sll_addr, 0xFF, 6);

    const unsigned start = KHostSystem::GetTick();
    // On a silent network one question goes out, and its single wait of 1000 ms passes the limit
    // of 999. An unrelated frame that arrives earlier leads to a new question.
    while (KHostSystem::diffTime(start) <= kArpLimitMs) {
        if (sendto(packet.fd, question, sizeof question, 0, reinterpret_cast<sockaddr*>(&broadcast),
                   sizeof broadcast) != ssize_t(sizeof question))
            return kprFailed;
        pollfd entry{packet.fd, POLLIN, 0};
        const int ready = poll(&entry, 1, kArpWaitMs);
        if (ready == 0)
            continue;
        if (ready < 0)
            return kprFailed;
        unsigned char frame[2048];
        sockaddr_ll from{};
        socklen_t fromSize = sizeof from;
        const ssize_t got = recvfrom(packet.fd, frame, sizeof frame, 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (got <= 0)
            continue;
        if (IsArpAnswer(frame, size_t(got), from.sll_pkttype, targetAddress.s_addr, own)) {
            // Bytes 8 to 13 are the sender's hardware address. On every other outcome mac keeps
            // what the caller had in it.
            mac = MACToString(frame + 8, 6, ':');
            return kprAnswered;
        }
    }
    return kprSilent;
}

}  // namespace rozozi
