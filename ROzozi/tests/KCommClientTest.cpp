#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "KCommTestSupport.h"
#include "KTestClock.h"
#include "ROzozi/DQ7/Basics/KSocketException.h"
#include "ROzozi/KCommClient.h"
#include "ROzozi/KCommErrors.h"
#include "ROzozi/KHostSystem.h"
#include "tests/support/KScriptedCommServer.h"

using namespace rozozi::test;
using comm::KCommClient;
using comm::KEnvelope;
using comm::KHelloMsg;
using rozozi::kstring;

namespace {

const char* TestName() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// Short where a case waits for a time to pass; an answer is waited for
// generously, so that a loaded host that holds the client's receive thread
// up for a moment does not pass for a lost answer.
comm::KCommClientTimes ShortTimes() {
    comm::KCommClientTimes t;
    t.syncWaitMs = 30000;
    t.keepAliveIdleMs = 60000;
    t.keepAliveCheckMs = 60000;
    t.retryStepMs = 1;
    t.eventThreadWaitMs = 1000;
    t.terminationWaitMs = 5000;
    return t;
}

// What the event callback saw, in order.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int, int>> events;  // module, code
    bool WaitFor(size_t n) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, 5s, [&] { return events.size() >= n; });
    }
};
Seen* seen = nullptr;

void Collect(KCommClient*, KEnvelope& envelope, unsigned int) {
    std::lock_guard<std::mutex> hold(seen->mutex);
    seen->events.emplace_back(envelope.module, envelope.code);
    seen->changed.notify_all();
}

class KCommClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.Up();
        client.SetTimes(ShortTimes());
        seen = &events;
    }
    void TearDown() override {
        client.Shutdown();
        seen = nullptr;
    }
    void Connect(const KHelloMsg& expected = KHelloMsg(KHelloMsg::VX9Server, 3, 4, 5)) {
        client.Connect("N", "127.0.0.1", server.Port(), expected, KCommClient::NoTimeLimit, false);
    }
    std::string ClientLog() { return client.GetControlLogger().GetLogName(); }
    size_t Count(uint16_t code) {
        size_t n = 0;
        for (auto& e : server.Received())
            n += e.IsComm(code) ? 1 : 0;
        return n;
    }

    KScriptedCommServer server;
    Seen events;
    // A log of each test's own, also when the tests share one process.
    KCommClient client{klsDQ7, 0xFFFFFFFF, 0xFFFFFFFF, TestName(), 0};
};

}  // namespace

TEST_F(KCommClientTest, IdentifiesByNameAndCounterAndTakesTheServersId) {
    Connect();
    ASSERT_TRUE(server.WaitForChannels(1, 5s));
    const auto ids = server.RemoteIds();
    ASSERT_EQ(ids.size(), 1u);
    // The server appends its own connection number to "N-0".
    const std::string id = ids[0];
    EXPECT_EQ(id.rfind("N-0[", 0), 0u) << id;
    EXPECT_EQ(LinesWith(ClientLog(), "|CONTROL | Connection id changing to (" + id + ") (N)"), 1u);
    EXPECT_EQ(LinesWith(ClientLog(),
                        rozozi::fstring("to VX9 Server 127.0.0.1:%u (N)", unsigned(server.Port()))),
              1u);
    EXPECT_EQ(LinesWith(ClientLog(), rozozi::fstring("Connecting to [127.0.0.1:%u], attempt 1 (N)",
                                                     unsigned(server.Port()))),
              1u);
    // From then on the connection id ends every line of both loggers.
    EXPECT_EQ(client.SendCommand(5, 1, 0, 0, rozozi::KEmptyData()), 1);
    const auto lines = LogLines(ClientLog());
    size_t after = 0;
    while (after < lines.size() && lines[after].find("Connection id changing") == std::string::npos)
        ++after;
    ASSERT_LT(after + 2, lines.size());
    for (size_t i = after + 1; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].ends_with(" (" + id + ")")) << lines[i];
}

