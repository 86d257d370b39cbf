#include <gtest/gtest.h>
#include <netinet/tcp.h>

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "KLoopback.h"
#include "ROzozi/DQ7/Basics/KClientSocket.h"
#include "ROzozi/DQ7/Basics/KSocketException.h"

using namespace rozozi;
using namespace rozozi::test;

namespace {

struct Connected {
    KLoopback loopback;
    int peer = -1;
    std::unique_ptr<KClientSocket> client = loopback.Connect(peer);
    ~Connected() {
        if (peer != -1)
            close(peer);
    }
};

int NoDelayOf(int fd) {
    int value = -1;
    socklen_t length = sizeof value;
    getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &length);
    return value;
}

}  // namespace

TEST(KClientSocket, WholeBuffersCrossTheConnection) {
    Connected c;
    ASSERT_NE(c.peer, -1);
    EXPECT_TRUE(c.client->IsConnected());
    char out[] = "0123456789";
    EXPECT_EQ(c.client->Write(out, 10), 10u);
    EXPECT_EQ(ReadBytes(c.peer, 10), std::vector<uint8_t>(out, out + 10));

    // 4 bytes, then 6 more: the blocking read waits for all ten.
    auto reading = std::async(std::launch::async, [&] {
        char in[10] = {};
        int got = c.client->Read(in, 10);
        return std::make_pair(got, std::string(in, 10));
    });
    WriteBytes(c.peer, {'a', 'b', 'c', 'd'});
    WriteBytes(c.peer, {'e', 'f', 'g', 'h', 'i', 'j'});
    ASSERT_EQ(reading.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    auto [got, text] = reading.get();
    EXPECT_EQ(got, 10);
    EXPECT_EQ(text, "abcdefghij");
}

TEST(KClientSocket, AFiniteReadTimeoutEndsTheWholeReadEvenWhenBytesTrickle) {
    Connected c;
    c.client->SetReadTimeout(150);
    char in[10] = {};
    EXPECT_THROW(c.client->Read(in, 10), KSocketTimeoutException);

    // A byte every 40 ms would need 400 ms for ten: the read ends at 150.
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        for (int i = 0; i < 10 && !stop; ++i) {
            WriteBytes(c.peer, {uint8_t('0' + i)});
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    });
    EXPECT_THROW(c.client->Read(in, 10), KSocketTimeoutException);
    stop = true;
    trickle.join();
    EXPECT_EQ(c.client->GetReadTimeout(), 150u);
}

TEST(KClientSocket, AsyncReadReturnsAfterTheFirstPiece) {
    Connected c;
    c.client->SetAsync();
    WriteBytes(c.peer, {1, 2, 3, 4});
    ASSERT_TRUE(c.client->SafeSelect(false, kWaitMs));
    uint8_t in[10] = {};
    EXPECT_EQ(c.client->Read(in, 10), 4);
    EXPECT_EQ(in[3], 4);
    EXPECT_EQ(c.client->Read(in, 10), 0);  // nothing more: no wait
}

TEST(KClientSocket, SizeZeroReadsTouchNothingButAClosedSocketStillRaises) {
    Connected c;
    char byte;
    EXPECT_EQ(c.client->RawRead(&byte, 0), 0);
    EXPECT_EQ(c.client->Read(&byte, 0), 0);
    KClientSocket unopened;
    EXPECT_THROW(unopened.RawRead(&byte, 0), KSocketException);
    EXPECT_FALSE(unopened.WaitForData(0));
    EXPECT_FALSE(unopened.IsConnected());
}

TEST(KClientSocket, PeerCloseRaisesClosedOnceThenEndOfStream) {
    Connected c;
    close(c.peer);
    c.peer = -1;
    char in[4];
    EXPECT_THROW(c.client->Read(in, 4), KSocketClosedException);
    EXPECT_TRUE(c.client->IsEndOfStream());
    try {
        c.client->Read(in, 4);
        ADD_FAILURE() << "read after the end";
    } catch (const KSocketClosedException&) {
        ADD_FAILURE() << "closed raised twice";
    } catch (const KSocketException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Socket error: Socket=", 0), 0u) << e.what();
    }
}

