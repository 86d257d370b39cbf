// The replies the boot server's probes read from the local network: what
// its raw ICMP socket gives for the echo request (an IPv4 header, then the
// ICMP message) and what its packet socket gives for the ARP question (the
// ARP frame without its Ethernet header). The first byte picks the probe
// and the packet type; the second and third are offsets at which the
// request's cookie and this host's MAC are written into the rest, so that
// the checks behind the type are reached.
//
// Invariants: an echo reply is at least an IPv4 header and 12 bytes of
// ICMP, of type 0, with the cookie 8 bytes into it; an ARP answer is a
// 28-byte reply (Ethernet, IPv4, 6- and 4-byte addresses) from the target
// to this host's MAC, whose sender MAC reads as 17 characters.

#include <arpa/inet.h>
#include <linux/if_packet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "Tools/BOSY/KNetProbes.h"

namespace {

constexpr uint32_t kCookie = 0x5AC3E10F;
const unsigned char kOwn[6] = {0x0A, 0x5C, 0x71, 0x00, 0x04, 0xD2};
constexpr int kTypes[] = {PACKET_HOST, PACKET_BROADCAST, PACKET_MULTICAST, PACKET_OTHERHOST, PACKET_OUTGOING};

void Require(bool ok) {
    if (!ok) std::abort();
}

void Place(std::vector<unsigned char>& bytes, size_t at, const void* what, size_t n) {
    if (at + n <= bytes.size()) std::memcpy(bytes.data() + at, what, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const uint8_t mode = input.Byte();
    const uint8_t first = input.Byte(), second = input.Byte();
    // An exact copy, so that a read past the datagram is a report.
    const std::vector<uint8_t> rest = input.Rest();
    std::vector<unsigned char> bytes(rest.begin(), rest.end());
    bytes.shrink_to_fit();
    const unsigned char* p = bytes.empty() ? nullptr : bytes.data();
    if (mode & 1) {
        Place(bytes, first % 64, &kCookie, 4);
        if (!rozozi::IsEchoReply(p, bytes.size(), kCookie)) return 0;
        const size_t header = size_t(bytes[0] & 0x0F) * 4;
        Require(header >= 20 && bytes.size() >= header + 12 && bytes[header] == 0 &&
                std::memcmp(p + header + 8, &kCookie, 4) == 0);
    } else {
        const uint32_t target = inet_addr("10.0.0.1");
        Place(bytes, first % 32, kOwn, 6);
        Place(bytes, second % 32, &target, 4);
        const int type = kTypes[(mode >> 1) % 5];
        if (!rozozi::IsArpAnswer(p, bytes.size(), type, target, kOwn)) return 0;
        static const unsigned char kHead[] = {0, 1, 8, 0, 6, 4, 0, 2};
        Require(type != PACKET_OTHERHOST && type != PACKET_OUTGOING && bytes.size() >= 28 &&
                std::equal(kHead, kHead + 8, p) && std::memcmp(p + 14, &target, 4) == 0 &&
                std::memcmp(p + 18, kOwn, 6) == 0);
        Require(rozozi::MACToString(p + 8, 6, ':').size() == 17);
    }
    return 0;
}
