#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ROzozi/DQ7/Basics/KUdpSocket.h"
#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfig.h"
#include "VX9/Interface/ZAruConnection.h"
#include "VX9/Interface/tests/KTransportTestSupport.h"
#include "board/Common/ConfigSections/NetworkConfig.h"
#include "board/Common/TdmSession/KTdmClientSession.h"
#include "platform/mediaserver/KMediaServerStandIn.h"

using namespace vx9test;
using namespace std::chrono_literals;

namespace {

constexpr auto kWait = 10s;
constexpr uint16_t kChannels = 30;
constexpr uint16_t kMs = 8;

// The Network section as the next session reads it.
void WriteNetwork(const std::string& server, unsigned audioPort = 14200) {
    rozozi::test::KTestEnvironment::WriteFile(
        rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
        "---\nNetwork:\n  MediaServerAddress: \"" + server +
            "\"\n  LocalAudioPort: " + std::to_string(audioPort) + "\n");
    config::KConfig<config::NetworkConfig>::instance(true);
}

// Every session of the process takes the next local port: a probe shows
// which one that is, and the base is moved so that the next session gets a
// port that was free a moment ago.
void WriteNetworkWithFreeAudioPort(const std::string& server) {
    WriteNetwork(server, 20000);
    riviz::KTdmClientSession probe(false);
    const uint32_t next = probe.GetFastestConn("").port + 1 - 20000;
    rozozi::KUdpReceiverSocket free(0, "127.0.0.1");
    WriteNetwork(server, free.GetLocalPort() - next);
}

// Segment names carry the device number: a process's own keeps parallel
// test processes apart.
uint32_t OwnDevice() { return 1000 + static_cast<uint32_t>(getpid()) % 60000; }

riviz::KClientTdmBuffer Filled(uint8_t value) {
    riviz::KClientTdmBuffer buffer(kChannels, kMs);
    std::memset(buffer.samples.GetData(), value, buffer.samples.GetSize());
    return buffer;
}

bool AllBytes(const riviz::KClientTdmBuffer& buffer, uint8_t value) {
    if (buffer.samples.GetSize() != uint32_t(kChannels) * kMs * 8)
        return false;
    for (uint32_t i = 0; i < buffer.samples.GetSize(); ++i)
        if (buffer.samples.GetData()[i] != value)
            return false;
    return true;
}

// The transports are asynchronous: what the other side wrote is there once
// it crossed, which the test waits for with a bound.
template <typename Receive>
bool ReceiveWithin(Receive receive) {
    const auto end = std::chrono::steady_clock::now() + kWait;
    while (!receive()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(KTdmClientSession, TransportFollowsTheMediaServerAddress) {
    struct Case {
        const char* server;
        uint32_t kind;
    } cases[] = {{"127.0.0.1", riviz::ckSharedMemory},
                 {"localhost", riviz::ckSharedMemory},
                 {"", riviz::ckSharedMemory},
                 {"127.0.0.2", riviz::ckUdp}};
    for (const Case& c : cases) {
        WriteNetwork(c.server);
        riviz::KTdmClientSession session(false);
        const riviz::KConnectionInfo first = session.GetFastestConn("");
        const riviz::KConnectionInfo second = session.GetFastestConn("");
        EXPECT_EQ(first.kind, c.kind) << c.server;
        EXPECT_EQ(second.port, first.port + 1) << c.server;
        EXPECT_GE(first.port, 14200u);
        EXPECT_TRUE(first.name.empty());
    }
    // An empty local address becomes the one that routes to the server.
    riviz::KTdmClientSession session(false);
    EXPECT_EQ(session.GetFastestConn("").address, "127.0.0.1");
    EXPECT_EQ(session.GetFastestConn("192.0.2.7").address, "192.0.2.7");
}

TEST(KTdmClientSession, LoopbackAudioInterfaceIsRefused) {
    WriteNetwork("10.1.2.3");
    riviz::KTdmClientSession session(false);
    for (const char* local : {"127.0.0.1", "localhost"}) {
        try {
            session.GetFastestConn(local);
            FAIL() << local << " accepted";
        } catch (const riviz::KTdmSessionException& e) {
            EXPECT_STREQ(e.what(),
                         "Invalid configuration for QmxClient:LocalAudioInterface, cannot use "
                         "loopback address");
        }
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
    void Create(riviz::KTdmClientSession& session, uint16_t channels = kChannels) {
        session.CreateSession(connection.Client(), "", OwnDevice(), channels, kMs, 1, 1);
    }
    rozozi::KIpcChannel& ServerEnd(size_t n) {
        rozozi::KIpcChannel* end = server.WaitForTdmSession(n, kWait);
        EXPECT_NE(end, nullptr);
        end->SetAsync();
        return *end;
    }
    mediaserver::KMediaServerStandIn server;
    ZAruConnection connection;
};

TEST_F(KTdmSessionRequest, RequestOnTheWire) {
    WriteNetwork("127.0.0.1", 14250);
    server.ServeTdmSessions();
    riviz::KTdmClientSession session(false);
    session.CreateSession(connection.Client(), "", 5678, 30, 8, 2, 1);
    auto requests = server.Requests(4, 1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].group, 0xFFFFFFFFu);
    EXPECT_EQ(requests[0].id, 0xFFFFFFFFu);
    const auto& payload = requests[0].payload;
    std::vector<uint8_t> bytes(payload.GetData(), payload.GetData() + payload.GetSize());
    ASSERT_EQ(bytes.size(), 38u);
    const uint32_t port = bytes[5] | bytes[6] << 8 | bytes[7] << 16 | uint32_t(bytes[8]) << 24;
    EXPECT_GE(port, 14250u);
    const std::vector<uint8_t> expected = {
        1,    0,    0,  0, 0,  // local address: empty text
        uint8_t(port), uint8_t(port >> 8), 0, 0,  // local port
        1,    0,    0,  0,     // shared memory
        1,    0,    0,  0, 0,  // session name: empty text
        30,   0,    0,  0,     // channels
        0x2E, 0x16, 0,  0,     // device 5678
        8,    0,    0,  0,     // milliseconds per buffer
        2,    0,    0,  0,     // codec
        1,    0,    0,  0,     // packet format
    };
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(session.GetSessionName(),
              "[].1." + std::to_string(port) + ".5678.30.2.1.8.S0");
}

// The pre-fill carries the stream through the first ten cycles; then the
// ring runs dry, and what the media server sends comes out in order.
TEST_F(KTdmSessionRequest, SharedMemorySessionStartsWithTenSilentBuffers) {
    WriteNetwork("127.0.0.1");
    server.ServeTdmSessions();
    riviz::KTdmClientSession session(false);
    Create(session);
    ASSERT_TRUE(session.IsActive());
    EXPECT_EQ(session.JitterBufferFillPos(), 25u);  // 10 × 100 / 40
    rozozi::KIpcChannel& media = ServerEnd(0);
    riviz::KClientTdmBuffer heard;
    for (int n = 0; n < 10; ++n) {
        ASSERT_TRUE(session.ReceiveTdmBuffer(heard)) << n;
        EXPECT_TRUE(AllBytes(heard, riviz::KTdmClientSession::Silence)) << n;
        EXPECT_EQ(heard.firstDimension, kChannels);
        EXPECT_EQ(heard.secondDimension, kMs);
    }
    EXPECT_FALSE(session.ReceiveTdmBuffer(heard));
    EXPECT_EQ(session.JitterBufferFillPos(), 0u);

    for (uint8_t v = 1; v <= 3; ++v) {
        riviz::KClientTdmBuffer sent = Filled(v);
        ASSERT_TRUE(media.Send(sent));
    }
    for (uint8_t v = 1; v <= 3; ++v) {
        ASSERT_TRUE(ReceiveWithin([&] { return session.ReceiveTdmBuffer(heard); })) << int(v);
        EXPECT_TRUE(AllBytes(heard, v)) << int(v);
    }
    riviz::KClientTdmBuffer mine = Filled(0x42), got;
    session.SendTdmBuffer(mine);
    ASSERT_TRUE(ReceiveWithin([&] { return media.Receive(got); }));
    EXPECT_TRUE(AllBytes(got, 0x42));
}

TEST_F(KTdmSessionRequest, UdpSessionCarriesBuffersBothWays) {
    WriteNetworkWithFreeAudioPort("127.0.0.2");
    server.ServeTdmSessions("127.0.0.2");
    riviz::KTdmClientSession session(false);
    Create(session);
    ASSERT_TRUE(session.IsActive());
    EXPECT_NE(session.GetLocalPort(), 0u);
    EXPECT_NE(session.GetRemotePort(), 0u);
    rozozi::KIpcChannel& media = ServerEnd(0);

    riviz::KClientTdmBuffer mine = Filled(0x17), got;
    session.SendTdmBuffer(mine);
    ASSERT_TRUE(ReceiveWithin([&] { return media.Receive(got); }));
    EXPECT_TRUE(AllBytes(got, 0x17));
    // Sent behind the ten silent buffers of the pre-fill.
    riviz::KClientTdmBuffer theirs = Filled(0x99);
    ASSERT_TRUE(media.Send(theirs));
    riviz::KClientTdmBuffer heard;
    for (int n = 0; n < 10; ++n) {
        ASSERT_TRUE(session.ReceiveTdmBuffer(heard));
        EXPECT_TRUE(AllBytes(heard, riviz::KTdmClientSession::Silence)) << n;
    }
    ASSERT_TRUE(ReceiveWithin([&] { return session.ReceiveTdmBuffer(heard); }));
    EXPECT_TRUE(AllBytes(heard, 0x99));
}

// A held session moves nothing until its owner took note of it; an
// underrun soon after the start pre-fills the ring again.
TEST_F(KTdmSessionRequest, HeldSessionWaitsForAcknowledgement) {
    WriteNetwork("127.0.0.1");
    server.ServeTdmSessions();
    riviz::KTdmClientSession session(true);
    const uint32_t started = riviz::curr_time();
    Create(session);
    rozozi::KIpcChannel& media = ServerEnd(0);
    riviz::KClientTdmBuffer mine = Filled(0x11), heard;
    session.SendTdmBuffer(mine);
    EXPECT_FALSE(session.ReceiveTdmBuffer(heard));
    EXPECT_TRUE(session.IsNewSession());
    EXPECT_FALSE(session.IsNewSession());
    EXPECT_FALSE(media.Receive(heard)) << "sent while held";

    for (int n = 0; n < 10; ++n)
        ASSERT_TRUE(session.ReceiveTdmBuffer(heard));
    EXPECT_FALSE(session.ReceiveTdmBuffer(heard));
    if (riviz::curr_time() - started < riviz::KTdmClientSession::StartupSeconds) {
        EXPECT_EQ(session.JitterBufferFillPos(), 25u);
        ASSERT_TRUE(session.ReceiveTdmBuffer(heard));
        EXPECT_TRUE(AllBytes(heard, riviz::KTdmClientSession::Silence));
    }
    session.SendTdmBuffer(mine);
    ASSERT_TRUE(ReceiveWithin([&] { return media.Receive(heard); }));
    EXPECT_TRUE(AllBytes(heard, 0x11));
}

TEST_F(KTdmSessionRequest, RecreatedSessionOpensAgainWithTheKeptValues) {
    WriteNetwork("127.0.0.1");
    server.ServeTdmSessions();
    riviz::KTdmClientSession session(false);
    // Never created: nothing to ask the media server for.
    session.RecreateSession(connection.Client(), "");
    EXPECT_TRUE(server.Requests(4, 1).empty());
    EXPECT_FALSE(session.IsActive());
    Create(session);
    EXPECT_TRUE(session.IsNewSession());
    session.RecreateSession(connection.Client(), "");
    EXPECT_TRUE(session.IsNewSession());
    auto requests = server.Requests(4, 1);
    ASSERT_EQ(requests.size(), 2u);
    riviz::KConnectionRequest first, second;
    requests[0].GetPayload(first);
    requests[1].GetPayload(second);
    EXPECT_EQ(second.device, OwnDevice());
    EXPECT_EQ(second.firstDimension, first.firstDimension);
    EXPECT_EQ(second.secondDimension, first.secondDimension);
    EXPECT_EQ(second.packetFormat, first.packetFormat);
    EXPECT_EQ(second.info.port, first.info.port + 1);
    // Audio runs on the new session's segments.
    rozozi::KIpcChannel& media = ServerEnd(1);
    riviz::KClientTdmBuffer mine = Filled(0x33), got;
    session.SendTdmBuffer(mine);
    ASSERT_TRUE(ReceiveWithin([&] { return media.Receive(got); }));
    EXPECT_TRUE(AllBytes(got, 0x33));
}

TEST_F(KTdmSessionRequest, FailedCreationLeavesNoSession) {
    WriteNetwork("127.0.0.1");
    riviz::KTdmClientSession session(false);
    server.SetResult(4, 1, 5);
    try {
        Create(session);
        FAIL() << "refusal accepted";
    } catch (const rozozi::KException& e) {
        EXPECT_STREQ(e.what(), "Could not create new OBX audio session (5)");
    }
    // Accepted, but the segments it names are not there.
    server.SetResult(4, 1, 0);
    server.SetSessionAnswer(riviz::KConnectionInfo(riviz::ckSharedMemory, "absent", 4096, "s1"));
    EXPECT_THROW(Create(session), rozozi::KException);
    EXPECT_FALSE(session.IsActive());
    EXPECT_EQ(session.JitterBufferFillPos(), 0u);
    riviz::KClientTdmBuffer buffer(kChannels, kMs);
    session.SendTdmBuffer(buffer);
    EXPECT_FALSE(session.ReceiveTdmBuffer(buffer));
}

TEST_F(KTdmSessionRequest, PrefillRefusesDimensionsABufferCannotCarry) {
    WriteNetworkWithFreeAudioPort("127.0.0.2");
    // The stand-in would refuse the request itself: a fixed answer lets it
    // reach the pre-fill.
    rozozi::KUdpReceiverSocket peer(0, "127.0.0.2");
    server.SetSessionAnswer(riviz::KConnectionInfo(riviz::ckUdp, "", peer.GetLocalPort(), "s"));
    riviz::KTdmClientSession session(false);
    try {
        session.CreateSession(connection.Client(), "", OwnDevice(), 70000, kMs, 1, 0);
        FAIL() << "70000 channels accepted";
    } catch (const rozozi::KException& e) {
        EXPECT_STREQ(e.what(), "Invalid client TDMoE buffer initialization info (70000,8)");
    }
    EXPECT_FALSE(session.IsActive());
}

}  // namespace
