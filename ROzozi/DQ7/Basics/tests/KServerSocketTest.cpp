#include <gtest/gtest.h>
#include <netinet/tcp.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "KEventCounter.h"
#include "KLibraryLog.h"
#include "KLoopback.h"
#include "ROzozi/DQ7/Basics/KServerSocket.h"
#include "ROzozi/DQ7/Basics/KSocketException.h"
#include "KLibraryLog.h"

using namespace rozozi;
using namespace rozozi::test;

namespace {

class TestServer : public KServerSocket {
public:
    explicit TestServer(bool serveInline) : KServerSocket(serveInline) { acceptBackoffMs = 10; }
    ~TestServer() override { Stop(); }

    void SetTurns(unsigned int loopTurn, unsigned int stopWait) {
        loopTurnMs = loopTurn;
        stopWaitMs = stopWait;
    }

    void OnClientConnect(KClientSocket* client) override { serve(client); }
    void OnFail(const kstring& text) override {
        {
            std::lock_guard<std::mutex> hold(failLock);
            failure = text;
        }
        KServerSocket::OnFail(text);
        failed.Add();
    }
    int Accept(sockaddr_storage& peer) override {
        if (acceptFailures > 0) {
            --acceptFailures;
            errno = acceptErrno;
            return -1;
        }
        return KServerSocket::Accept(peer);
    }
    int Backlog() const {
        tcp_info info{};
        socklen_t length = sizeof info;
        getsockopt(handle, IPPROTO_TCP, TCP_INFO, &info, &length);
        return int(info.tcpi_sacked);  // a listening socket's maximum backlog
    }

    std::function<void(KClientSocket*)> serve = [](KClientSocket*) {};
    std::atomic<int> acceptFailures{0};
    int acceptErrno = 0;
    KEventCounter failed;
    std::mutex failLock;
    kstring failure;
};

// Connects to the server and keeps the socket open.
std::unique_ptr<KClientSocket> Dial(uint16_t port) {
    auto client = std::make_unique<KClientSocket>();
    client->Open("127.0.0.1", port);
    return client;
}

}  // namespace

TEST(KServerSocket, ListensOnTheAnyAddressWithTheBacklogOfItsMode) {
    std::map<uint16_t, int> listenedBefore;
    for (bool serveInline : {true, false}) {
        SCOPED_TRACE(serveInline);
        TestServer server(serveInline);
        server.Listen("", 0, false);
        ASSERT_NE(server.GetPort(), 0);
        // The second round may be given the first one's port again.
        const std::string line = "Listening on [0.0.0.0]:" + std::to_string(server.GetPort());
        EXPECT_EQ(LibraryLogCount(line), 1 + listenedBefore[server.GetPort()]);
        ++listenedBefore[server.GetPort()];
        EXPECT_EQ(server.Backlog(), serveInline ? 1 : 10);
        server.Stop();
    }
}

