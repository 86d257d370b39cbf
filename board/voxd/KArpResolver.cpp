#include "board/voxd/KArpResolver.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "ROzozi/KHostSystem.h"
#include "ROzozi/KLogger.h"

namespace voxd {

namespace {

constexpr uint16_t kHardwareEthernet = 1;
constexpr uint16_t kProtocolIpv4 = 0x0800;
constexpr uint16_t kRequest = 1, kReply = 2;
constexpr size_t kArpFrame = 28;
constexpr size_t kReceiveCapacity = 2048;

std::atomic<KArpResolver*> installed{nullptr};

void Put16(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value >> 8);
    at[1] = uint8_t(value);
}

uint16_t Get16(const uint8_t* at) {
    return uint16_t(at[0] << 8 | at[1]);
}

// An interface's packet socket, bound to the ARP protocol.
class KPacketPort : public KArpPort {
public:
    explicit KPacketPort(int descriptor, int index) : socket(descriptor), index(index) {}
    ~KPacketPort() override { ::close(socket); }

    bool Send(const uint8_t* frame, size_t length) override {
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        to.sll_protocol = htons(ETH_P_ARP);
        to.sll_ifindex = index;
        to.sll_halen = uint8_t(address.size());
        memset(to.sll_addr, 0xFF, address.size());
        const ssize_t sent =
            ::sendto(socket, frame, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        return sent == ssize_t(length);
    }
    bool Wait(uint32_t ms) override {
        pollfd ready{socket, POLLIN, 0};
        return ::poll(&ready, 1, int(ms)) > 0 && (ready.revents & POLLIN);
    }
    long Receive(uint8_t* frame, size_t capacity, int& packetType) override {
        sockaddr_ll from{};
        socklen_t size = sizeof from;
        const ssize_t length = ::recvfrom(socket, frame, capacity, MSG_DONTWAIT,
                                          reinterpret_cast<sockaddr*>(&from), &size);
        packetType = from.sll_pkttype;
        return long(length);
    }

private:
    int socket;
    int index;
};

}  // namespace

KArpResolver& KArpResolver::Current() {
    static KArpResolver real;
    KArpResolver* resolver = installed.load(std::memory_order_acquire);
    return resolver ? *resolver : real;
}

void KArpResolver::Install(KArpResolver* resolver) {
    installed.store(resolver, std::memory_order_release);
}

std::unique_ptr<KArpPort> KArpResolver::Open(const char* name, KLogger& logger, int device) {
    const int socket = ::socket(AF_PACKET, SOCK_DGRAM, 0);
    if (socket < 0) {
        logger.LogDev(klError, device, "Error creatin ARP socket");
        return nullptr;
    }
    auto fail = [&](const char* text) {
        logger.LogDev(klError, device, text, name);
        ::close(socket);
        return nullptr;
    };
    ifreq request{};
    strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    if (::ioctl(socket, SIOCGIFINDEX, &request) < 0)
        return fail("Invalid interface [%s]");
    const int index = request.ifr_ifindex;
    if (::ioctl(socket, SIOCGIFFLAGS, &request) < 0)
        return fail("ARP SIOCGIFFLAGS error");
    if (request.ifr_flags & (IFF_NOARP | IFF_LOOPBACK))
        return fail("Interface [%s] does not support ARP\n");
    sockaddr_ll bound{};
    bound.sll_family = AF_PACKET;
    bound.sll_protocol = htons(ETH_P_ARP);
    bound.sll_ifindex = index;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&bound), sizeof bound) < 0)
        return fail("ARP socket bind error");
    socklen_t size = sizeof bound;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &size) < 0)
        return fail("ARP getsockname error");
    if (bound.sll_halen == 0)
        return fail("Interface [%s] does not support arp, no hardware address");
    if (bound.sll_halen != MacLength)
        return fail("Interface [%s] hardware address size is not 6 bytes(MAC)");
    auto port = std::make_unique<KPacketPort>(socket, index);
    port->address.assign(bound.sll_addr, bound.sll_addr + MacLength);
    return port;
}