TEST(KClientSocket, SignalFinalizationEndsABlockedRead) {
    Connected c;
    auto reading = std::async(std::launch::async, [&]() -> std::string {
        char in[4];
        try {
            c.client->Read(in, 4);
        } catch (const KSocketException& e) {
            return e.what();
        }
        return "returned";
    });
    // The reader may or may not be waiting yet: the byte in the pipe ends the
    // wait either way.
    c.client->SignalFinalization();
    ASSERT_EQ(reading.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    const std::string text = reading.get();
    EXPECT_NE(text.find("Socket=FFFFFFFF"), std::string::npos) << text;
    EXPECT_EQ(c.client->GetHandle(), -1);
    EXPECT_TRUE(SeesClose(c.peer));
    char in[1];
    EXPECT_THROW(c.client->Write(in, 1), KSocketException);
}

TEST(KClientSocket, WakeUpWithoutWaiterClosesAtTheNextWait) {
    Connected c;
    c.client->SignalFinalization();
    EXPECT_NE(c.client->GetHandle(), -1);
    EXPECT_TRUE(c.client->WaitForData(kWaitMs));  // the wake-up counts as ready
    EXPECT_EQ(c.client->GetHandle(), -1);
    EXPECT_FALSE(c.client->WaitForData(0));
}

TEST(KClientSocket, NoDelayOnlyTowardsTheLoopbackAddress) {
    KLoopback loopback;
    struct Case {
        const char* remote;
        int preference;
        int expected;
    };
    const Case cases[] = {{"127.0.0.1", 0, 1}, {"localhost", 0, 0}, {"localhost", 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remote);
        KClientSocket client;
        client.SetNoDelayPreference(c.preference);
        client.Open(c.remote, loopback.port);
        EXPECT_EQ(NoDelayOf(client.GetHandle()), c.expected);
        close(loopback.Accept());
    }
}

TEST(KClientSocket, AsyncWriteThatWouldBlockRaises) {
    Connected c;
    c.client->SetAsync();
    std::vector<char> block(1 << 16, 'x');
    bool raised = false;
    // The peer never reads: the socket's buffers fill within a few megabytes.
    for (int i = 0; i < 4096 && !raised; ++i) {
        try {
            c.client->Write(block.data(), unsigned(block.size()));
        } catch (const KSocketException& e) {
            raised = true;
            EXPECT_NE(std::string(e.what()).find("errno=11"), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(raised);
}

TEST(KClientSocket, MisuseRaisesPlainExceptions) {
    struct Case {
        const char* text;
        std::function<void(KClientSocket&)> act;
    };
    const Case cases[] = {
        {"Socket could not be connected because handle was not created",
         [](KClientSocket& s) { s.Connect(); }},
        {"It's not possible to set TCP_NODELAY because handle was not created",
         [](KClientSocket& s) { s.SetNoDelay(); }},
        {"Socket could not be created because it was already assigned",
         [](KClientSocket& s) {
             s.Assign(-1, "10.0.0.1");
             s.CreateSocket();
         }},
    };
    for (const auto& c : cases) {
        KClientSocket socket;
        try {
            c.act(socket);
            ADD_FAILURE() << "no exception: " << c.text;
        } catch (const KSocketException& e) {
            ADD_FAILURE() << "socket exception " << e.what();
        } catch (const KException& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST(KClientSocket, CreateTwiceKeepsOneDescriptorAndFamilyFollowsTheRemote) {
    KClientSocket four;
    four.SetRemoteAddress("127.0.0.1", 1).CreateSocket();
    const int first = four.GetHandle();
    four.CreateSocket();
    EXPECT_EQ(four.GetHandle(), first);

    KClientSocket six;
    six.SetRemoteAddress("::1", 1).CreateSocket();
    int domain = 0;
    socklen_t length = sizeof domain;
    getsockopt(six.GetHandle(), SOL_SOCKET, SO_DOMAIN, &domain, &length);
    EXPECT_EQ(domain, AF_INET6);
}

TEST(KClientSocket, RefusedConnectClosesTheDescriptor) {
    uint16_t freePort;
    {
        KLoopback closedSoon;
        freePort = closedSoon.port;
    }
    KClientSocket client;
    try {
        client.Open("127.0.0.1", freePort);
        ADD_FAILURE() << "connected to a closed port";
    } catch (const KSocketException& e) {
        EXPECT_NE(std::string(e.what()).find("errno=111"), std::string::npos) << e.what();
    }
    EXPECT_EQ(client.GetHandle(), -1);
}

TEST(KClientSocket, AddressesOfBothEndsAndTextReads) {
    Connected c;
    kstring local, remote;
    uint16_t localPort = 0, remotePort = 0;
    c.client->GetLocalAddress(local, localPort);
    c.client->GetRemoteAddress(remote, remotePort);
    EXPECT_EQ(local, "127.0.0.1");
    EXPECT_EQ(remote, "127.0.0.1");
    EXPECT_EQ(remotePort, c.loopback.port);
    EXPECT_NE(localPort, 0);

    c.client->Write(kstring("hello"));
    EXPECT_EQ(ReadBytes(c.peer, 5), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
    WriteBytes(c.peer, {'o', 'k'});
    kstring text;
    EXPECT_EQ(c.client->Read(text), 2);
    EXPECT_EQ(text, "ok");
}
