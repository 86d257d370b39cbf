// The Internet checksum, MAC texts and the echo and ARP probes; the probes
// run in the private test network, where raw and packet sockets are allowed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "KTestNetwork.h"
#include "ROzozi/tests/KTestClock.h"
#include "tests/support/KTestEnvironment.h"
#include "Tools/BOSY/KNetProbes.h"

namespace {

using bosy::test::KTestNetwork;

// A test clock that counts the readings of one thread: the echo probe reads
// it once per slice of its wait, so a count that grows shows it still waiting.
class KCountingClock : public KTestClock {
public:
    uint64_t NowMs() override {
        // Read before it counts: a reading counted is one already taken.
        const uint64_t now = KTestClock::NowMs();
        if (std::this_thread::get_id() == counted) {
            {
                std::lock_guard<std::mutex> hold(mutex);
                ++readings;
            }
            changed.notify_all();
        }
        return now;
    }
    // Set before the counted thread first reads the clock.
    std::atomic<std::thread::id> counted;
    unsigned Readings() {
        std::lock_guard<std::mutex> hold(mutex);
        return readings;
    }
    bool AwaitReadings(unsigned n) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, std::chrono::milliseconds(kTestPatienceMs),
                                [&] { return readings >= n; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    unsigned readings = 0;
};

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

// The echo reply is found behind the IPv4 header of the length the header
// gives, options and all; what is too short for it, or not a reply with
// the request's cookie, is not taken.
TEST(KNetProbesTest, EchoRepliesBehindTheirHeader) {
    const uint32_t cookie = 0x5AC3E10F;
    const auto datagram = [&](uint8_t ihl, uint8_t type, size_t icmpLength) {
        std::vector<unsigned char> bytes(size_t(ihl) * 4 + icmpLength, 0);
        bytes[0] = uint8_t(0x40 | ihl);
        if (icmpLength > 0)
            bytes[size_t(ihl) * 4] = type;
        if (icmpLength >= 12)
            memcpy(bytes.data() + ihl * 4 + 8, &cookie, 4);
        return bytes;
    };
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
        bool reply;
    } cases[] = {
        {"a plain reply", datagram(5, 0, 12), true},
        {"a reply behind options", datagram(6, 0, 12), true},
        {"the longest header", datagram(15, 0, 64), true},
        {"a request", datagram(5, 8, 12), false},
        {"a cut reply", datagram(5, 0, 11), false},
        {"a header length below 20", datagram(4, 0, 32), false},
        {"shorter than its header", datagram(15, 0, 0), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rozozi::IsEchoReply(c.bytes.data(), c.bytes.size(), cookie), c.reply) << c.name;
    // Options that hold a zero where a plain header's reply would start.
    std::vector<unsigned char> request = datagram(6, 8, 12);
    EXPECT_EQ(request[20], 0);
    memcpy(request.data() + 28, &cookie, 4);
    EXPECT_FALSE(rozozi::IsEchoReply(request.data(), request.size(), cookie));
}

// The hardware address of an interface of one side, upper case.
std::string MacOf(KTestNetwork& network, bool peer, const char* interface) {
    std::string mac;
    const std::string command =
        std::string("ip -o link show ") + interface + " | sed 's/.*link.ether \\([^ ]*\\).*/\\1/'";
    EXPECT_EQ(peer ? network.Peer(command, &mac) : network.Host(command, &mac), 0);
    mac = mac.substr(0, 17);
    std::transform(mac.begin(), mac.end(), mac.begin(), ::toupper);
    return mac;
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
        {
            KCountingClock clock;
            auto probe = std::async(std::launch::async, [&] {
                clock.counted = std::this_thread::get_id();
                return rozozi::WaitForICMPEcho("10.9.0.77", 300);
            });
            ASSERT_TRUE(clock.AwaitReadings(1));  // the probe took its start
            // One millisecond short of its time the silent address is still
            // waited for: the probe reads the clock again and polls on.
            clock.Advance(299);
            ASSERT_TRUE(clock.AwaitReadings(clock.Readings() + 2));
            EXPECT_EQ(probe.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
            clock.Advance(1);
            EXPECT_EQ(probe.get(), rozozi::kprSilent);
        }
        EXPECT_EQ(rozozi::WaitForICMPEcho("not an address", 300), rozozi::kprFailed);
    });
}

TEST(KNetProbesTest, ArpProbeAsksTheLinkOfTheLocalAddress) {
    BOSY_IN_TEST_NETWORK([](KTestNetwork& network) {
        // The peer's own sysfs is not mounted: ip tells its address.
        const std::string peerMac = MacOf(network, true, "veth1");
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

TEST(KNetProbesTest, ArpReplyCountsOnlyFromTheAddressAskedFor) {
    if (!bosy::test::HasProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    BOSY_IN_TEST_NETWORK([](KTestNetwork& network) {
        const std::string host = MacOf(network, false, "veth0");
        // While the probe runs, the peer side sends ARP replies addressed to
        // the host that claim to come from `sender`.
        auto probeWhileForging = [&](const std::string& sender, rozozi::kstring& mac) {
            const std::string marker =
                rozozi::test::KTestEnvironment::Get().Root() + "/forging-" + sender;
            const std::string script =
                "import socket, struct, time\n"
                "s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)\n"
                "s.bind(('veth1', 0))\n"
                "host = bytes.fromhex('" +
                host +
                "'.replace(':', ''))\n"
                "own = bytes.fromhex('020000000001')\n"
                "frame = host + own + b'\\x08\\x06' + struct.pack('!HHBBH', 1, 0x0800, 6, 4, 2)"
                " + own + socket.inet_aton('" +
                sender +
                "') + host + socket.inet_aton('10.9.0.1')\n"
                "s.send(frame)\n"
                "open('" +
                marker +
                "', 'w').close()\n"
                "end = time.time() + 2.5\n"
                "while time.time() < end:\n"
                "    s.send(frame)\n"
                "    time.sleep(0.02)\n";
            std::string output;
            int status = -1;
            std::thread forger(
                [&] { status = network.Peer("python3 -c \"" + script + "\"", &output); });
            // The probe starts once the replies flow.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const int result =
                rozozi::WaitForARPResponse("10.9.0.77", KTestNetwork::kHostAddress, mac);
            forger.join();
            EXPECT_EQ(status, 0) << output;
            return result;
        };
        rozozi::kstring mac = "unchanged";
        EXPECT_EQ(probeWhileForging("10.9.0.88", mac), rozozi::kprSilent);
        EXPECT_EQ(mac, "unchanged");
        // The same replies from the address asked for are taken.
        EXPECT_EQ(probeWhileForging("10.9.0.77", mac), rozozi::kprAnswered);
        EXPECT_EQ(mac, "02:00:00:00:00:01");
    });
}

}  // namespace
