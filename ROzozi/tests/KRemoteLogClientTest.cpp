#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "KCommTestSupport.h"
#include "KLogTestSupport.h"
#include "ROzozi/DQ7/Basics/KPeerCheck.h"
#include "ROzozi/KConfigReloader.h"
#include "ROzozi/KLogManager.h"
#include "ROzozi/KLogWriter.h"
#include "ROzozi/KReloadMessage.h"
#include "ROzozi/KRemoteLogClient.h"
#include "ROzozi/KSocketLogServerLink.h"
#include "tests/support/KFreshCase.h"
#include "tests/support/KLogServerStandIn.h"

using namespace rozozi::test;
using rozozi::KRemoteLogClient;

namespace {

std::string LocalLog(const std::string& name) {
    return KTestEnvironment::ReadFile(KTestEnvironment::Get().LogFile(name));
}

size_t Occurrences(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

// A process whose klog.cfg names the stand-in as its log host. The kind of
// log manager is chosen when the first logger of the process makes it, so
// each case runs in a process of its own (loggers of file scope keep the
// first manager of a process alive to its end).
class KRemoteLogTest : public ::testing::Test {
protected:
    template <typename Body>
    void InOwnProcess(Body body) {
        rozozi::test::InOwnProcess([&] {
            Begin();
            if (!HasFatalFailure())
                body();
        });
    }
    void Begin() {
        KRemoteLogClient::FlushPeriodMs = 20;
        // Before anything logs: the first logger makes the log manager.
        KTestEnvironment::Get().WriteKlogCfg(rozozi::fstring(
            "RemoteLogHost=127.0.0.1\nRemoteLogPort=%u\n", unsigned(server.Port())));
        server.Up();
        log = std::make_unique<KLogger>(klsVX9, -1, "VX9", "vx9");
        client = dynamic_cast<KRemoteLogClient*>(KLogManager::GetMe());
        ASSERT_NE(client, nullptr);
    }
    void TearDown() override { server.Down(); }
    void Broadcast(uint32_t type) {
        KReloadMessage message(type);
        if (type == KReloadMessage::ktLogging)
            message.GetLogFilter().CopyFrom(server.filter);
        server.Broadcast(message);
    }

    KLogServerStandIn server{KLogServerStandIn::FreePort()};
    std::unique_ptr<KLogger> log;
    KRemoteLogClient* client = nullptr;
};

}  // namespace

TEST_F(KRemoteLogTest, LinesReachTheLogServerAsRecordsAndMessagesStayOut) {
    InOwnProcess([&] {
        log->Error("call %d failed", 7);
        ASSERT_TRUE(server.WaitFor("vx9", "|VX9     | call 7 failed\n", 1, 5s));
        EXPECT_EQ(client->GetWriter(nullptr), client->GetWriter("klog"));
        EXPECT_NE(dynamic_cast<rozozi::KNullWriter*>(client->GetWriter("messages")), nullptr);
        log->Notice("after");
        ASSERT_TRUE(server.WaitFor("vx9", "| after\n", 1, 5s));
        EXPECT_EQ(server.Count("messages", ""), 0u);
        EXPECT_EQ(LocalLog("vx9"), "");
        EXPECT_EQ(LocalLog("messages"), "");
    });
}

TEST_F(KRemoteLogTest, QueueKeeps150LinesWhileTheServerIsDown) {
    InOwnProcess([&] {
        // The server's own threads log into the same queue as they take the
        // connection; a line of ours that arrives shows that all of theirs went
        // before it. Its slot is free only once the flush thread has moved on
        // from the send, which a loaded host may delay: the queue must be
        // empty before it holds nothing but our lines below.
        ASSERT_TRUE(server.WaitForChannels(1, 30s));
        log->Notice("before");
        ASSERT_TRUE(server.WaitFor("vx9", "| before\n", 1, 30s));
        ASSERT_TRUE(Eventually([&] { return client->QueuedRecords() == 0; }, 30s));
        server.Down();
        ASSERT_TRUE(client->WaitForConnection(false, 30000));
        for (int i = 1; i <= 151; ++i)
            log->Notice("line %03d", i);
        EXPECT_EQ(client->QueuedRecords(), 150u);
        server.Up();
        ASSERT_TRUE(server.WaitFor("vx9", "| line 150\n", 1, 30s));
        log->Notice("after");
        ASSERT_TRUE(server.WaitFor("vx9", "| after\n", 1, 30s));
        EXPECT_EQ(server.Count("vx9", "| line "), 150u);
        EXPECT_EQ(server.Count("vx9", "| line 151"), 0u);
    });
}

TEST_F(KRemoteLogTest, OnlyTheFirstFailureToConnectIsWrittenLocally) {
    InOwnProcess([&] {
        ASSERT_TRUE(server.WaitFor("klog", "Log directory", 1, 5s));
        server.Down();
        ASSERT_TRUE(client->WaitForConnection(false, 5000));
        const unsigned int before = client->ConnectAttempts();
        log->Notice("waiting");
        // A quiet process tries again at each flush pass while records wait.
        ASSERT_TRUE(Eventually([&] { return client->ConnectAttempts() >= before + 3; }));
        EXPECT_EQ(Occurrences(LocalLog("klog"),
                              rozozi::fstring("Could not connect to log server at 127.0.0.1:%u (",
                                              unsigned(server.Port()))),
                  1u);
    });
}

TEST_F(KRemoteLogTest, FiltersFromTheServerApplyAndAConfigurationReloadLeavesTheFilter) {
    InOwnProcess([&] {
        // The process has no reload link of its own: the configuration reloads
        // of the host reach it over this connection.
        std::atomic<int> reloads{0};
        KLogManager::SetConfigReloadHandler([&] { ++reloads; });
        log->Notice("connect");
        ASSERT_TRUE(server.WaitForChannels(1, 5s));
        server.filter.OverwriteOption(klsVX9, 0x5);
        Broadcast(KReloadMessage::ktConfiguration);
        EXPECT_TRUE(Eventually([&] { return reloads == 1; }));
        EXPECT_NE(client->GetFilter()->GetOptionMask(klsVX9), 0x5u);
        Broadcast(KReloadMessage::ktLogging);
        EXPECT_TRUE(Eventually([&] { return client->GetFilter()->GetOptionMask(klsVX9) == 0x5u; }));
        EXPECT_TRUE(client->GetFilter()->IsOverwritten(klsVX9));
        EXPECT_TRUE(client->WaitForFilters(1, 0));
        EXPECT_FALSE(client->WaitForFilters(2, 0));
        KLogManager::SetConfigReloadHandler(&config::KConfigReloader::AsyncReloadAll);
    });
}

TEST_F(KRemoteLogTest, ReloadMessageThatDoesNotFitIsIgnoredAndTheLinkStays) {
    InOwnProcess([&] {
        log->Notice("connect");
        ASSERT_TRUE(server.WaitForChannels(1, 5s));
        server.BroadcastRaw(std::vector<uint8_t>(5000, 0));
        server.BroadcastRaw({2, 0, 0, 0, 1, 0});
        server.BroadcastRaw({1, 0, 0, 0, 9});
        server.filter.OverwriteOption(klsVX9, 0x3);
        Broadcast(KReloadMessage::ktLogging);
        ASSERT_TRUE(Eventually([&] { return client->GetFilter()->GetOptionMask(klsVX9) == 0x3u; }));
        const std::string klog = LocalLog("klog");
        EXPECT_EQ(
            Occurrences(klog, "Reload message of 5000 bytes ignored: longer than any reload message"),
            1u);
        EXPECT_EQ(Occurrences(klog, "Reload message of 6 bytes ignored: Buffer overrun"), 1u);
        EXPECT_EQ(Occurrences(klog, "Reload message of 5 bytes ignored: 1 bytes after its end"), 1u);
        EXPECT_EQ(server.LiveSessions(), 1);
        EXPECT_FALSE(server.WaitForSessions(2, 0ms));
    });
}

// ---- The test log server while it is down -------------------------------------

namespace {

sockaddr_in At(uint32_t host, uint16_t port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(host);
    at.sin_port = htons(port);
    return at;
}

// Whether another program could listen on the port, with SO_REUSEADDR as
// every server of the system does.
bool OthersCanListenOn(uint32_t host, uint16_t port) {
    const int other = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in at = At(host, port);
    const bool listens =
        bind(other, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0 && listen(other, 1) == 0;
    close(other);
    return listens;
}

// 0 once connected (the descriptor in kept), or the error of the connect.
int ConnectTo(uint16_t port, int& kept) {
    kept = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in at = At(INADDR_LOOPBACK, port);
    return connect(kept, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0 ? 0 : errno;
}

}  // namespace

// While the server is down, its port refuses connections as a closed port
// does, and no other program can listen there: one handed the same free port
// number would take the client's next connection, and the lines sent into it
// before it reset the connection would be lost. Once up again the server
// serves on the same port; once gone it leaves the port free.
TEST(KLogServerStandInDown, ThePortRefusesConnectionsAndStaysTheServers) {
    struct Case {
        const char* name;
        uint16_t port;
    };
    for (const Case& c : {Case{"a port chosen before", KLogServerStandIn::FreePort()},
                          Case{"a port of the system's choice", 0}}) {
        SCOPED_TRACE(c.name);
        uint16_t port = 0;
        {
            KLogServerStandIn server(c.port);
            port = server.Up();
            int first = -1, refused = -1, second = -1;
            ASSERT_EQ(ConnectTo(port, first), 0);
            ASSERT_TRUE(server.WaitForSessions(1, 30s));
            // The server cuts the session: its side of it holds the port on.
            server.Down();
            close(first);
            EXPECT_EQ(ConnectTo(port, refused), ECONNREFUSED);
            close(refused);
            EXPECT_FALSE(OthersCanListenOn(INADDR_LOOPBACK, port));
            EXPECT_FALSE(OthersCanListenOn(INADDR_ANY, port));
            {
                // A server of this process made on the number, as a restarted
                // service, takes the port over.
                KLogServerStandIn successor(port);
                EXPECT_EQ(successor.Up(), port);
            }
            EXPECT_EQ(server.Up(), port);
            EXPECT_EQ(ConnectTo(port, second), 0);
            EXPECT_TRUE(server.WaitForSessions(2, 30s));
            close(second);
        }
        EXPECT_TRUE(OthersCanListenOn(INADDR_LOOPBACK, port));
    }
}

// ---- Ending the client while a thread of it waits ----------------------------

namespace {

// A log server on 127.0.0.1 that takes connections and never reads, or,
// with a full backlog and nobody accepting, leaves a connect waiting.
class KStalledServer {
public:
    explicit KStalledServer(int backlog) : listener(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A small receive window, so that the client's sends stall soon.
        const int small = 4096;
        setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at);
        listen(listener, backlog);
        socklen_t length = sizeof at;
        getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length);
        port = ntohs(at.sin_port);
        KTestEnvironment::Get().WriteKlogCfg(
            rozozi::fstring("RemoteLogHost=127.0.0.1\nRemoteLogPort=%u\n", unsigned(port)));
        // A client made here connects where the process's settings say.
        TakeKlogCfg();
    }
    ~KStalledServer() {
        for (int fd : peers)
            close(fd);
        close(listener);
    }
    int Accept() {
        const int fd = accept(listener, nullptr, nullptr);
        peers.push_back(fd);
        return fd;
    }
    // Fills the accept queue with a connection nobody takes.
    bool FillBacklog() {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        peers.push_back(fd);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }

    int listener;
    uint16_t port = 0;
    std::vector<int> peers;
};

// Destroys the client on a thread of its own; true when that ended in time.
// A destruction that hangs is left running, so that the test can report it.
class KDestruction {
public:
    explicit KDestruction(std::unique_ptr<KRemoteLogClient>& client) {
        auto done = std::make_shared<std::promise<void>>();
        ended = done->get_future();
        std::thread([done, c = client.release()] {
            delete c;
            done->set_value();
        }).detach();
    }
    bool EndsWithin(std::chrono::milliseconds limit) {
        return ended.wait_for(limit) == std::future_status::ready;
    }

private:
    std::future<void> ended;
};

}  // namespace

TEST(KRemoteLogClientEnd, DestructionEndsASendToAServerThatStoppedReading) {
    KRemoteLogClient::FlushPeriodMs = 20;
    KStalledServer server(4);
    auto client = std::make_unique<KRemoteLogClient>();
    // Records far larger than what the socket buffers hold: once the queue is
    // full, the flush thread is stuck in a send.
    rozozi::KLogMessage record("vx9", std::string(256 * 1024, 'x') + "\n");
    client->SendLog(record, false);
    server.Accept();
    ASSERT_TRUE(Eventually([&] {
        client->SendLog(record, false);
        return client->QueuedRecords() == KRemoteLogClient::QueueSlots;
    }));
    KDestruction destruction(client);
    const bool ended = destruction.EndsWithin(10s);
    EXPECT_TRUE(ended);
    if (ended)
        return;
    // Closing the server's side frees the send: the destruction ends, and a
    // thread it left behind runs on the destroyed client.
    for (int fd : server.peers)
        shutdown(fd, SHUT_RDWR);
    destruction.EndsWithin(60s);
}

// A burst of lines beyond the queue while the server reads late: the lines
// wait for room and every one arrives, none is dropped.
TEST(KRemoteLogClientQueue, ABurstBeyondTheQueueWaitsForRoomAndArrivesWhole) {
    KRemoteLogClient::FlushPeriodMs = 20;
    const unsigned int roomWait = KRemoteLogClient::RoomWaitMs;
    KRemoteLogClient::RoomWaitMs = 60000;
    KLogServerStandIn server(KLogServerStandIn::FreePort());
    KTestEnvironment::Get().WriteKlogCfg(
        rozozi::fstring("RemoteLogHost=127.0.0.1\nRemoteLogPort=%u\n", unsigned(server.Port())));
    TakeKlogCfg();
    server.Up();
    auto client = std::make_unique<KRemoteLogClient>();
    rozozi::KLogMessage first("burst", "record first\n");
    client->SendLog(first, false);
    ASSERT_TRUE(client->WaitForConnection(true, 20000));
    ASSERT_TRUE(server.WaitFor("burst", "record first", 1, 20s));
    server.HoldReading();
    // Lines of 2 kB, far more than the socket buffers hold: the queue fills
    // while the burst goes on.
    constexpr int kBurst = 12000;
    const std::string bulk(2000, 'x');
    std::thread burst([&] {
        for (int i = 0; i < kBurst; ++i) {
            rozozi::KLogMessage record("burst", rozozi::fstring("record %05d ", i) + bulk + "\n");
            client->SendLog(record, false);
        }
    });
    const bool filled =
        Eventually([&] { return client->QueuedRecords() == KRemoteLogClient::QueueSlots; }, 30s);
    server.ResumeReading();
    burst.join();
    EXPECT_TRUE(filled);
    EXPECT_TRUE(server.WaitFor("burst", "record ", size_t(kBurst) + 1, 60s))
        << server.Count("burst", "record ");
    for (int i : {0, kBurst / 2, kBurst - 1})
        EXPECT_EQ(server.Count("burst", rozozi::fstring("record %05d ", i)), 1u) << i;
    KRemoteLogClient::RoomWaitMs = roomWait;
}

TEST(KRemoteLogClientEnd, DestructionEndsAConnectionAttemptThatWaits) {
    KRemoteLogClient::FlushPeriodMs = 20;
    KStalledServer server(0);
    ASSERT_TRUE(server.FillBacklog());
    auto client = std::make_unique<KRemoteLogClient>();
    rozozi::KLogMessage record("vx9", "I|waiting\n");
    client->SendLog(record, false);
    ASSERT_TRUE(Eventually([&] { return client->ConnectAttempts() >= 1; }));
    // The end first waits its bounded time for the queued record to go out.
    EXPECT_TRUE(KDestruction(client).EndsWithin(
        std::chrono::milliseconds(KRemoteLogClient::FinalFlushMs) + 3s));
}

// ---- The local log manager's reload link over real sockets -------------------

class KReloadLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        KLogManager::ReloadRetryStepMs = 1;
        // The port alone: the process logs locally and reloads through the
        // log server on this host.
        KTestEnvironment::Get().WriteKlogCfg(
            rozozi::fstring("RemoteLogPort=%u\n", unsigned(server.Port())));
        server.Up();
        log = std::make_unique<KLogger>(klsVX9, -1, "VX9", "vx9");
        TakeKlogCfg();
    }
    void TearDown() override {
        KLogger::NotifyAppTermination();
        KLogManager::SetLogServerConnector(nullptr);
        server.Down();
    }
    KLogServerStandIn server{KLogServerStandIn::FreePort()};
    std::unique_ptr<KLogger> log;
};

