// The STUN client of calls on the host's worker and receive threads: the
// refusals of Init, a binding against coturn from the client's own socket,
// and the answers that end a first run as a failure.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "gw/KGwCall.h"
#include "gw/KGwStun.h"
#include "gw/KGwUserAgent.h"
#include "gw/tests/KGwTestSupport.h"
#include "tests/support/KCoturn.h"

using namespace voip;
using namespace gwtest;

namespace {

// Checks the STUN client through its state, its socket and the gateway's log. The usual path
// registers a client with the process-wide host, opens it with Init, polls until its first run has
// ended, and unregisters it before it is destroyed. The run goes on in the host's threads, so the
// state is polled under the registry lock, and the report is looked for only after the manager's
// asynchronous queue is idle. A log mark set before the step under test keeps earlier lines out of
// the counts.
constexpr auto kBound = std::chrono::seconds(10);

class KGwStunTest : public KGwManagerTest {
protected:
    void SetUp() override {
        KGwManagerTest::SetUp();
        // The result is ignored because Start returns 1 on a running host; Started is what counts.
        host.Start();  // also when a manager's Init started it already
        ASSERT_TRUE(host.Started());
        userAgent = manager.AddUserAgent(Address("127.0.0.1"));
        call = userAgent->AddCall(userAgent->AddProfile("127.0.0.1"), 0xFFFF);
    }
    void TearDown() override {
        // The host stops first, because the base TearDown removes the user agents and with them
        // the call that the clients were given.
        host.Shutdown();
        KGwManagerTest::TearDown();
    }
    // A client of the call from its own socket on an ephemeral loopback port.
    std::unique_ptr<KGwStun> NewStun(uint16_t serverPort) {
        auto stun = std::make_unique<KGwStun>(call);
        // Registration comes before Init, and Remove is its counterpart.
        host.StunCreated(stun.get());
        stun->ServerAddress.Host = "127.0.0.1";
        stun->ServerAddress.Port = serverPort;
        stun->LocalAddress.Host = "127.0.0.1";
        // Port 0 lets the kernel choose, so a test that needs the real port asks getsockname.
        stun->LocalAddress.Port = 0;
        return stun;
    }
    void Remove(std::unique_ptr<KGwStun>& stun) {
        // Unregistering comes before the reset, or the host would keep a pointer to a destroyed
        // client.
        host.StunRemoved(stun.get());
        stun.reset();
    }
    // Waits, bounded, until the client's first run has ended.
    static bool RunEnded(KGwStun& stun) {
        // Three times 10 s gives 30 s, room for a run that has to retransmit.
        const auto until = std::chrono::steady_clock::now() + kBound * 3;
        while (std::chrono::steady_clock::now() < until) {
            {
                // The lock is shared and ends before the sleep, so the host's threads can take it
                // between two polls and move the state on.
                std::shared_lock hold(KGwPJManager::Instance().RegistryLock());
                if (stun.StunState == KGwStun::Succeeded || stun.StunState == KGwStun::Failed)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    std::string Ids(const KGwStun& stun) const {
        // Call 5 and client 12 give "(callid=5, stun=12)", the ending of the client's log lines.
        return "(callid=" + std::to_string(call->UniqueCallId) + ", stun=" + std::to_string(stun.Id) + ")";
    }
    // The first run's report, as the asynchronous-commands thread runs it.
    std::string Report(const KGwStun& stun, bool result) const {
        // Waiting here means that Count, which gets this text as its argument, reads the log only
        // after the queued report was written.
        EXPECT_TRUE(manager.AsynchronousQueue().WaitIdle(10000));
        return "STUN completed (callid=" + std::to_string(call->UniqueCallId) +
               ", stun=" + std::to_string(stun.Id) + ", success=" + std::to_string(result) + ")";
    }

    KGwPJManager& host = KGwPJManager::Instance();
    KGwUserAgent* userAgent = nullptr;
    KGwCall* call = nullptr;
};

std::string Text(const sockaddr_in& address) {
    char host[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, host, sizeof(host));
    return host;
}

}  // namespace

TEST_F(KGwStunTest, InitRefusesWithoutASessionAndSaysWhy) {
    struct Case {
        const char* name;
        const char* host;
        uint16_t port;
        // These are the second and third arguments of Init.
        bool ownSocket, tcp;
        const char* line;
    };
    // The first three cases spoil only the address; the last two keep a valid one, so only the TCP
    // flag can be the reason for the refusal.
    const Case cases[] = {
        {"empty host", "", 3478, false, false, "Invalid STUN server address "},
        {"port 0", "127.0.0.1", 0, false, false, "Invalid STUN server address "},
        {"no port", "127.0.0.1", kNoPort, false, false, "Invalid STUN server address "},
        {"tcp relayed", "127.0.0.1", 3478, false, true, "STUN does not support TCP "},
        {"tcp own socket", "127.0.0.1", 3478, true, true, "STUN can't use UDP and TCP simultaneously "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto stun = NewStun(c.port);
        stun->ServerAddress.Host = c.host;
        // A fresh mark for each case keeps the count at 1 although three cases share one text.
        KLogMark mark;
        EXPECT_EQ(stun->Init(0, c.ownSocket, c.tcp), 1);
        EXPECT_FALSE(stun->SessionOpen());
        EXPECT_EQ(stun->Socket(), -1);
        EXPECT_EQ(mark.Count(c.line + Ids(*stun)), 1u);
        Remove(stun);
    }
    // A second Init of an open session changes nothing.
    auto stun = NewStun(9);
    // Init returns 0 without waiting for an answer, so no server is needed at this port.
    ASSERT_EQ(stun->Init(0, true, false), 0);
    const int socket = stun->Socket();
    KLogMark mark;
    EXPECT_EQ(stun->Init(0, true, false), 1);
    EXPECT_EQ(mark.Count("STUN session already created " + Ids(*stun)), 1u);
    EXPECT_EQ(stun->Socket(), socket);
    Remove(stun);
}

TEST_F(KGwStunTest, CoturnMapsTheOwnSocketAndTheFirstRunIsReportedOnce) {
    if (!vx9test::KCoturn::Installed())
        GTEST_SKIP() << "coturn is not installed";
    vx9test::KCoturn coturn;
    // The process clock may be virtual here: the first request must count.
    ASSERT_TRUE(coturn.Ready());
    auto stun = NewStun(coturn.port);
    // The mark precedes Init because the host's threads may log at once.
    KLogMark mark;
    ASSERT_EQ(stun->Init(0, true, false), 0);
    ASSERT_TRUE(RunEnded(*stun));
    ASSERT_EQ(stun->StunState, KGwStun::Succeeded);
    sockaddr_in local{};
    socklen_t size = sizeof(local);
    // No address translation lies between two loopback sockets, so the mapping must equal the
    // address and port the kernel gave this one.
    ASSERT_EQ(getsockname(stun->Socket(), reinterpret_cast<sockaddr*>(&local), &size), 0);
    {
        std::shared_lock hold(host.RegistryLock());
        EXPECT_EQ(stun->MappedAddress.Host, Text(local));
        EXPECT_EQ(stun->MappedAddress.Port, ntohs(local.sin_port));
        EXPECT_TRUE(stun->TimerRunning(KGwStun::REFRESH_TIMER));
        EXPECT_FALSE(stun->RequestOutstanding);
    }
    EXPECT_EQ(mark.Count("STUN request completed successfully " + Ids(*stun)), 1u);
    EXPECT_EQ(mark.Count(Report(*stun, true)), 1u);
    // Without the ids and the result, the prefix also counts a second report of any outcome.
    EXPECT_EQ(mark.Count("STUN completed (callid="), 1u);
    Remove(stun);
    std::unique_lock hold(host.RegistryLock());
    EXPECT_EQ(host.Timers().Size(), 0u) << "the refresh goes with the client";
}

// A scripted server answers the first request; each answer ends the run as
// a failure, reported once, and the client stops.
TEST_F(KGwStunTest, AnswersThatFailTheFirstRun) {
    struct Case {
        const char* name;
        std::vector<uint8_t> (*answer)(const uint8_t* request);
        std::string line;
    };
    // Builds a STUN message: type, length, then bytes 4 to 19 of the request, the magic cookie and
    // transaction id by which an answer is matched. The length's high byte is fixed at 0, so the
    // attributes may take at most 255 bytes. The 420 case has 8 attribute bytes and starts 01 11
    // 00 08.
    auto header = [](uint16_t type, const uint8_t* request, std::vector<uint8_t> attributes) {
        std::vector<uint8_t> out{uint8_t(type >> 8), uint8_t(type), 0, uint8_t(attributes.size())};
        out.insert(out.end(), request + 4, request + 20);
        out.insert(out.end(), attributes.begin(), attributes.end());
        return out;
    };
    // The table holds plain function pointers, so its lambdas can't capture; a static can be named
    // without a capture.
    static decltype(header) build = header;
    const Case cases[] = {
        {"error answer 420",
         [](const uint8_t* r) {
             // ERROR-CODE carries the hundreds and the rest apart: 4 and 20 make 420.
             return build(0x0111, r, {0x00, 0x09, 0x00, 0x04, 0x00, 0x00, 0x04, 20});
         },
         "STUN failed "},
        {"IPv6 mapped address for an IPv4 client",
         [](const uint8_t* r) {
             // XOR-MAPPED-ADDRESS of family 2; any 16 bytes are an address.
             std::vector<uint8_t> a{0x00, 0x20, 0x00, 20, 0x00, 0x02, 0x21, 0x12};
             // Four value bytes are there already; 16 more make the 20 that the attribute's length
             // announces, 24 with its header.
             a.resize(a.size() + 16, 0x5A);
             return build(0x0101, r, a);
         },
         "Failed to get IPv4 STUN mapped address attribure "},
        {"no mapped address", [](const uint8_t* r) { return build(0x0101, r, {}); },
         "Failed to get STUN mapped address attribure "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int server = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(at);
        ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&at), sizeof(at)), 0);
        // The bind left the port at 0, so the chosen one is read back for the client.
        getsockname(server, reinterpret_cast<sockaddr*>(&at), &size);
        auto stun = NewStun(ntohs(at.sin_port));
        KLogMark mark;
        ASSERT_EQ(stun->Init(0, true, false), 0);
        pollfd p{server, POLLIN, 0};
        // The bounded wait keeps recvfrom from blocking for ever when no request comes.
        ASSERT_EQ(poll(&p, 1, 10000), 1);
        uint8_t request[600];
        sockaddr_in from{};
        size = sizeof(from);
        const ssize_t n = recvfrom(server, request, sizeof(request), 0,
                                   reinterpret_cast<sockaddr*>(&from), &size);
        // The answer copies the request up to byte 19, so a full 20-byte header must have arrived.
        ASSERT_GE(n, 20);
        const auto answer = c.answer(request);
        sendto(server, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
        ASSERT_TRUE(RunEnded(*stun));
        EXPECT_EQ(stun->StunState, KGwStun::Failed);
        // The closing parenthesis is cut off, so the line matches also when more details follow
        // the ids.
        EXPECT_EQ(mark.Count(c.line + Ids(*stun).substr(0, Ids(*stun).size() - 1)), 1u);
        EXPECT_EQ(mark.Count(Report(*stun, false)), 1u);
        {
            std::unique_lock hold(host.RegistryLock());
            EXPECT_FALSE(stun->TimerRunning(KGwStun::REFRESH_TIMER));
            EXPECT_EQ(host.Timers().Size(), 0u) << "no retransmission and no refresh after a failure";
        }
        Remove(stun);
        close(server);
    }
}

TEST_F(KGwStunTest, HostStartsOnceAndShutdownJoinsItsThreads) {
    // The fixture has started the host already, hence 1; a repeated Shutdown still returns 0.
    EXPECT_EQ(host.Start(), 1);
    EXPECT_TRUE(host.Started());
    EXPECT_EQ(host.Shutdown(), 0);
    EXPECT_FALSE(host.Started());
    EXPECT_EQ(host.Shutdown(), 0);
    // A client after the stop has no host to run on.
    auto stun = NewStun(3478);
    KLogMark mark;
    // Address and flags are valid, so the refusal comes from the stopped host; registering and
    // removing a client still work.
    EXPECT_EQ(stun->Init(0, false, false), 1);
    EXPECT_EQ(mark.Count("Failed to create STUN session " + Ids(*stun)), 1u);
    Remove(stun);
}

TEST_F(KGwStunTest, IdentifiersSkipNoIdAndAreNeverSharedWithIce) {
    std::vector<std::unique_ptr<KGwStun>> stuns;
    std::vector<std::unique_ptr<KGwIce>> ices;
    std::set<uint32_t> seen;
    // Round the 16-bit cursor once, ICE sessions among the clients: every id
    // stays unique across both registries and 0xFFFF never comes.
    for (int i = 0; i < 0x10000 - 16; ++i) {
        uint32_t id;
        if (i % 64 == 7) {
            ices.push_back(std::make_unique<KGwIce>(call, nullptr));
            host.IceCreated(ices.back().get());
            id = ices.back()->Id;
        } else {
            stuns.push_back(std::make_unique<KGwStun>());
            host.StunCreated(stuns.back().get());
            id = stuns.back()->Id;
        }
        ASSERT_NE(id, 0xFFFFu);
        ASSERT_TRUE(seen.insert(id).second) << id;
    }
    // Both registries are emptied before the vectors destroy the objects.
    for (auto& stun : stuns)
        host.StunRemoved(stun.get());
    for (auto& ice : ices)
        host.IceRemoved(ice.get());
}
