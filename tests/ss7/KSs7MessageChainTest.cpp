// Raw SS7 messages of a client application, the whole way: the application
// (a process of the client library) talks to vx9server (a process of the
// main library on the sample work directory), whose SS7 stack runs the
// signalling link on link 0 of an Ethernet-attached module (the module
// stand-in, a process of its own); the module's link 0 is cabled over
// datagram sockets to libss7, an independent ITU stack, in this process.
// A (1-2-3) is our signalling point, libss7 is B (2-100-5).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VX9/vx9api.h"
#include "platform/mediaserver/KMediaServerStandIn.h"
#include "platform/module/KDatagramLine.h"
#include "ss7/interop/tests/KLibss7Peer.h"
#include "tests/integration/KSampleWorkDir.h"
#include "tests/support/KChildProcess.h"
#include "tests/support/KLoopbackServer.h"
#include "tests/support/KTestEnvironment.h"

// ss7_destroy leaves libss7's own link records behind; only allocations made
// inside libss7 are exempt from the leak check.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libss7.so\n";
}

namespace {

using rozozi::test::KChildProcess;
using rozozi::test::KLoopbackServer;
using rozozi::test::KTestEnvironment;
using ss7interop::KLibss7Peer;
using Bytes = std::vector<uint8_t>;

constexpr unsigned kSerial = 70000;
constexpr unsigned kPointA = 1 << 11 | 2 << 3 | 3;
constexpr unsigned kPointB = 2 << 11 | 100 << 3 | 5;
// libss7 aligns on the wall clock, with emergency proving; the limits leave
// room for a retry on a loaded machine. Every wait ends at its event.
constexpr auto kAlignmentLimit = std::chrono::seconds(90);
constexpr auto kLimit = std::chrono::seconds(30);
constexpr int kLimitMs = 30000;

const char* kDevices =
    "---\nDevices:\n- 70000: {Type: OBXE16000, IP: 127.0.0.1, Links: [{0: {Type: E1, Profile: "
    "ISUP}}, {1: {Type: E1}}]}\n";
const char* kProfiles = "---\nChannelGroupProfiles:\n- ISUP: {Type: ISUP}\n";
const char* kSs7 = R"(---
ss7:
  Mtp2:
    - a: {Device: 70000, Link: 0, Timers: {TransmissionInterval: 10}}
  PointCodes:
    - A: [1, 2, 3]
    - B: [2, 100, 5]
  Mtp3:
    LinkSets:
      - LS1: {Origin: A, Adjacent: B, Links: [{L1: {Mtp2: a, Slc: 0}}]}
    Routes:
      - toB: {PointCode: B, LinkSets: [LS1]}
)";

// libss7's end of the module's link 0. libss7 reads and writes a frame with
// its two FCS octets, which a line's controller adds and strips: they are
// added (as zeros) to each frame the module sends and taken off each frame
// libss7 sends. The units the module sent are kept.
class KLibss7Cable {
public:
    explicit KLibss7Cable(const std::string& path) : line(path, path + ".module") {
        socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds);
        line.Start([this](const uint8_t* data, size_t size) {
            {
                std::lock_guard<std::mutex> hold(mutex);
                fromModule.emplace_back(data, data + size);
            }
            changed.notify_all();
            Bytes frame(data, data + size);
            frame.resize(size + 2, 0);
            // A full socket is a line that loses the frame; level 2 recovers.
            send(fds[0], frame.data(), frame.size(), MSG_DONTWAIT);
        });
        relay = std::thread([this] { ToModule(); });
    }
    ~KLibss7Cable() {
        stopping = true;
        relay.join();
        line.Stop();
        close(fds[0]);
        close(fds[1]);
    }
    bool Bound() const { return line.Bound() && fds[1] >= 0; }
    int PeerEnd() const { return fds[1]; }
    // The first unit the module sent that satisfies the condition, within the limit.
    template <typename Condition>
    std::optional<Bytes> WaitForUnit(Condition condition, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> hold(mutex);
        std::optional<Bytes> found;
        changed.wait_for(hold, limit, [&] {
            for (const Bytes& unit : fromModule)
                if (condition(unit))
                    return found = unit, true;
            return false;
        });
        return found;
    }

private:
    void ToModule() {
        uint8_t frame[512];
        while (!stopping) {
            pollfd wait{fds[0], POLLIN, 0};
            if (poll(&wait, 1, 50) <= 0)
                continue;
            const ssize_t n = recv(fds[0], frame, sizeof frame, 0);
            if (n > 2)
                line.Send(frame, size_t(n) - 2);
        }
    }

    int fds[2] = {-1, -1};
    modulesim::KDatagramLine line;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Bytes> fromModule;
    std::atomic<bool> stopping{false};
    std::thread relay;
};