TEST_F(KReloadLinkTest, LoggingReloadRequestedThroughTheLogServerArrives) {
    KLogger::NotifyAppInitialization();
    ASSERT_TRUE(server.WaitForChannels(1, 5s));
    server.filter.OverwriteOption(klsVX9, 0x6);
    KLogger::ReloadConfig();
    ASSERT_TRUE(server.WaitFor("0", "reload", 1, 5s));
    EXPECT_TRUE(Eventually(
        [] { return KLogManager::GetMe()->GetFilter()->GetOptionMask(klsVX9) == 0x6u; }));
}

TEST_F(KReloadLinkTest, LocalPeerOfAnotherUserIsRefused) {
    const uid_t other = geteuid() + 1;
    KLogManager::SetLogServerConnector([other](const char* host,
                                               int port) -> std::unique_ptr<KLogServerLink> {
        return std::make_unique<rozozi::KSocketLogServerLink>(
            host, uint16_t(port), rozozi::KPeerCheck(other, false), [](const rozozi::kstring&) {});
    });
    KLogger::NotifyAppInitialization();
    const std::string refusal = rozozi::fstring(
        "Could not connect to log server, trying againg in 5s [Log server at 127.0.0.1:%u "
        "refused: the local peer belongs to user %u]",
        unsigned(server.Port()), unsigned(geteuid()));
    EXPECT_TRUE(Eventually([&] { return LinesWith("klog", refusal) >= 2; }));
    KLogger::ReloadConfig();
    EXPECT_EQ(server.Count("0", ""), 0u);
}

TEST(KPeerCheck, FindsTheUserOfALocalPeer) {
    KLoopback loopback;
    int peer = -1;
    auto socket = loopback.Connect(peer);
    const int fd = socket->GetHandle();
    EXPECT_TRUE(rozozi::KPeerCheck::IsLoopbackPeer(fd));
    EXPECT_EQ(rozozi::KPeerCheck::LocalPeerUser(fd), geteuid());
    EXPECT_EQ(rozozi::KPeerCheck().Refusal(fd), "");
    EXPECT_EQ(rozozi::KPeerCheck(geteuid() + 1, false).Refusal(fd),
              rozozi::fstring("the local peer belongs to user %u", unsigned(geteuid())));
    // The administrator is trusted unless the check says otherwise.
    EXPECT_EQ(rozozi::KPeerCheck(geteuid() + 1, true).Refusal(fd).empty(), geteuid() == 0);
    close(peer);
}
