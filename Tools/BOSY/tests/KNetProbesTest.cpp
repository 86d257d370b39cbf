// The Internet checksum, MAC texts and the echo and ARP probes; the probes
// run in the private test network, where raw and packet sockets are allowed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "KTestNetwork.h"
#include "Tools/BOSY/KNetProbes.h"

namespace {

using bosy::test::KTestNetwork;

// The checksum as the two bytes that go on the wire.
std::vector<unsigned char> WireChecksum(std::vector<unsigned char> bytes) {
    const unsigned short sum =
        in_cksum(reinterpret_cast<const unsigned short*>(bytes.data()), int(bytes.size()));
    std::vector<unsigned char> wire(2);
    memcpy(wire.data(), &sum, 2);
    return wire;
}

TEST(KNetProbesTest, InternetChecksum) {
    // RFC 1071 1.4: the sum of these words is ddf2, its complement 220d.
    EXPECT_EQ(WireChecksum({0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7}),
              (std::vector<unsigned char>{0x22, 0x0d}));
    // A last odd byte is the high byte of its word on the wire.
    EXPECT_EQ(WireChecksum({0x01, 0x02, 0x03}), (std::vector<unsigned char>{0xfb, 0xfd}));
    // A message that carries its right checksum sums to zero.
    std::vector<unsigned char> message = {8, 0, 0, 0, 0, 0, 0, 0, 0xde, 0xad, 0xbe, 0xef};
    const std::vector<unsigned char> sum = WireChecksum(message);
    message[2] = sum[0];
    message[3] = sum[1];
    EXPECT_EQ(WireChecksum(message), (std::vector<unsigned char>{0, 0}));
}

TEST(KNetProbesTest, MacTexts) {
    const unsigned char bytes[6] = {0x0a, 0x5c, 0x71, 0x00, 0x04, 0xd2};
    EXPECT_EQ(rozozi::MACToString(bytes, 5, ':'), "");
    EXPECT_EQ(rozozi::MACToString(bytes, 6, '\0'), "0A5C710004D2");
    EXPECT_EQ(rozozi::MACToString(bytes, 6, ':'), "0A:5C:71:00:04:D2");
}

TEST(KNetProbesTest, EchoProbeWithoutTheRightToRawSocketsFailsAtOnce) {
    const pid_t child = fork();
    if (child == 0) {
        if (getuid() == 0 && setuid(65534) != 0)
            _exit(99);
        _exit(rozozi::WaitForICMPEcho("127.0.0.1", 2000));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), rozozi::kprFailed);
}

TEST(KNetProbesTest, EchoProbeTellsAnsweringFromSilentAddresses) {
    BOSY_IN_TEST_NETWORK([](KTestNetwork&) {
        EXPECT_EQ(rozozi::WaitForICMPEcho(KTestNetwork::kModuleAddress, 2000), rozozi::kprAnswered);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(rozozi::WaitForICMPEcho("10.9.0.77", 300), rozozi::kprSilent);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
        EXPECT_EQ(rozozi::WaitForICMPEcho("not an address", 300), rozozi::kprFailed);
    });
}

TEST(KNetProbesTest, ArpProbeAsksTheLinkOfTheLocalAddress) {
    BOSY_IN_TEST_NETWORK([](KTestNetwork& network) {
        std::string peerMac;
        // The peer's own sysfs is not mounted: ask ip for its address.
        ASSERT_EQ(network.Peer("ip -o link show veth1 | sed 's/.*link.ether \\([^ ]*\\).*/\\1/'",
                               &peerMac),
                  0);
        peerMac = peerMac.substr(0, 17);
        std::transform(peerMac.begin(), peerMac.end(), peerMac.begin(), ::toupper);
        rozozi::kstring mac;
        EXPECT_EQ(rozozi::WaitForARPResponse(KTestNetwork::kModuleAddress,
                                             KTestNetwork::kHostAddress, mac),
                  rozozi::kprAnswered);
        EXPECT_EQ(mac, peerMac);
        EXPECT_EQ(rozozi::WaitForARPResponse("10.9.0.77", KTestNetwork::kHostAddress, mac),
                  rozozi::kprSilent);
        // No interface carries the local address, or it is loopback.
        EXPECT_EQ(rozozi::WaitForARPResponse(KTestNetwork::kModuleAddress, "10.9.9.9", mac),
                  rozozi::kprFailed);
        EXPECT_EQ(rozozi::WaitForARPResponse("127.0.0.2", "127.0.0.1", mac), rozozi::kprFailed);
    });
}

}  // namespace
