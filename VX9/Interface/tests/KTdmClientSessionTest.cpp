#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <string>
#include <vector>

#include "ROzozi/DQ7/Basics/KUdpSocket.h"
#include "ROzozi/DQ7/KIPC/KUdpIpcChannel.h"
#include "ROzozi/KBaseException.h"
#include "VX9/Interface/KTdmClientSession.h"
#include "VX9/Interface/ZAruConnection.h"
#include "VX9/Interface/tests/KTransportTestSupport.h"
#include "platform/mediaserver/KMediaServerStandIn.h"

using namespace vx9test;
using namespace std::chrono_literals;

namespace {

void WriteAudioInterface(const std::string& address, unsigned port = 14333) {
    rozozi::test::KTestEnvironment::WriteFile(
        rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
        "---\nNetwork:\n  LocalAudioInterface: " + address +
            "\n  LocalAudioPort: " + std::to_string(port) + "\n");
}

// An IPv4 address of this host other than loopback; empty when it has none.
std::string HostAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    std::string found;
    for (ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text,
                  sizeof text);
        if (std::string(text).rfind("127.", 0) != 0)
            found = text;
    }
    freeifaddrs(list);
    return found;
}

// A UDP port of the address that was free a moment ago.
unsigned FreeUdpPort(const std::string& address) {
    rozozi::KUdpReceiverSocket probe(0, address);
    return probe.GetLocalPort();
}

TEST(KTdmClientSession, LocalSideOfTheSession) {
    WriteAudioInterface("192.0.2.10");
    const riviz::KConnectionInfo here = riviz::KTdmClientSession::GetFastestConn("127.0.0.1");
    EXPECT_EQ(here.kind, riviz::ckSharedMemory);
    const riviz::KConnectionInfo remote = riviz::KTdmClientSession::GetFastestConn("10.1.2.3");
    EXPECT_EQ(remote.kind, riviz::ckUdp);
    EXPECT_EQ(remote.address, "192.0.2.10");
    EXPECT_EQ(remote.port, 14333u);
}

TEST(KTdmClientSession, LoopbackAudioInterfaceCannotReachARemoteServer) {
    WriteAudioInterface("127.0.0.1");
    try {
        riviz::KTdmClientSession::GetFastestConn("10.1.2.3");
        FAIL() << "loopback accepted";
    } catch (const riviz::KTdmSessionException& e) {
        EXPECT_STREQ(e.what(),
                     "Invalid configuration for QmxClient:LocalAudioInterface, cannot use "
                     "loopback address");
    }
}

class KTdmSessionRequest : public KMonitorFixture {
protected:
    void SetUp() override {
        KMonitorFixture::SetUp();
        connection.Connect("127.0.0.1", server.Up());
    }
    void TearDown() override {
        connection.Disconnect();
        server.Down();
        KMonitorFixture::TearDown();
    }
    void Create(riviz::KTdmClientSession& session) {
        session.CreateSession(connection.Client(), "127.0.0.1", 5678, 30, 8, 2, 1);
    }
    mediaserver::KMediaServerStandIn server;
    ZAruConnection connection;
};

TEST_F(KTdmSessionRequest, RequestOnTheWire) {
    server.SetSessionAnswer(riviz::KConnectionInfo(riviz::ckSharedMemory, "tdm", 4096, "s1"));
    riviz::KTdmClientSession session(false);
    // The stand-in answers shared memory without creating the segments.
    EXPECT_THROW(Create(session), rozozi::KException);
    EXPECT_FALSE(session.IsActive());

    auto requests = server.Requests(4, 1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].group, 0xFFFFFFFFu);
    EXPECT_EQ(requests[0].id, 0xFFFFFFFFu);
    const std::vector<uint8_t> expected = {
        1,    0,    0, 0, 0,  // local address: empty text
        0,    0,    0, 0,     // port
        1,    0,    0, 0,     // shared memory
        1,    0,    0, 0, 0,  // session name: empty text
        30,   0,    0, 0,     // channels
        0x2E, 0x16, 0, 0,     // device 5678
        8,    0,    0, 0,     // milliseconds per buffer
        2,    0,    0, 0,     // codec
        1,    0,    0, 0,     // packet format
    };
    const auto& payload = requests[0].payload;
    EXPECT_EQ(std::vector<uint8_t>(payload.GetData(), payload.GetData() + payload.GetSize()),
              expected);
}

// Audio both ways over UDP between the session and the media server's end.
TEST_F(KTdmSessionRequest, UdpSessionCarriesBuffersBothWays) {
    const std::string host = HostAddress();
    if (host.empty())
        GTEST_SKIP() << "this host has no address other than loopback";
    const unsigned local = FreeUdpPort(host);
    WriteAudioInterface(host, local);
    rozozi::KUdpIpcChannel media(static_cast<unsigned short>(local), host, 0, host);
    const unsigned mediaPort = media.GetSocket().Receiving().GetLocalPort();
    server.SetSessionAnswer(riviz::KConnectionInfo(riviz::ckUdp, "", mediaPort, "s9"));

    riviz::KTdmClientSession session(true);
    session.CreateSession(connection.Client(), host, 5678, 2, 8, 2, 1);
    EXPECT_TRUE(session.IsActive());
    EXPECT_EQ(session.GetSessionName(), "s9");
    riviz::KClientTdmBuffer sent(2, 8);
    for (uint32_t i = 0; i < sent.samples.GetSize(); ++i)
        sent.samples.GetData()[i] = static_cast<uint8_t>(i * 7);
    // Held until the new session is acknowledged.
    EXPECT_FALSE(session.SendTdmBuffer(sent));
    EXPECT_TRUE(session.IsNewSession());
    EXPECT_FALSE(session.IsNewSession());
    ASSERT_TRUE(session.SendTdmBuffer(sent));

    riviz::KClientTdmBuffer heard;
    ASSERT_TRUE(media.Receive(heard));
    EXPECT_EQ(heard.firstDimension, 2);
    EXPECT_EQ(heard.secondDimension, 8);
    ASSERT_EQ(heard.samples.GetSize(), sent.samples.GetSize());
    EXPECT_EQ(0, memcmp(heard.samples.GetData(), sent.samples.GetData(), sent.samples.GetSize()));

    heard.samples.GetData()[0] = 0xAB;
    ASSERT_TRUE(media.Send(heard));
    riviz::KClientTdmBuffer back;
    ASSERT_TRUE(session.ReceiveTdmBuffer(back));
    ASSERT_EQ(back.samples.GetSize(), heard.samples.GetSize());
    EXPECT_EQ(back.samples.GetData()[0], 0xAB);
}

TEST_F(KTdmSessionRequest, RefusedOrMismatchedAnswersMakeNoSession) {
    riviz::KTdmClientSession session(false);
    server.SetResult(4, 1, 5);
    EXPECT_THROW(Create(session), riviz::KTdmSessionException);
    server.SetResult(4, 1, 0);
    server.SetSessionAnswer(riviz::KConnectionInfo(riviz::ckUdp, "", 16000, "s2"));
    EXPECT_THROW(Create(session), riviz::KTdmSessionException);
    EXPECT_FALSE(session.IsActive());
    riviz::KClientTdmBuffer buffer(30, 8);
    EXPECT_FALSE(session.SendTdmBuffer(buffer));
    EXPECT_FALSE(session.ReceiveTdmBuffer(buffer));
}

}  // namespace