// A message signal unit (length indicator above 2) carrying a level-3
// management message with the heading code: the unit's octets are BSN,
// FSN, LI, SIO, a 4-octet label, then the heading.
bool IsManagement(const Bytes& unit, uint8_t heading) {
    return unit.size() > 8 && (unit[2] & 0x3F) > 2 && (unit[3] & 0x0F) == 0 && unit[8] == heading;
}

// The octets of a line "received si <n>: <hex> <hex> ..." of the application.
struct KReceived {
    unsigned serviceIndicator = 0;
    Bytes octets;
};
std::vector<KReceived> ReceivedLines(const std::string& out) {
    std::vector<KReceived> received;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned si = 0;
        int consumed = 0;
        if (std::sscanf(line.c_str(), "received si %u: %n", &si, &consumed) != 1 || !consumed)
            continue;
        KReceived entry{si, {}};
        std::istringstream hex(line.substr(size_t(consumed)));
        unsigned octet = 0;
        while (hex >> std::hex >> octet)
            entry.octets.push_back(uint8_t(octet));
        received.push_back(entry);
    }
    return received;
}

std::string Hex(const Bytes& octets) {
    std::string text;
    char octet[4];
    for (uint8_t o : octets) {
        std::snprintf(octet, sizeof octet, "%02x ", o);
        text += octet;
    }
    return text;
}

class KSs7MessageChainTest : public testing::Test {
protected:
    void SetUp() override {
        rozozi::test::WriteSampleOnLoopback(mediaServer.Up(), modulePort, apiPort);
        const std::string config = KTestEnvironment::Get().WorkDir() + "/config/";
        KTestEnvironment::WriteFile(config + "devices.yaml", kDevices);
        KTestEnvironment::WriteFile(config + "profiles.yaml", kProfiles);
        KTestEnvironment::WriteFile(config + "ss7.yaml", kSs7);
        cable = std::make_unique<KLibss7Cable>(KTestEnvironment::Get().Root() + "/ss7line0");
        ASSERT_TRUE(cable->Bound());
        peer = std::make_unique<KLibss7Peer>(cable->PeerEnd(), kPointB, kPointA, 0,
                                             std::chrono::milliseconds(10));
        ASSERT_TRUE(peer->Added());
    }
    void TearDown() override {
        if (application) {
            application->CloseInput();
            EXPECT_EQ(application->Wait(kLimitMs), 0) << application->Out() << application->Err();
        }
        for (KChildProcess* program : {module.get(), server.get()})
            if (program && program->Signal(SIGTERM)) {
                EXPECT_EQ(program->Wait(kLimitMs), 0) << program->Out() << program->Err();
            }
        peer.reset();
        cable.reset();
    }

    void StartServer() {
        KChildProcess::Options options;
        options.environment = {
            {"LD_LIBRARY_PATH", PELMO_HELPER_STUBS},
            {"PELMO_SYSLOG_FILE", KTestEnvironment::Get().Root() + "/syslog.log"},
            {"PELMO_CORE_DIR", KTestEnvironment::Get().Root() + "/core"}};
        server = std::make_unique<KChildProcess>(
            std::vector<std::string>{PELMO_VX9SERVER, "nofork"}, options);
        ASSERT_TRUE(server->WaitForOutput("Starting vx9Server.... OK\n", kLimitMs))
            << server->Out()
            << KTestEnvironment::ReadFile(KTestEnvironment::Get().Root() + "/syslog.log");
    }
    void StartModule() {
        module = std::make_unique<KChildProcess>(std::vector<std::string>{
            PELMO_MODULE_STANDIN, std::to_string(kSerial), "127.0.0.1", std::to_string(modulePort),
            "--retry-ms", "20", "--equipment", KTestEnvironment::Get().Root() + "/ss7line0"});
        ASSERT_TRUE(module->WaitForOutput("module: link 0 up\n", kLimitMs)) << module->Out();
    }
    void StartApplication() {
        application = std::make_unique<KChildProcess>(std::vector<std::string>{PELMO_SS7_PEER});
        ASSERT_TRUE(application->WaitForOutput("started\n", kLimitMs))
            << application->Out() << application->Err();
    }
    static std::string Ss7Log() {
        return KTestEnvironment::ReadFile(KTestEnvironment::Get().LogFile("ss7"));
    }

    mediaserver::KMediaServerStandIn mediaServer;
    const uint16_t modulePort = KLoopbackServer::FreePort();
    const uint16_t apiPort = KLoopbackServer::FreePort();
    std::unique_ptr<KLibss7Cable> cable;
    std::unique_ptr<KLibss7Peer> peer;
    std::unique_ptr<KChildProcess> server;
    std::unique_ptr<KChildProcess> module;
    std::unique_ptr<KChildProcess> application;
};