TEST(KServerSocket, EveryConnectionIsServedInItsOwnThread) {
    TestServer server(false);
    KEventCounter entered, left;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::mutex lock;
    std::set<std::thread::id> threads;
    server.serve = [&](KClientSocket*) {
        {
            std::lock_guard<std::mutex> hold(lock);
            threads.insert(std::this_thread::get_id());
        }
        entered.Add();
        released.wait();
        left.Add();
    };
    server.Listen("127.0.0.1", 0, false);
    auto first = Dial(server.GetPort());
    auto second = Dial(server.GetPort());
    // Both are being served at the same time.
    EXPECT_TRUE(entered.AwaitAtLeast(2));
    release.set_value();
    EXPECT_TRUE(left.AwaitAtLeast(2));
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(KServerSocket, OneConnectionPastTheCapIsRefusedWithALogLine) {
    TestServer server(false);
    server.SetMaxConnections(2);
    KEventCounter entered, left;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    server.serve = [&](KClientSocket*) {
        entered.Add();
        released.wait();
        left.Add();
    };
    server.Listen("127.0.0.1", 0, false);
    auto first = Dial(server.GetPort());
    auto second = Dial(server.GetPort());
    ASSERT_TRUE(entered.AwaitAtLeast(2));
    EXPECT_EQ(server.GetConnectionCount(), 2u);
    auto third = Dial(server.GetPort());
    // Refused: closed by the server at once, never served.
    ASSERT_TRUE(third->WaitForData(5000));
    char byte;
    EXPECT_THROW(third->Read(&byte, 1), KSocketException);
    EXPECT_EQ(LibraryLogCount("refused: the server holds 2 connections, its most"), 1);
    release.set_value();
    EXPECT_TRUE(left.AwaitAtLeast(2));
    EXPECT_EQ(entered.Value(), 2);
    // Each is let go once its thread has closed it.
    EXPECT_TRUE(server.WaitForConnectionCount(0, 5000));
}

TEST(KServerSocket, AcceptedSocketCarriesThePeerAddressAndNoDelay) {
    TestServer server(true);
    std::promise<std::tuple<std::string, int, int>> seen;
    server.serve = [&](KClientSocket* client) {
        int noDelay = -1;
        socklen_t length = sizeof noDelay;
        getsockopt(client->GetHandle(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &length);
        seen.set_value({client->GetRemoteAddressText(), client->GetRemotePort(), noDelay});
    };
    server.Listen("", 0, false);
    auto client = Dial(server.GetPort());
    auto result = seen.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    EXPECT_EQ(result.get(), std::make_tuple(std::string("127.0.0.1"), 0, 1));
}

TEST(KServerSocket, InlineServesOneAtATimeAndSurvivesAFailingConnection) {
    TestServer server(true);
    KEventCounter served;
    std::atomic<int> inside{0}, most{0};
    server.serve = [&](KClientSocket* client) {
        most = std::max(most.load(), ++inside);
        char byte;
        client->Read(&byte, 1);  // the client's one byte
        --inside;
        served.Add();
        if (byte == 'x')
            throw std::runtime_error("boom");
    };
    server.Listen("127.0.0.1", 0, false);
    auto first = Dial(server.GetPort());
    auto second = Dial(server.GetPort());
    char go = 'y';
    second->Write(&go, 1);
    go = 'x';
    first->Write(&go, 1);
    EXPECT_TRUE(served.AwaitAtLeast(2));
    EXPECT_EQ(most, 1);

    // The failed connection was logged and the server still serves.
    auto third = Dial(server.GetPort());
    go = 'y';
    third->Write(&go, 1);
    EXPECT_TRUE(served.AwaitAtLeast(3));
    EXPECT_TRUE(server.IsRunning());
    EXPECT_EQ(LibraryLogCount("Unhandled exception in client thread: boom"), 1);
}

TEST(KServerSocket, PassingAcceptFailuresDoNotEndTheListener) {
    TestServer server(false);
    KEventCounter served;
    server.serve = [&](KClientSocket*) { served.Add(); };
    server.acceptFailures = 3;
    server.acceptErrno = EMFILE;
    server.Listen("127.0.0.1", 0, false);
    auto client = Dial(server.GetPort());
    EXPECT_TRUE(served.AwaitAtLeast(1));
    EXPECT_TRUE(server.IsRunning());
    EXPECT_EQ(server.failed.Value(), 0);
    EXPECT_EQ(LibraryLogCount("Unable to accept a connection on [127.0.0.1]:" +
                              std::to_string(server.GetPort()) + ": Too many open files"),
              3);
}

TEST(KServerSocket, AFatalListenerFailureReachesTheOwner) {
    TestServer server(false);
    server.acceptFailures = 1;
    server.acceptErrno = EBADF;
    server.Listen("127.0.0.1", 0, false);
    auto client = Dial(server.GetPort());
    ASSERT_TRUE(server.failed.AwaitAtLeast(1));
    {
        std::lock_guard<std::mutex> hold(server.failLock);
        EXPECT_NE(server.failure.find("Invalid client socket"), std::string::npos)
            << server.failure;
    }
    // The default hook stopped the server at once.
    EXPECT_FALSE(server.IsRunning());
    EXPECT_EQ(server.GetHandle(), -1);
}

TEST(KServerSocket, StopEndsAWaitingListenerPromptly) {
    for (bool blocking : {false, true}) {
        SCOPED_TRACE(blocking);
        TestServer server(false);
        // The loop's own turn outlasts every wait below, and Stop() waits
        // for the listener longer than this test waits for Stop(): both end
        // in time only when the wake-up pipe ends the listener's poll.
        server.SetTurns(10 * kWaitMs, 2 * kWaitMs);
        std::future<void> listening;
        if (blocking) {
            server.Prepare();
            listening = std::async(std::launch::async, [&] { server.InternalListen(); });
        } else {
            server.Listen("127.0.0.1", 0, false);
        }
        while (!server.IsRunning())
            std::this_thread::yield();
        const uint16_t port = server.GetPort();
        std::future<void> stopped = std::async(std::launch::async, [&] { server.Stop(); });
        ASSERT_EQ(stopped.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
        EXPECT_FALSE(server.IsRunning());
        if (blocking) {
            EXPECT_EQ(listening.wait_for(std::chrono::milliseconds(kWaitMs)),
                      std::future_status::ready);
        }
        KClientSocket late;
        EXPECT_THROW(late.Open("127.0.0.1", port), KSocketException);
    }
}

TEST(KServerSocket, StopAndOnFailOnAServerThatNeverListened) {
    TestServer server(false);
    server.Stop();
    server.OnFail("nothing to stop");
    EXPECT_EQ(server.GetHandle(), -1);
    EXPECT_EQ(LibraryLogCount("| nothing to stop"), 1);
}

TEST(KServerSocket, ListenOnAPortInUseLogsAndRaises) {
    KLoopback taken;
    TestServer server(false);
    EXPECT_THROW(server.Listen("127.0.0.1", taken.port, false), KSocketException);
    EXPECT_EQ(LibraryLogCount("Initialization error: Socket error: Socket="), 1);
    EXPECT_EQ(server.GetHandle(), -1);
}

TEST(KServerSocket, IPv6ListenerShowsItsAddress) {
    TestServer server(true);
    try {
        server.Listen("::1", 0, false);
    } catch (const KSocketException& e) {
        GTEST_SKIP() << "no IPv6 loopback here: " << e.what();
    }
    EXPECT_EQ(LibraryLogCount("Listening on [::1]:" + std::to_string(server.GetPort())), 1);
    std::promise<std::string> seen;
    server.serve = [&](KClientSocket* client) { seen.set_value(client->GetRemoteAddressText()); };
    KClientSocket client;
    client.Open("::1", server.GetPort());
    auto peer = seen.get_future();
    ASSERT_EQ(peer.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    EXPECT_EQ(peer.get(), "::1");
}
