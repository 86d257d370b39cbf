// The gateway's configuration push into the real stack kit: the start, the
// set phase over every entity, the user agents and profiles that follow,
// the renewal (every entity reset, then set again) and the queue of
// renewals asked while one runs. The kit's listeners are checked with ss.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "ROzozi/KContextMutex.h"
#include "gw/KGwApi.h"
#include "gw/KGwSscStack.h"
#include "gw/KGwUserApplicationCallback.h"
#include "gw/tests/KGwTestSupport.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipTransport.h"
#include "sipkit/tests/KSippHarness.h"
#include "voip/Config/VoIPConfig.h"
#include "vx9results.h"

namespace gwtest {
namespace {

using KConfig = voip::KGwUserApplication::KConfig;
using voip::KGwManager;

// A port nothing holds now on the address, for the type of socket.
uint16_t FreePort(const char* address, int type) {
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    inet_pton(AF_INET, address, &at.sin_addr);
    socklen_t length = sizeof at;
    bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
    close(fd);
    return ntohs(at.sin_port);
}

// What a command printed on its standard output.
std::string Output(const char* command) {
    std::string out;
    if (FILE* pipe = popen(command, "r")) {
        char chunk[4096];
        for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
            out.append(chunk, n);
        pclose(pipe);
    }
    return out;
}

class KGwStackConfigTest : public KGwManagerTest {
protected:
    void SetUp() override {
        KGwManagerTest::SetUp();
        UseKitOnFreePorts();
    }
    // The stack kit's port, on ports of both addresses free now.
    void UseKitOnFreePorts() {
        manager.SetSipStack(nullptr);
        addresses.clear();
        for (const char* text : {"127.0.0.1", "127.0.0.2"}) {
            voip::KGwInterfaceAddress address;
            address.Address = text;
            address.UdpPort = FreePort(text, SOCK_DGRAM);
            address.TcpPort = FreePort(text, SOCK_STREAM);
            addresses.push_back(address);
        }
        manager.SetAddressSource([this](std::list<voip::KGwInterfaceAddress>& hosts) {
            hosts.insert(hosts.end(), addresses.begin(), addresses.end());
            return true;
        });
    }
    void TearDown() override {
        manager.Finalize();
        manager.SetSipStack(nullptr);
        KGwManagerTest::TearDown();
    }
    // The position of the first line holding the text at or after `from`.
    static size_t Find(const std::vector<std::string>& lines, const std::string& text,
                       size_t from = 0) {
        for (size_t n = from; n < lines.size(); ++n)
            if (lines[n].find(text) != std::string::npos)
                return n;
        return std::string::npos;
    }
    // The confirms reach the gateway's log after the push has ended: read
    // the log until they are there, within a bound.
    static bool WaitForLines(const KLogMark& mark, const std::string& text, size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (mark.Count(text) < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            pollfd none{-1, 0, 0};
            poll(&none, 0, 5);  // pace the reads of the log file
        }
        return mark.Count(text) == count;
    }
    void Start() {
        // The ports are found free and opened by the stack a moment later,
        // while the tests beside this one bind theirs: a start that finds
        // one taken in between is made again on ports chosen anew.
        for (int attempt = 1;; ++attempt) {
            KLogMark mark;
            const int started = manager.Init(2, 0);
            if (started != KGwManager::kStartFailed || attempt == 5 ||
                mark.Count("(Address already in use)") == 0) {
                ASSERT_EQ(started, 0);
                break;
            }
            // The gateway as the test found it, before the next start.
            manager.Finalize();
            Reset();
            UseKitOnFreePorts();
        }
        ASSERT_TRUE(manager.Initialized);
        ASSERT_TRUE(manager.StackConfig.WaitFor(KConfig::kIdle, 20000));
        ASSERT_TRUE(manager.Configured);
    }
    std::vector<voip::KGwInterfaceAddress> addresses;
};

TEST(KGwSscStack, ReportRoutingRequests) {
    const std::array<uint8_t, 12> sip{0x01, 0x41, 0x6B, 0x7E, 0xFF, 0xFF,
                                      0xFF, 0x00, 0xFF, 0xFF, 0x00, 0x00};
    EXPECT_EQ(voip::KGwSscStack::ReportRouting(sipkit::kEntitySip), sip);
    EXPECT_EQ(voip::KGwSscStack::ReportRouting(sipkit::kEntitySsc)[3], 0x83);
}

TEST_F(KGwStackConfigTest, TheFirstPushSetsEveryEntityThenTheUserAgents) {
    KLogMark mark;
    Start();
    const std::vector<std::string> lines = mark.Lines();
    EXPECT_EQ(Find(lines, "Initialized semaphore timeout"), std::string::npos);
    // The stack's blocks are described by the gateway's memory-debug hooks.
    EXPECT_EQ(sipkit::Hooks().memAllocDebug, &mem_alloc_debug);
    EXPECT_EQ(sipkit::Hooks().memDebugInit, &mem_debug_init);
    size_t at = 0;
    for (const char* step : {"Success setting IP config (ret=2)", "Success setting SSL config (ret=2)",
                             "Success setting WS config (ret=2)", "Success setting SIP config (ret=2)",
                             "Success setting SSC config (ret=2)", "Adding profile (ua=0",
                             "Adding profile (ua=1"}) {
        at = Find(lines, step, at);
        ASSERT_NE(at, std::string::npos) << step;
    }
    // Address k owns the accesses 130k+1 to 130k+130.
    EXPECT_NE(Find(lines, "| IP address 1: ipv4_addr=127.0.0.1, port=" +
                              std::to_string(addresses[0].UdpPort)),
              std::string::npos);
    EXPECT_NE(Find(lines, "| IP address 132: ipv4_addr=127.0.0.2, port=" +
                              std::to_string(addresses[1].TcpPort)),
              std::string::npos);
    EXPECT_NE(Find(lines, "| IP address 260: ipv4_addr=127.0.0.2, port=0"), std::string::npos);
    EXPECT_NE(Find(lines, "SSL address 0: disabled"), std::string::npos);
    EXPECT_EQ(manager.GetProfilesCount(), 2);
    // Seven media profiles for user agent 0, then seven for 1, before the
    // user agents are made.
    const size_t app = Find(lines, "Setting APP config");
    ASSERT_NE(app, std::string::npos);
    EXPECT_LT(app, Find(lines, "Adding profile (ua=0"));
    for (int ua : {0, 1}) {
        const std::string confirm = "SSC_MEDIA_PROFILE_REG_CO (ua=" + std::to_string(ua) + ")";
        EXPECT_TRUE(WaitForLines(mark, confirm, 7)) << confirm;
    }
    // The kit answers as soon as the listeners are open: the gateway takes
    // every answer of its own start, none is turned away as too early.
    EXPECT_EQ(mark.Count("SSC message received, but gw is not initialized or configured"), 0u);
    // The kit listens where the gateway said, as the system sees it.
    const std::string sockets = Output("ss -ulnt 2>/dev/null");
    for (const voip::KGwInterfaceAddress& address : addresses) {
        for (uint16_t port : {address.UdpPort, address.TcpPort})
            EXPECT_NE(sockets.find(address.Address + ":" + std::to_string(port)),
                      std::string::npos)
                << address.Address << ":" << port << "\n"
                << sockets;
    }
    sipkit::KLocalAccess local;
    ASSERT_TRUE(sipkit::FindLocalAccess(1, 'T', local));
    EXPECT_EQ(local.addr.port, addresses[1].TcpPort);
}

TEST_F(KGwStackConfigTest, AnInviteFromSippIsLoggedAsItArrived) {
    if (!sipkit::test::KSipp::Available())
        GTEST_SKIP() << "sipp is not installed";
    Start();
    const std::string target = "127.0.0.1:" + std::to_string(addresses[0].UdpPort);
    sipkit::test::KSipp sipp({"-sn", "uac", target, "-m", "1"});
    // sipp's own record of what it sent, then the same bytes in the log.
    std::string sent;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const std::string marker = "UDP message sent (";
    while (sent.empty() && std::chrono::steady_clock::now() < deadline) {
        const std::string trace = sipp.Messages();
        const size_t at = trace.find(marker);
        if (at != std::string::npos) {
            const size_t size = std::stoul(trace.substr(at + marker.size()));
            const size_t text = trace.find("\n\n", at) + 2;
            if (trace.size() >= text + size)
                sent = trace.substr(text, size);
        }
        pollfd none{-1, 0, 0};
        poll(&none, 0, 5);  // pace the reads of sipp's trace file
    }
    ASSERT_FALSE(sent.empty()) << sipp.Messages();
    ASSERT_EQ(sent.rfind("INVITE ", 0), 0u) << sent;
    const std::string entry = "UDP in << 127.0.0.1 : " + std::to_string(sipp.port) + "\n" + sent;
    const std::string logFile = rozozi::test::KTestEnvironment::Get().LogFile("voip_msg");
    std::string log;
    for (int n = 0; n < 2000 && log.find(entry) == std::string::npos; ++n) {
        log = rozozi::test::KTestEnvironment::ReadFile(logFile);
        pollfd none{-1, 0, 0};
        poll(&none, 0, 5);
    }
    EXPECT_NE(log.find(entry), std::string::npos) << log.substr(0, 2000);
}

// A start whose UDP listener cannot be opened is a failed start: Init says
// so (the device logs it), with the reason in the log, the stack is stopped
// and the gateway refuses commands as before a start.
class KGwFailedStartTest : public KGwStackConfigTest {
protected:
    void ExpectFailedStart(const std::string& reason) {
        KLogMark mark;
        EXPECT_EQ(manager.Init(2, 0), KGwManager::kStartFailed);
        EXPECT_FALSE(manager.Initialized);
        EXPECT_FALSE(manager.Configured);
        EXPECT_FALSE(sipkit::StackRunning());
        EXPECT_EQ(mark.Count("IP: failed to open access 131 on "), 1u);
        EXPECT_EQ(mark.Count(reason), 1u) << reason;
        EXPECT_EQ(mark.Count("Failed to set IP config (ret=3)"), 1u);
        EXPECT_EQ(mark.Count("Failed to start the SIP stack (its SIP listeners could not be opened)"), 1u);
        comm::KEnvelope command(1, voip::KGwCmdId::MAKE_CALL, 0xFFFFFFFF, 0);
        EXPECT_EQ(GwSendCommand(command), ksNotAvailable);
    }
};

TEST_F(KGwFailedStartTest, APortTakenFailsTheStart) {
    // Another socket holds the second address's UDP port.
    const int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &at.sin_addr);
    at.sin_port = htons(addresses[1].UdpPort);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ExpectFailedStart("(Address already in use)");
    close(holder);
}

TEST_F(KGwFailedStartTest, AnAddressNotOfThisHostFailsTheStart) {
    addresses[1].Address = "192.0.2.7";
    ExpectFailedStart("(Cannot assign requested address)");
}

TEST_F(KGwStackConfigTest, ARenewalAskedAgainDuringItsResetRunsOnce) {
    Start();
    KLogMark mark;
    {
        // The kit's confirms wait for the manager lock: both requests come
        // while the first renewal resets.
        rozozi::KContextMutex hold(manager.ManagerLock);
        manager.RenewConfig();
        EXPECT_EQ(manager.StackConfig.Current(), KConfig::kReset);
        manager.RenewConfig();
    }
    ASSERT_TRUE(manager.StackConfig.WaitFor(KConfig::kIdle, 20000));
    EXPECT_EQ(mark.Count("Reconfiguring..."), 1u);
    EXPECT_EQ(mark.Count("Resetting IP config (nb_conns=260)"), 1u);
    EXPECT_EQ(mark.Count("Success resetting IP config (ret=2)"), 1u);
    EXPECT_EQ(mark.Count("Success resetting SSC config (ret=2)"), 1u);
    EXPECT_EQ(mark.Count("Success setting SSC config (ret=2)"), 1u);
    EXPECT_TRUE(manager.Configured);
    EXPECT_EQ(manager.GetProfilesCount(), 2);
}

TEST(KGwMediaProfiles, AudioFormatsFollowTheCodecsList) {
    using Format = voip::KGwSscStack::KAudioFormat;
    auto summary = [](const std::vector<Format>& formats) {
        std::string out;
        for (const Format& f : formats)
            out += std::to_string(f.payloadType) + " " + f.name + " " + std::to_string(f.clockRate) +
                   " " + f.fmtp + ";";
        return out;
    };
    config::KVoIPValues values;
    values.Codecs = {"G711U", "g729a", "G729"};
    KLogMark mark;
    EXPECT_EQ(summary(voip::KGwSscStack::AudioFormats(values)),
              "0 PCMU 0 ;18 G729 0 annexb=no;127 PELMO-INTERCONNECTION 8000 ;"
              "100 telephone-event 8000 0-15;");
    EXPECT_EQ(mark.Count("Codec G729 already used in SetAppConfig"), 1u);
    values.Codecs = {"iLBC", "AMR", "OPUS"};
    values.TelephoneEventPayloadType = 98;
    values.AMRPayloadType = 97;
    EXPECT_EQ(summary(voip::KGwSscStack::AudioFormats(values)),
              "96 iLBC 0 ;97 AMR 8000 mode-set=0,1,2,3,4,5,6,7; octet-align=0;"
              "127 PELMO-INTERCONNECTION 8000 ;98 telephone-event 8000 0-15;");
    values.Codecs.clear();
    values.TelephoneEventPayloadType = 127;
    values.AMRPayloadType = 126;
    EXPECT_EQ(summary(voip::KGwSscStack::AudioFormats(values)),
              "125 PELMO-INTERCONNECTION 8000 ;127 telephone-event 8000 0-15;");
    values.MinRtp = values.MaxRtp = 10000;
    EXPECT_EQ(voip::KGwSscStack::PortPairs(values), 5000);
    values.MaxRtp = 12000;
    EXPECT_EQ(voip::KGwSscStack::PortPairs(values), 1000);
}

TEST(KGwStackConfigEntries, SipEntriesNameTheAccessesOfTheirAddress) {
    std::list<voip::KGwInterfaceAddress> addresses(2);
    addresses.front().TcpPort = 5060;
    addresses.back().TlsPort = 5061;
    config::KVoIPValues values;
    values.Timers.TimerH = 9000;
    const auto entries = voip::KGwSscStack::SipEntries(addresses, values);
    ASSERT_EQ(entries.size(), 2u);
    struct Expected {
        uint16_t udp, tcpIn, tcpOut, tcpCount, tls;
    } expected[] = {{1, 2, 3, 128, 0}, {131, 132, 133, 0, 2000}};
    for (size_t n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(entries[n].index, n);
        EXPECT_EQ(entries[n].udpAccess, expected[n].udp);
        EXPECT_EQ(entries[n].tcpListenAccess, expected[n].tcpIn);
        EXPECT_EQ(entries[n].tcpOutAccess, expected[n].tcpOut);
        EXPECT_EQ(entries[n].tcpCount, expected[n].tcpCount);
        EXPECT_EQ(entries[n].tls, expected[n].tls);
        EXPECT_EQ(entries[n].tlsNai, n);
        EXPECT_EQ(entries[n].timerH, 9000u);
    }
}

TEST(KGwStackConfigQueue, RenewalsQueueByPhase) {
    KConfig config;
    config.Id = KConfig::kRenewal;
    config.SetState(KConfig::kReset);
    config.Enqueue(KConfig::kRenewal);  // covered by the set phase to come
    EXPECT_EQ(config.TakeQueued(), -1);
    config.SetState(KConfig::kSet);
    for (int n = 0; n < 3; ++n)
        config.Enqueue(KConfig::kRenewal);
    config.Enqueue(KConfig::kSetOnly);
    EXPECT_EQ(config.TakeQueued(), KConfig::kRenewal);  // three in a row are one
    EXPECT_EQ(config.TakeQueued(), KConfig::kSetOnly);
    EXPECT_EQ(config.TakeQueued(), -1);
}

}  // namespace
}  // namespace gwtest