TEST_F(KCommClientTest, WrongHelloFailsAtOnceWithoutRetry) {
    struct Case {
        KHelloMsg server;
        KHelloMsg expected;
        std::string text;
    } cases[] = {
        {KHelloMsg(KHelloMsg::VX9Server, 3, 4, 5), KHelloMsg(KHelloMsg::MediaServer, 3, 4, 5),
         "Invalid Server id: 1448622419, expected: 1296385107"},
        {KHelloMsg(KHelloMsg::VX9Server, 3, 5, 0), KHelloMsg(KHelloMsg::VX9Server, 3, 4, 5),
         "Version incompatibility, server: 3.5, expected: 3.4"},
    };
    int sessions = 0;
    for (const auto& c : cases) {
        server.SetHello(c.server);
        KCommClient other(klsDQ7, 0xFFFFFFFF, 0xFFFFFFFF, TestName(), 0);
        other.SetTimes(ShortTimes());
        try {
            other.Connect("N", "127.0.0.1", server.Port(), c.expected, KCommClient::NoTimeLimit,
                          false);
            ADD_FAILURE() << c.text;
        } catch (const comm::KCommHandshakeException& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
        EXPECT_TRUE(server.WaitForSessions(++sessions, 5s));
        EXPECT_EQ(LinesWith(ClientLog(), "KCommClient handshake failed [" + c.text + "]"), 1u);
    }
    EXPECT_EQ(LinesWith(ClientLog(), "attempt 2"), 0u);
}

TEST_F(KCommClientTest, AnotherBuildOfTheSameVersionConnects) {
    server.SetHello(KHelloMsg(KHelloMsg::VX9Server, 3, 4, 7));
    Connect();
    EXPECT_EQ(LinesWith(ClientLog(), "Running under different builds, server 3.4.7, client: 3.4.5"),
              1u);
    EXPECT_EQ(client.SendCommand(5, 42, 1, 2, rozozi::KEmptyData()), 42);
}

TEST_F(KCommClientTest, UnansweredRequestGivesTheCommFailureAfterTheWait) {
    server.SetHandler([](comm::KCommChannel&, KEnvelope&) {});
    auto times = ShortTimes();
    times.syncWaitMs = 100;
    client.SetTimes(times);
    Connect();
    // The channel waits as long as the client was set to, and the request
    // ends by running out of that wait (its timeout line), unanswered.
    EXPECT_EQ(client.GetChannel().GetSyncWaitMs(), 100u);
    KEnvelope request(5, 2, 7, 9);
    EXPECT_EQ(client.SendCommand(request), 13);
    EXPECT_EQ(
        LinesWith(ClientLog(), rozozi::fstring("Exception [Sync message ENV(p%d,m5,c2,g7,i9 sz=0) "
                                               "timeout] sending command",
                                               int(request.packetId))),
        1u);
}

TEST_F(KCommClientTest, QueryReturnsTheServersAnswer) {
    server.SetHandler([](comm::KCommChannel& channel, KEnvelope& request) {
        kstring text;
        request.GetPayload(text);
        kstring answer = rozozi::fstring("%u:%s", unsigned(request.group), text.c_str());
        channel.SyncResponse(request, 0, answer);
    });
    Connect();
    kstring answer;
    EXPECT_EQ(client.Query(3, "devices", answer), 0);
    EXPECT_EQ(answer, "3:devices");
}

TEST_F(KCommClientTest, LostServerGivesConnFailThenReconnectedAndEventsAgain) {
    Connect();
    client.RequestEvents(&Collect, true);
    ASSERT_TRUE(server.WaitForEnvelope(1, 6, 5s));
    server.Down();
    server.Up();
    ASSERT_TRUE(events.WaitFor(2));
    {
        std::lock_guard<std::mutex> hold(events.mutex);
        EXPECT_EQ(events.events, (std::vector<std::pair<int, int>>{{1, 8}, {1, 9}}));
    }
    // The server keeps the id once its answer is out, maybe after the client
    // has reported the reconnection.
    ASSERT_TRUE(server.WaitForChannels(1, 5s));
    const auto ids = server.RemoteIds();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0].rfind("N-0[", 0), 0u);
    EXPECT_EQ(ids[1].rfind("N-1[", 0), 0u);
    // A request answered after the reconnection: what was sent before it
    // has arrived.
    EXPECT_EQ(client.SendCommand(5, 3, 0, 0, rozozi::KEmptyData()), 3);
    EXPECT_EQ(Count(6), 2u);
    server.Push(KEnvelope(8, 100, 1, 2));
    ASSERT_TRUE(events.WaitFor(3));
    std::lock_guard<std::mutex> hold(events.mutex);
    EXPECT_EQ(events.events.back(), std::make_pair(8, 100));
}

TEST_F(KCommClientTest, EventsAreAskedAgainOnlyWhenAskedBefore) {
    Connect();
    client.SetEventCallback(&Collect);
    server.Down();
    server.Up();
    ASSERT_TRUE(events.WaitFor(2));
    EXPECT_EQ(client.SendCommand(5, 3, 0, 0, rozozi::KEmptyData()), 3);
    EXPECT_EQ(Count(6), 0u);
}

