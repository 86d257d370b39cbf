#include "platform/obxsim/KObxEthernet.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "pelmo_am17.h"
#include "platform/soc/KSoc.h"

namespace obxsim {

namespace {
constexpr size_t kEthernetHeader = 14;
constexpr int kStopCheckMs = 100;
}  // namespace

bool KObxEthernet::Start(const std::string& interface) {
    const unsigned index = if_nametoindex(interface.c_str());
    if (index == 0)
        return false;
    socket = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_IP));
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_IP);
    link.sll_ifindex = int(index);
    if (socket < 0 || bind(socket, reinterpret_cast<sockaddr*>(&link), sizeof link) != 0) {
        const int error = errno;
        if (socket >= 0)
            close(socket);
        socket = -1;
        errno = error;
        return false;
    }
    const int out = socket;
    // The frame is whole: the engine wrote its Ethernet, IP and UDP headers.
    chip.mcasp.SetPruLink([out](const std::vector<uint8_t>& frame) {
        (void)!send(out, frame.data(), frame.size(), MSG_DONTWAIT);
    });
    running = true;
    receiver = std::thread([this] { Receive(); });
    return true;
}

void KObxEthernet::Stop() {
    if (!running.exchange(false))
        return;
    receiver.join();
    chip.mcasp.SetPruLink(nullptr);
    close(socket);
    socket = -1;
}

size_t KObxEthernet::StreamPayload(const uint8_t* frame, size_t size, uint32_t address,
                                   uint16_t port, size_t& start) {
    if (size < kEthernetHeader + 20 || frame[12] != 0x08 || frame[13] != 0x00)
        return 0;
    const uint8_t* ip = frame + kEthernetHeader;
    const size_t ipHeader = size_t(ip[0] & 0x0F) * 4;
    if ((ip[0] >> 4) != 4 || ipHeader < 20 || ip[9] != IPPROTO_UDP ||
        size < kEthernetHeader + ipHeader + 8 || memcmp(ip + 16, &address, 4) != 0)
        return 0;
    const uint8_t* udp = ip + ipHeader;
    const size_t length = size_t(udp[4]) << 8 | udp[5];
    if (memcmp(udp + 2, &port, 2) != 0 || length < 8 ||
        kEthernetHeader + ipHeader + length > size)
        return 0;
    start = kEthernetHeader + ipHeader + 8;
    return length - 8;
}

void KObxEthernet::Receive() {
    std::vector<uint8_t> frame(65536);
    while (running) {
        pollfd wait{socket, POLLIN, 0};
        if (poll(&wait, 1, kStopCheckMs) <= 0)
            continue;
        sockaddr_ll from{};
        socklen_t fromSize = sizeof from;
        const ssize_t got = recvfrom(socket, frame.data(), frame.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (got <= 0 || from.sll_pkttype == PACKET_OUTGOING)
            continue;
        // The stream's local address and port, from the interface block.
        const uint32_t address = chip.ArmRam(UDPREGS_ADDRESSES);
        const uint16_t port = uint16_t(chip.ArmRam(UDPREGS_ADDRESSES + 8) & 0xFFFF);
        size_t start = 0;
        const size_t payload = StreamPayload(frame.data(), size_t(got), address, port, start);
        if (payload)
            chip.mcasp.PruReceive(frame.data() + start, payload);
    }
}

}  // namespace obxsim