TEST_F(KSs7MessageChainTest, AnApplicationsMessagesCrossTheModulesLinkToLibss7AndBack) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_NO_FATAL_FAILURE(StartModule());
    peer->Start();
    // Our link set is available once the traffic restart allowed (heading
    // 0x17) leaves, and libss7 takes traffic once it reports the link up.
    const auto tra =
        cable->WaitForUnit([](const Bytes& unit) { return IsManagement(unit, 0x17); },
                           kAlignmentLimit);
    ASSERT_TRUE(tra) << peer->Lines() << Ss7Log();
    ASSERT_TRUE(peer->WaitForEvent(SS7_EVENT_UP, kAlignmentLimit)) << peer->Lines();
    ASSERT_NO_FATAL_FAILURE(StartApplication());

    // libss7 to the application: a BLO on CIC 2, from B to A, as the
    // stack's level 3 received it (SIO, label, CIC, message type).
    peer->Post([](struct ss7* far) { isup_blo(far, isup_new_call(far, 2, kPointA, 0)); });
    // The application prints each line whole.
    ASSERT_TRUE(application->WaitForOutput("received si 5: ", kLimitMs))
        << application->Out() << peer->Lines();
    const auto received = ReceivedLines(application->Out());
    const auto found = std::find_if(received.begin(), received.end(), [](const KReceived& r) {
        return r.octets.size() >= 8 && r.octets[7] == 0x13;
    });
    ASSERT_NE(found, received.end()) << application->Out();
    EXPECT_EQ(found->serviceIndicator, 5u);
    const Bytes& blo = found->octets;
    const uint32_t label = uint32_t(blo[1]) | uint32_t(blo[2]) << 8 | uint32_t(blo[3]) << 16 |
                           uint32_t(blo[4]) << 24;
    EXPECT_EQ(blo[0] & 0x0F, 5) << Hex(blo);
    EXPECT_EQ(label & 0x3FFF, kPointA) << Hex(blo);
    EXPECT_EQ(label >> 14 & 0x3FFF, kPointB) << Hex(blo);
    EXPECT_EQ(blo[5] | (blo[6] & 0x0F) << 8, 2) << Hex(blo);
    EXPECT_EQ(blo[7], 0x13) << Hex(blo);

    // The application to libss7: RSCs (no parameters) from A to B with the
    // network indicator our stack sends, one of them padded to the longest
    // payload level 3 carries. Shorter than SIO and label, or longer than
    // that, the library refuses them. Each one sent crosses the line whole
    // (after the level-2 header: BSN, FSN, LI) and libss7 raises its RSC.
    const uint8_t sio = uint8_t(((*tra)[3] & 0xF0) | 5);
    const uint32_t toB = kPointB | kPointA << 14;
    auto rsc = [&](int cic, size_t length) {
        Bytes message{sio,
                      uint8_t(toB),
                      uint8_t(toB >> 8),
                      uint8_t(toB >> 16),
                      uint8_t(toB >> 24),
                      uint8_t(cic),
                      uint8_t(cic >> 8),
                      0x12};
        message.resize(length, 0);
        return message;
    };
    auto carried = [&](const Bytes& message, std::chrono::milliseconds limit) {
        return cable
            ->WaitForUnit(
                [&](const Bytes& unit) {
                    return unit.size() == 3 + message.size() &&
                           std::equal(message.begin(), message.end(), unit.begin() + 3);
                },
                limit)
            .has_value();
    };
    constexpr size_t kLongest = 273;
    // The refused ones first: the line keeps the order of what crosses it.
    const struct {
        Bytes message;
        int result;
    } cases[] = {
        {rsc(6, kLongest + 1), ksInvalidParams},
        {rsc(7, 4), ksInvalidParams},
        {rsc(4, 8), ksSuccess},
        {rsc(5, kLongest), ksSuccess},
    };
    for (const auto& c : cases) {
        const std::string sent = "sent " + std::to_string(c.message.size()) + " octets: ";
        application->Write(Hex(c.message) + "\n");
        ASSERT_TRUE(application->WaitForOutput(sent, kLimitMs)) << application->Out();
        EXPECT_THAT(application->Out(), testing::HasSubstr(sent + std::to_string(c.result) + "\n"));
        if (c.result != ksSuccess)
            continue;
        EXPECT_TRUE(carried(c.message, kLimit)) << c.message.size() << " octets";
        EXPECT_TRUE(peer->WaitForCallEvent(ISUP_EVENT_RSC, c.message[5], kLimit))
            << c.message.size() << " octets\n"
            << peer->Lines() << Ss7Log();
    }
    for (const auto& c : cases) {
        if (c.result != ksSuccess) {
            EXPECT_FALSE(carried(c.message, std::chrono::milliseconds(0))) << c.message.size();
        }
    }
    EXPECT_EQ(peer->Count(ISUP_EVENT_RSC), 2u) << peer->Lines();
}

}  // namespace