int KArpResolver::SendArpRequest(KArpPort& port, uint32_t localIp, uint32_t serverIp) {
    uint8_t frame[kArpFrame];
    Put16(frame, kHardwareEthernet);
    Put16(frame + 2, kProtocolIpv4);
    frame[4] = uint8_t(port.address.size());
    frame[5] = 4;
    Put16(frame + 6, kRequest);
    memcpy(frame + 8, port.address.data(), MacLength);
    memcpy(frame + 14, &localIp, 4);
    memset(frame + 18, 0xFF, MacLength);
    memcpy(frame + 24, &serverIp, 4);
    return port.Send(frame, sizeof frame) ? 0 : 1;
}

int KArpResolver::ReadArpReply(KArpPort& port, uint32_t, uint32_t serverIp, uint8_t* mac) {
    uint8_t frame[kReceiveCapacity];
    int type = -1;
    const long length = port.Receive(frame, sizeof frame, type);
    if (length < 0 || (type != PACKET_HOST && type != PACKET_BROADCAST && type != PACKET_MULTICAST))
        return 0;
    const size_t hlen = port.address.size();
    if (size_t(length) < 2 * (hlen + 8) || size_t(length) < kArpFrame)
        return 0;
    if (Get16(frame) != kHardwareEthernet || Get16(frame + 2) != kProtocolIpv4 ||
        Get16(frame + 6) != kReply || frame[5] != 4 || frame[4] != hlen)
        return 0;
    if (memcmp(frame + 18, port.address.data(), MacLength) != 0)
        return 0;
    // Only the asked-for station's answer names its MAC: a reply that merely
    // targets this module could come from anybody on the link.
    if (memcmp(frame + 14, &serverIp, 4) != 0)
        return 0;
    memcpy(mac, frame + 8, MacLength);
    return 1;
}

int KArpResolver::GetMAC(uint8_t* localMac, uint8_t* serverMac, uint32_t localIp, uint32_t serverIp,
                         const char* name, KLogger& logger, int device) {
    if (!localMac || !serverMac || !name) {
        logger.LogDev(klError, device, "Error in GetMAC, null parameters!");
        return 0;
    }
    const std::unique_ptr<KArpPort> port = Open(name, logger, device);
    if (!port)
        return 0;
    memcpy(localMac, port->address.data(), MacLength);
    uint8_t first[MacLength];
    const unsigned start = KHostSystem::GetTick();
    bool accepted = false;
    for (;;) {
        if (!accepted)
            SendArpRequest(*port, localIp, serverIp);
        // One request a second: frames that are not the answer (the module's
        // own request among them) do not end the second's wait.
        const unsigned passStart = KHostSystem::GetTick();
        bool matched = false;
        for (;;) {
            const unsigned spent = KHostSystem::diffTime(passStart);
            if (spent >= WaitMs || !port->Wait(WaitMs - spent))
                break;
            uint8_t mac[MacLength];
            if (!ReadArpReply(*port, localIp, serverIp, mac))
                continue;
            if (!accepted) {
                memcpy(first, mac, MacLength);
                matched = true;
                break;
            }
            if (memcmp(mac, first, MacLength) != 0) {
                logger.LogDev(klError, device,
                              "Double ARP response with different MAC addresses! First "
                              "[%02x:%02x:%02x:%02x:%02x:%02x], Second "
                              "[%02x:%02x:%02x:%02x:%02x:%02x]",
                              first[0], first[1], first[2], first[3], first[4], first[5], mac[0],
                              mac[1], mac[2], mac[3], mac[4], mac[5]);
                memcpy(serverMac, first, MacLength);
                return 1;
            }
        }
        const unsigned elapsed = KHostSystem::diffTime(start);
        if (matched || accepted) {
            if (matched && !accepted)
                memcpy(serverMac, first, MacLength);
            if (elapsed > ListenMs)
                return 1;
            accepted = true;
            continue;
        }
        if (elapsed > TimeoutMs) {
            logger.LogDev(klError, device, "ARP request timed out");
            return 0;
        }
    }
}

}  // namespace voxd
