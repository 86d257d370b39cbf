// The ARP exchange on a scripted link and virtual time, and once against a
// kernel's veth peer in a network namespace of its own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if_packet.h>

#include <cstdio>
#include <deque>

#include "ROzozi/KClock.h"
#include "board/voxd/KArpResolver.h"
#include "board/voxd/tests/KVoxdTestSupport.h"

namespace voxd::test {
namespace {

const Bytes kOwnMac = {0x0A, 0x5C, 0x71, 0x00, 0x04, 0xD2};
const Bytes kServerMac = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0x01};
const Bytes kOtherMac = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0x02};
const uint32_t kLocal = inet_addr("10.0.0.7");
const uint32_t kServer = inet_addr("10.0.0.1");

Bytes Ip(uint32_t address) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&address);
    return Bytes(bytes, bytes + 4);
}

// An RFC 826 frame: operation, sender and target.
Bytes Frame(uint16_t operation, const Bytes& senderMac, uint32_t senderIp, const Bytes& targetMac,
            uint32_t targetIp) {
    Bytes frame = {0x00, 0x01, 0x08, 0x00, 6, 4, uint8_t(operation >> 8), uint8_t(operation)};
    for (const Bytes& part : {senderMac, Ip(senderIp), targetMac, Ip(targetIp)})
        frame.insert(frame.end(), part.begin(), part.end());
    return frame;
}

Bytes Reply(const Bytes& mac, uint32_t from = kServer, const Bytes& to = kOwnMac,
            uint32_t toIp = kLocal) {
    return Frame(2, mac, from, to, toIp);
}

Bytes Shortened(Bytes frame) {
    frame.pop_back();
    return frame;
}

struct KTimedFrame {
    uint64_t at;
    Bytes bytes;
    int type = PACKET_HOST;
};

// The link: frames arrive at their times (ms after the link opened) of
// the virtual clock; a wait
// moves the clock to the next frame or by its whole length.
// What was sent on the link, kept by the test: the exchange closes its link.
struct KSentFrames {
    std::vector<Bytes> frames;
    std::vector<uint64_t> at;
};

class KScriptedPort : public KArpPort {
public:
    KScriptedPort(rozozi::KVirtualClock& clock, std::deque<KTimedFrame> frames, KSentFrames& sent)
        : clock(clock), frames(std::move(frames)), sent(sent) {
        address = kOwnMac;
        // Frame times count from the link's opening.
        for (KTimedFrame& frame : this->frames)
            frame.at += clock.NowMs();
    }
    bool Send(const uint8_t* frame, size_t length) override {
        sent.frames.emplace_back(frame, frame + length);
        sent.at.push_back(clock.NowMs());
        return true;
    }
    bool Wait(uint32_t ms) override {
        const uint64_t now = clock.NowMs();
        if (!frames.empty() && frames.front().at <= now + ms) {
            if (frames.front().at > now)
                clock.Advance(frames.front().at - now);
            return true;
        }
        clock.Advance(ms);
        return false;
    }
    long Receive(uint8_t* frame, size_t capacity, int& type) override {
        if (frames.empty() || frames.front().at > clock.NowMs())
            return -1;
        const KTimedFrame next = frames.front();
        frames.pop_front();
        const size_t length = std::min(capacity, next.bytes.size());
        memcpy(frame, next.bytes.data(), length);
        type = next.type;
        return long(length);
    }

    rozozi::KVirtualClock& clock;
    std::deque<KTimedFrame> frames;
    KSentFrames& sent;
};

class KScriptedResolver : public KArpResolver {
public:
    std::unique_ptr<KArpPort> Open(const char*, KLogger&, int) override { return std::move(port); }
    std::unique_ptr<KScriptedPort> port;
};

class KArpResolverTest : public ::testing::Test {
protected:
    KArpResolverTest() : logger(klsMedia, 2, "VOXD", "fw_voxd") { rozozi::KClock::Install(&clock); }
    ~KArpResolverTest() override { rozozi::KClock::Install(nullptr); }

    rozozi::KVirtualClock clock{100000};
    KLogger logger;
    KVoxdLog log;
};