TEST_F(KCommClientTest, IdleConnectionIsKeptAlive) {
    KTimerServiceClock clock;
    auto times = ShortTimes();
    times.keepAliveIdleMs = 50;
    times.keepAliveCheckMs = 20;
    client.SetTimes(times);
    Connect();
    // The receive thread arms the keep-alive's check; each pass that finds
    // the link not yet idle past the limit re-arms it, the one that finds it
    // idle leaves the timer to the probe.
    ASSERT_TRUE(TimerManager::AwaitArmedTimers(1, 5000));
    const unsigned int last = client.GetChannel().GetLastActivity();
    for (int pass = 0; pass < 20 && TimerManager::ArmedTimers() == 1; ++pass)
        clock.Pass();
    ASSERT_EQ(TimerManager::ArmedTimers(), 0u) << "never probed";
    const unsigned int idle = KHostSystem::diffTime(last);
    EXPECT_GT(idle, 50u);
    EXPECT_LE(idle, 50u + TimerManager::PassPeriodMs);
    ASSERT_TRUE(Eventually([] {
        return LinesWith("scripted-server", "| RX< P") > 0 &&
               LinesWith("scripted-server", "COMM  : KEEP_ALIVE") > 0;
    }));
    // The probe was answered: the keep-alive checks again and the
    // connection stays.
    ASSERT_TRUE(TimerManager::AwaitArmedTimers(1, 5000));
    EXPECT_EQ(client.SendCommand(5, 4, 0, 0, rozozi::KEmptyData()), 4);
    EXPECT_EQ(LinesWith(ClientLog(), "Client connection fail"), 0u);
}

TEST_F(KCommClientTest, EnvelopesWaitInTheQueueWithoutCallback) {
    Connect();
    ASSERT_TRUE(server.WaitForChannels(1, 5s));
    for (uint16_t code = 1; code <= 3; ++code)
        server.Push(KEnvelope(8, code, 0, 0));
    for (uint16_t code = 1; code <= 3; ++code) {
        KEnvelope envelope;
        unsigned int count = 77;
        ASSERT_TRUE(client.GetNextAsyncMessage(envelope, count, 5000));
        EXPECT_EQ(envelope.code, code);
        EXPECT_EQ(count, 77u);
    }
    KEnvelope none;
    unsigned int count = 0;
    EXPECT_FALSE(client.GetNextAsyncMessage(none, count, 10));
}

TEST_F(KCommClientTest, UnreachableServerFailsAfterTheTimeLimit) {
    const uint16_t port = server.Port();
    server.Down();
    {
        KTestClock clock;
        const int others = clock.Waiters();
        const uint64_t start = clock.NowMs();
        auto failed = std::async(std::launch::async, [&] {
            try {
                client.Connect("N", "127.0.0.1", port, KHelloMsg(KHelloMsg::VX9Server, 3, 4, 5),
                               40, true);
                ADD_FAILURE() << "connected to a closed port";
            } catch (const rozozi::KSocketException&) {
            }
            return clock.NowMs() - start;
        });
        // The pauses between attempts run on the clock, one retry step each:
        // the client gives up at the first step past its limit.
        ASSERT_TRUE(DriveUntilReady(clock, failed, 1, others));
        EXPECT_EQ(failed.get(), 41u);
    }
    EXPECT_GE(LinesWith(ClientLog(), "Failed to connect to server [Socket error"), 2u);
    server.Up();
}

namespace {
// Accepts and never says hello (a hung or foreign service on the port).
class KSilentServer : public KLoopbackServer {
public:
    ~KSilentServer() override { Down(); }

protected:
    void Serve(rozozi::KClientSocket& socket) override {
        char byte;
        try {
            while (socket.Read(&byte, 1) > 0) {
            }
        } catch (const std::exception&) {
        }
    }
};
}  // namespace

TEST_F(KCommClientTest, SilentServerFailsWithinTheTimeLimit) {
    KSilentServer silent;
    const uint16_t port = silent.Up();
    std::vector<unsigned int> armed;
    {
        KTestClock clock;
        const int others = clock.Waiters();
        const uint64_t start = clock.NowMs();
        // Each wait for the server lasts all it was given: nothing comes.
        client.SetDataWait([&](rozozi::KTcpSocket&, unsigned int ms) {
            armed.push_back(ms);
            clock.Advance(ms);
            return false;
        });
        auto failed = std::async(std::launch::async, [&] {
            try {
                client.Connect("N", "127.0.0.1", port, KHelloMsg(KHelloMsg::VX9Server, 3, 4, 5), 200,
                               true);
                ADD_FAILURE() << "connected to a server that never said hello";
            } catch (const comm::KCommClientException& e) {
                const std::string want = rozozi::fstring(
                    "Expected message (hello) not received, aborting connection to Server [%d]",
                    int(KHelloMsg::VX9Server));
                EXPECT_NE(std::string(e.what()).find(want), std::string::npos) << e.what();
            }
            return clock.NowMs() - start;
        });
        // Without a bound on the hello the connect waits for good, and the
        // clock is never asked to move: the server's end then lets it go.
        const bool ended = DriveUntilReady(clock, failed, 1, others);
        if (!ended)
            silent.Down();
        ASSERT_TRUE(ended);
        // The hello wait takes the whole limit; the first retry step past it
        // ends the connect.
        EXPECT_EQ(failed.get(), 201u);
    }
    EXPECT_EQ(armed, std::vector<unsigned int>{200});
    EXPECT_GE(LinesWith(ClientLog(), "Failed to connect to server [Expected message (hello)"), 1u);
}

