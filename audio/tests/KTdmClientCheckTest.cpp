// The main library's TDM session client against this library: 30 channels
// of 8 ms, audio written on either side read on the other.

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include "ROzozi/DQ7/Basics/KUdpSocket.h"
#include "audio/tests/KAudioFixture.h"
#include "board/Common/TdmSession/KTdmClientSession.h"
#include "board/Common/TdmSession/ZAruClient.h"
#include "tests/support/KTsharkCapture.h"

namespace audio::test {
namespace {

constexpr uint32_t kDevice = 4321;
constexpr uint16_t kChannels = 30;
constexpr uint16_t kInterval = 8;
constexpr uint32_t kBlock = 8 * kInterval;

class KTdmClientCheck : public KAudioTest {
protected:
    void SetUp() override {
        KAudioTest::SetUp();
        client.Connect("check", "127.0.0.1", ServerPort(), comm::KHelloMsg::MediaServer, 3, 4, 5,
                       kWaitMs, true);
    }
    void TearDown() override {
        client.Shutdown();
        KAudioTest::TearDown();
    }

    using Exchange = std::function<bool(riviz::KClientTdmBuffer&, riviz::KClientTdmBuffer&)>;

    // The peer's audio of channel c in buffer n is 0x10 + c + n; the
    // application's is 0x80 + c. Both reach the other side.
    static void MovesAudioBothWays(const Exchange& exchange) {
        uint8_t mine[kBlock], theirs[kBlock];
        riviz::KClientTdmBuffer in;
        // The session's worker pre-fills 48 ms of silence each way when it
        // starts: the first exchange shows it runs, and takes one block of it.
        riviz::KClientTdmBuffer first(kChannels, kInterval);
        std::memset(first.samples.GetData(), 0x01, first.samples.GetSize());
        ASSERT_TRUE(exchange(first, in));
        for (int n = 0; n < 8; ++n) {
            riviz::KClientTdmBuffer out(kChannels, kInterval);
            for (uint32_t c = 0; c < kChannels; ++c)
                std::memset(out.samples.GetData() + c * kBlock, 0x10 + c + n, kBlock);
            for (uint32_t c = 0; c < kChannels; ++c) {
                std::memset(mine, 0x80 + c, kBlock);
                ASSERT_EQ(vx9AudioWrite(kDevice, c, kInterval, mine, kBlock), 1);
            }
            ASSERT_TRUE(exchange(out, in)) << n;
            ASSERT_EQ(in.firstDimension, kChannels);
            ASSERT_EQ(in.samples.GetSize(), kChannels * kBlock);
            for (uint32_t c = 0; c < kChannels; ++c) {
                const uint8_t expected = n < 5 ? 0xD5 : uint8_t(0x80 + c);
                ASSERT_EQ(in.samples.GetData()[c * kBlock], expected) << n << " " << c;
                ASSERT_EQ(in.samples.GetData()[c * kBlock + kBlock - 1], expected);
            }
        }
        for (uint32_t c = 0; c < kChannels; ++c) {
            for (int n = 0; n < 7; ++n)  // the silence and the first block
                ASSERT_EQ(vx9AudioRead(kDevice, c, kInterval, theirs, kBlock), 1);
            for (int n = 0; n < 8; ++n) {
                ASSERT_EQ(vx9AudioRead(kDevice, c, kInterval, theirs, kBlock), 1);
                EXPECT_EQ(std::vector<uint8_t>(theirs, theirs + kBlock),
                          std::vector<uint8_t>(kBlock, uint8_t(0x10 + c + n)));
            }
        }
    }

    // The session client refuses a loopback audio interface, so a UDP
    // session is asked for as it asks, from a loopback port of this test;
    // the audio channel then opens as the client opens it.
    struct KUdpSession {
        riviz::KConnectionRequest request;
        riviz::KConnectionInfo answer;
        std::unique_ptr<rozozi::KUdpIpcChannel> udp;
    };
    KUdpSession OpenUdp() {
        KUdpSession session;
        riviz::KConnectionRequest& request = session.request;
        request.info = riviz::KConnectionInfo(riviz::ckUdp, "127.0.0.1", FreeUdpPort(), "");
        request.firstDimension = kChannels;
        request.device = kDevice;
        request.secondDimension = kInterval;
        request.codec = 1;
        comm::KEnvelope envelope(riviz::KTdmClientSession::AudioModule,
                                 riviz::KTdmClientSession::SessionRequest,
                                 comm::KEnvelope::NoRoute, comm::KEnvelope::NoRoute, request);
        if (client.SendCommand(envelope, session.answer) != 0 ||
            session.answer.kind != riviz::ckUdp)
            return session;
        session.udp = std::make_unique<rozozi::KUdpIpcChannel>(
            uint16_t(session.answer.port), "127.0.0.1", uint16_t(request.info.port), "127.0.0.1");
        const timeval limit{kWaitMs / 1000, 0};
        setsockopt(session.udp->GetSocket().Receiving().GetHandle(), SOL_SOCKET, SO_RCVTIMEO,
                   &limit, sizeof limit);
        return session;
    }