TEST_F(KArpResolverTest, TheExchangeFollowsTheRepliesThatCount) {
    struct Case {
        const char* name;
        std::deque<KTimedFrame> frames;
        int result;
        uint64_t endsAt;  // ms after the start
        std::vector<uint64_t> requestsAt;
        Bytes mac;         // the server MAC output afterwards
        const char* line;  // null: no error line
    };
    const Bytes untouched(6, 0xEE);
    const Case cases[] = {
        {"no answer",
         {},
         0,
         6000,
         {0, 1000, 2000, 3000, 4000, 5000},
         untouched,
         "ARP request timed out"},
        {"one answer at 300 ms", {{300, Reply(kServerMac)}}, 1, 1300, {0}, kServerMac, nullptr},
        {"one answer at 2500 ms",
         {{2500, Reply(kServerMac)}},
         1,
         2500,
         {0, 1000, 2000},
         kServerMac,
         nullptr},
        {"the same answer twice",
         {{300, Reply(kServerMac)}, {600, Reply(kServerMac)}},
         1,
         1300,
         {0},
         kServerMac,
         nullptr},
        {"two answers with different MACs",
         {{300, Reply(kServerMac)}, {700, Reply(kOtherMac)}},
         1,
         700,
         {0},
         kServerMac,
         "Double ARP response with different MAC addresses! First [02:aa:bb:cc:dd:01], Second "
         "[02:aa:bb:cc:dd:02]"},
        // Frames that are not the answer: the request goes again when the
        // second is over, and the answer after them counts.
        {"a reply to another station",
         {{300, Reply(kOtherMac, kServer, kOtherMac)}, {1500, Reply(kServerMac)}},
         1,
         1500,
         {0, 1000},
         kServerMac,
         nullptr},
        {"a reply from another address to this one",
         {{300, Reply(kOtherMac, inet_addr("10.0.0.9"))}, {1500, Reply(kServerMac)}},
         1,
         1500,
         {0, 1000},
         kServerMac,
         nullptr},
        {"the module's own request going out",
         {{0, Frame(1, kOwnMac, kLocal, Bytes(6, 0xFF), kServer), PACKET_OUTGOING},
          {1500, Reply(kServerMac)}},
         1,
         1500,
         {0, 1000},
         kServerMac,
         nullptr},
        {"a reply for another host",
         {{300, Reply(kServerMac), PACKET_OTHERHOST}},
         0,
         6000,
         {0, 1000, 2000, 3000, 4000, 5000},
         untouched,
         "ARP request timed out"},
        {"a short reply",
         {{300, Shortened(Reply(kServerMac))}},
         0,
         6000,
         {0, 1000, 2000, 3000, 4000, 5000},
         untouched,
         "ARP request timed out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KVoxdLog caseLog;
        KScriptedResolver resolver;
        KSentFrames sent;
        resolver.port = std::make_unique<KScriptedPort>(clock, c.frames, sent);
        uint8_t local[6] = {}, server[6];
        memset(server, 0xEE, sizeof server);
        const uint64_t start = clock.NowMs();
        EXPECT_EQ(resolver.GetMAC(local, server, kLocal, kServer, "eth0", logger, 1234), c.result);
        EXPECT_EQ(clock.NowMs() - start, c.endsAt);
        std::vector<uint64_t> requests;
        for (uint64_t at : sent.at)
            requests.push_back(at - start);
        EXPECT_EQ(requests, c.requestsAt);
        EXPECT_EQ(Bytes(local, local + 6), kOwnMac);
        EXPECT_EQ(Bytes(server, server + 6), c.mac);
        for (const Bytes& request : sent.frames)
            EXPECT_EQ(request, Frame(1, kOwnMac, kLocal, Bytes(6, 0xFF), kServer));
        if (c.line)
            EXPECT_TRUE(caseLog.Await(c.line)) << caseLog.New();
        else
            EXPECT_EQ(caseLog.New(), "");
    }
}

TEST_F(KArpResolverTest, MissingParametersAreRefusedBeforeTheLinkOpens) {
    KScriptedResolver resolver;
    KSentFrames sent;
    resolver.port = std::make_unique<KScriptedPort>(clock, std::deque<KTimedFrame>{}, sent);
    uint8_t mac[6];
    EXPECT_EQ(resolver.GetMAC(nullptr, mac, kLocal, kServer, "eth0", logger, 1234), 0);
    EXPECT_EQ(resolver.GetMAC(mac, nullptr, kLocal, kServer, "eth0", logger, 1234), 0);
    EXPECT_EQ(resolver.GetMAC(mac, mac, kLocal, kServer, nullptr, logger, 1234), 0);
    EXPECT_TRUE(log.Await("|D1234| Error in GetMAC, null parameters!"));
    EXPECT_EQ(log.Count("Error in GetMAC, null parameters!"), 3u);
    EXPECT_NE(resolver.port, nullptr) << "opened";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

// The packet socket against the kernel: a veth pair va-vb in a user and
// network namespace of its own, va the module's interface at 10.0.0.7 and
// vb's kernel the media server's side at 10.0.0.1; the script's last lines
// run in the namespace. False (test skipped) where unprivileged namespaces
// are refused.
bool RunInNamespace(const std::string& lines, std::string& output) {
    const std::string script = Environment().RunDir() + "/veth.sh";
    rozozi::test::KTestEnvironment::WriteFile(
        script,
        "set -e\n"
        "ip link add va type veth peer name vb\n"
        "ip addr add 10.0.0.7/24 dev va\n"
        "ip addr add 10.0.0.1/24 dev vb\n"
        // Both ends are this namespace's: the peer answers a request whose
        // sender address is local only when told to accept it.
        "echo 1 > /proc/sys/net/ipv4/conf/vb/accept_local\n"
        "ip link set va up\n"
        "ip link set vb up\n"
        "ip link set lo up\n"
        "set -- $(ip -br link show vb)\n"
        "echo $3\n" +
            lines);
    const int status = RunCommand("unshare -rn sh " + script + " 2>&1", output);
    if (output.find("unshare") != std::string::npos &&
        output.find("Operation not permitted") != std::string::npos)
        return false;
    EXPECT_EQ(status, 0) << output;
    return true;
}

TEST(KArpOverVeth, TheKernelsPeerAnswersAndLoopbackIsRefused) {
    std::string output;
    if (!RunInNamespace(VOXD_ARP_PEER " va 10.0.0.7 10.0.0.1\n" VOXD_ARP_PEER
                                      " lo 127.0.0.1 127.0.0.1\n",
                        output))
        GTEST_SKIP() << "no unprivileged network namespaces here: " << output;
    const std::vector<std::string> lines = Lines(output);
    ASSERT_GE(lines.size(), 3u) << output;
    EXPECT_EQ(lines[1], "1 " + lines[0]);
    EXPECT_EQ(lines[2], "0") << "loopback has no ARP";
}

// scapy answers each request as well, from another MAC: the exchange keeps
// the first answer and reports the conflict.
TEST(KArpOverVeth, AConflictingSecondAnswerIsReported) {
    std::string ignored;
    if (RunCommand("/usr/bin/python3 -c 'import scapy.all' 2>&1", ignored) != 0)
        GTEST_SKIP() << "scapy is not installed: " << ignored;
    const KVoxdLog log;
    const std::string ready = Environment().RunDir() + "/scapy-ready";
    std::string output;
    if (!RunInNamespace("rm -f " + ready + "\nmkfifo " + ready +
                            "\n/usr/bin/python3 " VX9_TEST_SOURCE_DIR
                            "/arp_conflict.py vb 02:00:00:00:00:99 > " +
                            ready + " &\nread line < " + ready +
                            "\n" VOXD_ARP_PEER " va 10.0.0.7 10.0.0.1\nkill $!\n",
                        output))
        GTEST_SKIP() << "no unprivileged network namespaces here: " << output;
    const std::vector<std::string> lines = Lines(output);
    ASSERT_FALSE(lines.empty()) << output;
    const std::string kernel = lines[0];
    EXPECT_NE(output.find("\n1 "), std::string::npos) << output;
    ASSERT_TRUE(log.Await("Double ARP response with different MAC addresses!")) << output;
    const std::string text = log.New();
    // Which of the two came first is the scheduler's choice.
    const bool kernelFirst =
        text.find("First [" + kernel + "], Second [02:00:00:00:00:99]") != std::string::npos;
    const bool scapyFirst =
        text.find("First [02:00:00:00:00:99], Second [" + kernel + "]") != std::string::npos;
    EXPECT_TRUE(kernelFirst || scapyFirst) << text;
    EXPECT_NE(output.find(std::string("1 ") + (kernelFirst ? kernel : "02:00:00:00:00:99")),
              std::string::npos)
        << "the first MAC is kept: " << output;
}

}  // namespace
}  // namespace voxd::test