// A callback still busy when the shutdown gives up waiting for it: it leaves
// only once the shutdown has said so.
struct SlowCallback {
    std::string log;
    std::promise<void> entered;
    std::atomic<bool> left{false};
};
SlowCallback* slow = nullptr;

void LeaveAfterTheShutdownGaveUp(KCommClient*, KEnvelope&, unsigned int) {
    slow->entered.set_value();
    Eventually([] { return LinesWith(slow->log, "Could not release dispatch event thread") > 0; });
    slow->left = true;
}

TEST_F(KCommClientTest, ShutdownJoinsAnEventThreadThatOutlastsItsWait) {
    auto times = ShortTimes();
    times.eventThreadWaitMs = 1;
    client.SetTimes(times);
    SlowCallback state;
    state.log = ClientLog();
    slow = &state;
    Connect();
    client.SetEventCallback(&LeaveAfterTheShutdownGaveUp);
    ASSERT_TRUE(server.WaitForChannels(1, 5s));
    server.Push(KEnvelope(8, 1, 0, 0));
    ASSERT_EQ(state.entered.get_future().wait_for(5s), std::future_status::ready);
    client.Shutdown();
    // The thread uses the client: it has ended before the client may go.
    EXPECT_TRUE(state.left);
    EXPECT_EQ(LinesWith(ClientLog(), "Could not release dispatch event thread"), 1u);
}

// A callback that shuts its own client down, whose owner deletes the client
// as soon as the shutdown is over, while the callback is still running.
struct OwnShutdown {
    std::promise<void> shut;
    std::promise<void> deleted;
    std::promise<void> threadEnded;
};
OwnShutdown* own = nullptr;

// Tells when the event thread has ended, after everything it ran.
struct ThreadEndWatch {
    std::promise<void>* ended = nullptr;
    ~ThreadEndWatch() {
        if (ended)
            ended->set_value();
    }
};

void ShutOwnClientDown(KCommClient* client, KEnvelope&, unsigned int) {
    thread_local ThreadEndWatch watch;
    watch.ended = &own->threadEnded;
    client->Shutdown();
    own->shut.set_value();
    own->deleted.get_future().wait_for(5s);
}

TEST_F(KCommClientTest, ACallbackShutsItsOwnClientDownAndTheClientGoesAtOnce) {
    OwnShutdown state;
    own = &state;
    auto shut = state.shut.get_future();
    auto threadEnded = state.threadEnded.get_future();
    auto owned = std::make_unique<KCommClient>(klsDQ7, 0xFFFFFFFF, 0xFFFFFFFF, TestName(), 0);
    owned->SetTimes(ShortTimes());
    owned->Connect("N", "127.0.0.1", server.Port(), KHelloMsg(KHelloMsg::VX9Server, 3, 4, 5),
                   KCommClient::NoTimeLimit, false);
    owned->SetEventCallback(&ShutOwnClientDown);
    ASSERT_TRUE(server.WaitForChannels(1, 5s));
    server.Push(KEnvelope(8, 1, 0, 0));
    ASSERT_EQ(shut.wait_for(5s), std::future_status::ready);
    // At once: neither a lock the callback held nor a thread is left behind.
    owned.reset();
    state.deleted.set_value();
    // The event thread goes on from the callback into the client's code: it
    // must end without touching what was deleted.
    EXPECT_EQ(threadEnded.wait_for(5s), std::future_status::ready);
}

TEST(KCommClient, ShutdownTwiceIsOnceAndANeverConnectedClientEndsAtOnce) {
    // Every wait of the client outlasts this test's: a never-connected
    // client ends in time only if its shutdown waits for none of them.
    constexpr unsigned int kLongMs = 60000;
    std::string log;
    auto ended = std::async(std::launch::async, [&log] {
        KCommClient client(klsDQ7, 0xFFFFFFFF, 0xFFFFFFFF, "lonely", 0);
        comm::KCommClientTimes times;
        times.syncWaitMs = times.keepAliveIdleMs = times.keepAliveCheckMs = kLongMs;
        times.retryStepMs = times.eventThreadWaitMs = times.terminationWaitMs = kLongMs;
        client.SetTimes(times);
        log = client.GetControlLogger().GetLogName();
        client.Shutdown();
        client.Shutdown();
    });
    ASSERT_EQ(ended.wait_for(10s), std::future_status::ready) << "the shutdown waited";
    EXPECT_EQ(LinesWith(log, "Shutting connection down..."), 1u);
}