    hmp::ZAruClient client;
};

TEST_F(KTdmClientCheck, SharedMemorySessionOfThirtyChannels) {
    riviz::KTdmClientSession session(false);
    // A media server on this host is reached through shared memory.
    session.CreateSession(client, "", kDevice, kChannels, kInterval, 1, 0);
    ASSERT_TRUE(session.IsActive());
    const rozozi::kstring name = session.GetSessionName();
    EXPECT_EQ(name.compare(0, 5, "[].1."), 0) << name;
    EXPECT_NE(name.find(".4321.30.1.0.8.S0"), rozozi::kstring::npos) << name;
    // The session's own cushion of ten silent buffers comes first.
    riviz::KClientTdmBuffer cushion;
    for (int n = 0; n < 10; ++n)
        ASSERT_TRUE(session.ReceiveTdmBuffer(cushion)) << n;
    // The transport never waits: what the worker wrote is there once it did.
    MovesAudioBothWays([&](riviz::KClientTdmBuffer& out, riviz::KClientTdmBuffer& in) {
        session.SendTdmBuffer(out);
        for (int round = 0; round < kWaitMs; ++round) {
            if (session.ReceiveTdmBuffer(in))
                return true;
            usleep(1000);
        }
        return false;
    });
}

TEST_F(KTdmClientCheck, UdpSessionOfThirtyChannels) {
    KUdpSession session = OpenUdp();
    ASSERT_TRUE(session.udp);
    MovesAudioBothWays([&](riviz::KClientTdmBuffer& out, riviz::KClientTdmBuffer& in) {
        return session.udp->Send(out) && session.udp->Receive(in);
    });
}

// Each buffer of the peer goes out on its own 8 ms deadline, so that the
// session runs at the pace of a real one; the library answers each.
TEST_F(KTdmClientCheck, LoopbackCarriesOneHundredTwentyFiveBuffersASecond) {
    if (!rozozi::test::KTsharkCapture::Available())
        GTEST_SKIP() << "capturing on lo needs root and tshark";
    KUdpSession session = OpenUdp();
    ASSERT_TRUE(session.udp);
    const riviz::KConnectionRequest& request = session.request;
    const std::string file = KTestEnvironment::Get().Root() + "/lo.pcapng";
    // The library's datagrams leave from a port of the system's choice and
    // go to the peer's audio port.
    rozozi::test::KTsharkCapture capture("udp port " + std::to_string(request.info.port), file,
                                         3 * kWaitMs);
    ASSERT_TRUE(capture.ready) << capture.Log();
    constexpr int kBuffers = 250;  // two seconds
    riviz::KClientTdmBuffer out(kChannels, kInterval), in;
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    for (int n = 0; n < kBuffers; ++n) {
        ASSERT_TRUE(session.udp->Send(out));
        ASSERT_TRUE(session.udp->Receive(in)) << n;
        deadline.tv_nsec += kInterval * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_nsec -= 1000000000L;
            ++deadline.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
    }
    // 1928 bytes: channel count, interval, block size and 30 × 64 samples.
    // tshark may miss the first datagrams while its filter attaches: the
    // rate is taken over what it saw, at least a second of it.
    const std::string towardsPeer = "udp.dstport == " + std::to_string(request.info.port);
    const std::vector<double> sent =
        capture.Times(towardsPeer + " && udp.length == " + std::to_string(8 + 1928));
    EXPECT_EQ(capture.Times(towardsPeer).size(), sent.size());
    ASSERT_GE(sent.size(), 125u);
    // The median gap: a stall of this loaded test, and the burst that
    // catches up after it, move the mean but not the median.
    std::vector<double> gaps;
    for (size_t k = 1; k < sent.size(); ++k)
        gaps.push_back(sent[k] - sent[k - 1]);
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    EXPECT_NEAR(1.0 / gaps[gaps.size() / 2], 125.0, 12.5);
}

}  // namespace
}  // namespace audio::test
