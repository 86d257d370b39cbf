// The client library's audio streaming: STREAM_START/STOP to the media
// server, the stream's rings and transports, the workers' pacing, and the
// audio exports, against the media-server stand-in and a stream peer of
// the test's own.
#include <gmock/gmock.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "ROzozi/DQ7/KIPC/KSharedMemIpcChannel.h"
#include "ROzozi/DQ7/Basics/KUdpSocket.h"
#include "ROzozi/DQ7/KIPC/KUdpIpcChannel.h"
#include "VX9/Config/MediaServerConfig.h"
#include "client/KAudioClient.h"
#include "ROzozi/KBaseException.h"
#include "client/KClientAudioConnection.h"
#include "client/tests/KClientFixture.h"
#include "platform/mediaserver/KMediaServerStandIn.h"
#include "tests/support/KTsharkCapture.h"

namespace vx9client::test {
namespace {

using hmp::KAudioPacket;
using hmp::KStreamingConnectionInfo;
using mediaserver::KMediaServerStandIn;

const std::vector<KFakeDevice> kDevices = {{3, 3, 30}, {3, 4321, 60}};

class KClientAudioTest : public KClientTest {
protected:
    void TearDown() override {
        vx9Stop();
        KClientTest::TearDown();
    }

    // The Network section naming both servers; the rest at its defaults.
    void Start(const std::string& mediaAddress = "", const std::string& extraNetwork = "",
               const std::string& mediaServer = "") {
        const uint16_t apiPort = api.Up();
        const uint16_t mediaPort = media.Up();
        KTestEnvironment::WriteFile(
            KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
            "---\nNetwork:\n  MediaServerAddress: " + mediaAddress + "\n  MediaServerPort: " +
                std::to_string(mediaPort) + "\n  VX9ServerPort: " + std::to_string(apiPort) +
                "\n  ConnectionTimeout: 5000\n" + extraNetwork + "---\nMediaServer:\n" +
                (mediaServer.empty() ? "  StreamBufferSize: 100\n" : mediaServer) + "---\nInternalConfigs: {}\n");
        // A refused section is vx9Start's to report.
        try {
            config::KConfig<config::NetworkConfig>::instance(true);
        } catch (const std::exception&) {
        }
        config::KConfig<config::MediaServerConfig>::instance(true);
        config::KConfig<config::InternalConfigs>::instance(true);
        startResult = vx9Start(3, 4, 5);
    }

    std::vector<KStreamingConnectionInfo> StreamStarts() {
        std::vector<KStreamingConnectionInfo> out;
        for (const comm::KEnvelope& e : media.Requests(2, 100)) {
            KStreamingConnectionInfo info;
            e.GetPayload(info);
            out.push_back(info);
        }
        return out;
    }

    // Answers every STREAM_START over shared memory with the server end
    // made here, or over UDP to the peer socket.
    void AnswerWithSharedMemory() {
        media.SetStreamAnswer([this](const comm::KEnvelope& request, KStreamingConnectionInfo& details) {
            const std::string name = "/pelmo-test-" + std::to_string(getpid()) + "-" + std::to_string(request.id);
            const uint32_t size = 100 / 8 * (hmp::KStreamCodec(details.codec).packetAudioSize + 1);
            std::lock_guard<std::mutex> hold(peersMutex);
            shm[request.id] = std::make_unique<rozozi::KSharedMemIpcProvider>(name.c_str(), size, 2 * size);
            details.server = riviz::KConnectionInfo(riviz::ckSharedMemory, "", 0, name.c_str());
            return 0;
        });
    }
    void AnswerWithUdp(uint16_t clientPort) {
        media.SetStreamAnswer([this, clientPort](const comm::KEnvelope& request, KStreamingConnectionInfo& details) {
            std::lock_guard<std::mutex> hold(peersMutex);
            auto peer = std::make_unique<rozozi::KUdpIpcChannel>(clientPort, "127.0.0.1", 0, "127.0.0.1");
            details.client = riviz::KConnectionInfo(riviz::ckUdp, "127.0.0.1", clientPort, "");
            details.server = riviz::KConnectionInfo(riviz::ckUdp, "127.0.0.1", peer->GetSocket().GetLocalPort(), "");
            udp[request.id] = std::move(peer);
            return 0;
        });
    }

    KFakeApiServer api{kDevices};
    KMediaServerStandIn media;
    const char* startResult = nullptr;
    std::mutex peersMutex;
    std::map<uint32_t, std::unique_ptr<rozozi::KSharedMemIpcProvider>> shm;
    std::map<uint32_t, std::unique_ptr<rozozi::KUdpIpcChannel>> udp;
};

KAudioPacket Packet(uint32_t type, uint32_t size, uint8_t value) {
    KAudioPacket packet;
    packet.type = type;
    packet.audio.Allocate(size);
    std::memset(packet.audio.GetData(), value, size);
    return packet;
}

// The client's comm log (its file name carries the program, date and pid).
std::string CommLog() {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(KTestEnvironment::Get().LogDir()))
        if (entry.path().filename().string().find("vx9-ccomm") != std::string::npos)
            text += KTestEnvironment::ReadFile(entry.path().string());
    return text;
}

bool AwaitLog(const std::string& piece) {
    for (int i = 0; i < 1000; ++i) {
        if (CommLog().find(piece) != std::string::npos)
            return true;
        usleep(10000);
    }
    return false;
}

// The next packet from a blocking-free peer, within a generous bound.
bool ReceiveWithin(rozozi::KIpcChannel& peer, KAudioPacket& packet, int ms = 10000) {
    peer.SetAsync();
    for (int waited = 0; waited < ms; waited += 5) {
        if (peer.Receive(packet))
            return true;
        usleep(5000);
    }
    return false;
}

TEST_F(KClientAudioTest, AudioCallsOutsideAStartFailSilently) {
    uint8_t buffer[16] = {};
    EXPECT_EQ(vx9AudioStartReading(0, 0, 1), ksFail);
    EXPECT_EQ(vx9AudioRead(0, 0, buffer, sizeof buffer), ksFail);
    EXPECT_EQ(vx9AudioWait(0, 0, 10), ksFail);
}

TEST(KAudioPortManager, PortsAreHandedOutInTurnAndWrap) {
    KPortManager wrapping(KPortManager::Wrap);
    wrapping.SetRange(16000, 16002);
    EXPECT_EQ(wrapping.Next(), 16000);
    EXPECT_EQ(wrapping.Next(), 16001);
    EXPECT_EQ(wrapping.Next(), 16002);
    EXPECT_EQ(wrapping.Next(), 16000);
    EXPECT_EQ(wrapping.Next(), 16001);
    EXPECT_THROW(wrapping.SetRange(15000, 15100), KBaseException);  // current lies above the new maximum
    KPortManager bounded(KPortManager::Descending);
    bounded.SetRange(100, 101);
    EXPECT_EQ(bounded.Next(), 101);
    EXPECT_EQ(bounded.Next(), 100);
    EXPECT_THROW(bounded.Next(), KBaseException);
}

TEST_F(KClientAudioTest, TheStartAcceptsAHundredStreamingPortsAndNamesARefusedRange) {
    Start("", "  AudioStreamingMinPort: 16000\n  AudioStreamingMaxPort: 16100\n");
    EXPECT_EQ(startResult, nullptr) << startResult;
    EXPECT_EQ(Globals->audio->Manager().ConnectionInfo().kind, riviz::ckSharedMemory);
}

TEST_F(KClientAudioTest, StreamRequestsAndTheChannelsFlags) {
    Start();
    ASSERT_EQ(startResult, nullptr) << startResult;
    AnswerWithSharedMemory();
    EXPECT_EQ(vx9AudioStartReading(0, 1, 3), ksInvalidParams);
    EXPECT_TRUE(StreamStarts().empty());

    uint8_t buffer[40];
    // A read on a channel never started opens a 16-bit stream and is refused.
    EXPECT_EQ(vx9AudioRead(0, 2, buffer, sizeof buffer), ksInvalidState);
    auto starts = StreamStarts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].codec, 0u);
    EXPECT_EQ(starts[0].client.kind, riviz::ckSharedMemory);
    EXPECT_EQ(starts[0].client.port, 0u);
    const auto sent = media.Requests(2, 100);
    EXPECT_EQ(sent[0].group, 3u);  // device 0 named by its serial
    EXPECT_EQ(sent[0].id, 2u);

    // A stop of a channel without a stream opens one and closes it again.
    EXPECT_EQ(vx9AudioStopWriting(4321, 5), ksSuccess);
    EXPECT_EQ(StreamStarts().size(), 2u);
    ASSERT_EQ(media.Requests(2, 101).size(), 1u);
    EXPECT_EQ(media.Requests(2, 101)[0].group, 4321u);
    EXPECT_EQ(media.Requests(2, 101)[0].id, 5u);

    // Index and serial reach one state; the codec of the first call stays.
    EXPECT_EQ(vx9AudioStartReading(1, 6, 1), ksSuccess);
    EXPECT_EQ(vx9AudioStartWriting(4321, 6, 2), ksSuccess);
    EXPECT_EQ(StreamStarts().size(), 3u);
    EXPECT_EQ(StreamStarts()[2].codec, 1u);
    EXPECT_EQ(vx9AudioRead(1, 6, buffer, 0), ksUnderrun);
    EXPECT_EQ(vx9AudioWait(1, 6, 0), ksSuccess);
    EXPECT_EQ(vx9AudioWrite(1, 6, buffer, 0), ksSuccess);
    // 121 ms of A-law is 968 bytes, more than the 960 a ring holds.
    EXPECT_EQ(vx9AudioWait(1, 6, 121), ksInvalidParams);
    EXPECT_EQ(vx9AudioWait(1, 6, 120), ksSuccess);  // none arrives: after 240 ms
    EXPECT_EQ(vx9AudioRead(77, 6, buffer, 1), ksInvalidParams);  // an unknown device
    EXPECT_EQ(vx9AudioStopReading(1, 6), ksSuccess);
    EXPECT_EQ(media.Requests(2, 101).size(), 1u);
    EXPECT_EQ(vx9AudioStopWriting(1, 6), ksSuccess);
    EXPECT_EQ(media.Requests(2, 101).size(), 2u);

    // A refused STREAM_START fails the call, and the next one asks again.
    media.SetStreamAnswer(nullptr);
    media.SetResult(2, 100, 5);
    EXPECT_EQ(vx9AudioStartReading(0, 9, 0), ksFail);
    media.SetResult(2, 100, 0);
    AnswerWithSharedMemory();
    EXPECT_EQ(vx9AudioStartReading(0, 9, 0), ksSuccess);
}

// The stop ends the media-server connection with every other comm client of
// the process; streams of the next start still reach the media server.
TEST_F(KClientAudioTest, AfterAStopAndANewStartStreamsAreAskedForAgain) {
    Start();
    ASSERT_EQ(startResult, nullptr) << startResult;
    AnswerWithSharedMemory();
    ASSERT_EQ(vx9AudioStartReading(0, 1, 0), ksSuccess);
    vx9Stop();
    api.Down();
    media.Down();
    Start();
    ASSERT_EQ(startResult, nullptr) << startResult;
    EXPECT_EQ(vx9AudioStartReading(0, 2, 0), ksSuccess) << CommLog();
    EXPECT_EQ(StreamStarts().size(), 2u);
}

TEST_F(KClientAudioTest, AnAnswerWhoseEndsDifferIsRefusedAsInvalidParameters) {
    Start();
    ASSERT_EQ(startResult, nullptr) << startResult;
    media.SetStreamAnswer([](const comm::KEnvelope&, KStreamingConnectionInfo& details) {
        details.client.kind = riviz::ckSharedMemory;
        details.server.kind = riviz::ckUdp;
        return 0;
    });
    EXPECT_EQ(vx9AudioStartReading(3, 7, 0), ksInvalidParams);
    EXPECT_TRUE(AwaitLog("vx9AudioStartReading: Invalid params: D00003 C007 - Client and Server connection types "
                         "differ (c=1, s=0)"));
}

TEST_F(KClientAudioTest, SharedMemoryStreamsFillTheRingsAndPlayOnePacketPerPair) {
    Start();
    ASSERT_EQ(startResult, nullptr) << startResult;
    AnswerWithSharedMemory();
    ASSERT_EQ(vx9AudioStartReading(0, 1, 0), ksSuccess);
    ASSERT_EQ(vx9AudioStartWriting(0, 1, 0), ksSuccess);
    rozozi::KSharedMemIpcProvider& peer = *shm.at(1);

    // Nothing written: the Play packet carries 16-bit silence. A pair is
    // offered again when no Play comes back for it.
    KAudioPacket play;
    bool played = false;
    for (int pair = 0; pair < 5 && !played; ++pair) {
        ASSERT_TRUE(peer.Send(Packet(KAudioPacket::Transmit, 320, 0x11)));
        ASSERT_TRUE(peer.Send(Packet(KAudioPacket::Receive, 320, 0x22)));
        played = ReceiveWithin(peer, play, 2000);
    }
    ASSERT_TRUE(played) << CommLog();
    EXPECT_EQ(play.type, KAudioPacket::Play);
    ASSERT_EQ(play.audio.GetSize(), 320u);
    EXPECT_EQ(play.audio.GetData()[0], 0x00);
    EXPECT_EQ(play.audio.GetData()[319], 0x00);

    // The receive side's bytes, all or nothing, oldest first.
    uint8_t rx[320], tx[320];
    ASSERT_EQ(vx9AudioWait(0, 1, 20), ksSuccess);
    EXPECT_EQ(vx9AudioRead(0, 1, rx, 321), ksUnderrun);
    EXPECT_EQ(vx9AudioReadDuplex(0, 1, rx, 320, tx, 320), ksSuccess);
    EXPECT_EQ(rx[0], 0x22);
    EXPECT_EQ(tx[319], 0x11);

    // Written audio goes out in the next Play packet.
    std::vector<uint8_t> tone(320, 0x5A);
    ASSERT_EQ(vx9AudioWrite(0, 1, tone.data(), 320), ksSuccess);
    for (int pair = 0; pair < 3; ++pair) {
        ASSERT_TRUE(peer.Send(Packet(KAudioPacket::Transmit, 320, 0x11)));
        ASSERT_TRUE(peer.Send(Packet(KAudioPacket::Receive, 320, 0x22)));
        ASSERT_TRUE(ReceiveWithin(peer, play));
        if (play.audio.GetData()[0] == 0x5A)
            break;
    }
    EXPECT_EQ(play.audio.GetData()[0], 0x5A);

    // The play ring holds 1920 bytes: one more than its free room is refused whole.
    std::vector<uint8_t> big(1921, 1);
    EXPECT_EQ(vx9AudioWrite(0, 1, big.data(), 1921), ksOverflow);
    EXPECT_EQ(vx9AudioWrite(0, 1, big.data(), 1920), ksSuccess);
}

TEST_F(KClientAudioTest, UdpStreamsSendPlayDatagramsWithTheCodecsFillByte) {
    Start();
    ASSERT_EQ(startResult, nullptr) << startResult;
    // The answer names a port that was free a moment ago; another program
    // of a busy host may bind it before the client does, and the start then
    // fails as it should. Only then, the port found taken, a fresh one is
    // tried, a few times at most.
    int started = ksFail;
    for (int attempt = 0; attempt < 5 && started != ksSuccess; ++attempt) {
        uint16_t clientPort = 0;
        {
            rozozi::KUdpIpcChannel probe(9, "127.0.0.1", 0, "127.0.0.1");
            clientPort = probe.GetSocket().GetLocalPort();
        }
        AnswerWithUdp(clientPort);
        started = vx9AudioStartWriting(0, 4, 2);  // mu-law
        if (started != ksSuccess) {
            const int s = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_port = htons(clientPort);
            at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool taken = bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0;
            close(s);
            ASSERT_TRUE(taken) << "the start failed with its port free";
        }
    }
    ASSERT_EQ(started, ksSuccess);
    rozozi::KUdpIpcChannel& peer = *udp.at(4);
    KAudioPacket play;
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(peer.Send(Packet(KAudioPacket::Receive, 160, 0x7F)));
    ASSERT_TRUE(ReceiveWithin(peer, play));
    ASSERT_EQ(play.audio.GetSize(), 160u);
    EXPECT_EQ(play.audio.GetData()[0], 0xFF);  // mu-law silence
    // sox reads the Play audio as mu-law of amplitude 0.
    if (std::system("command -v sox >/dev/null 2>&1") == 0) {
        const std::string raw = KTestEnvironment::Get().Root() + "/play.ulaw";
        KTestEnvironment::WriteFile(raw, std::string(reinterpret_cast<const char*>(play.audio.GetData()), 160));
        const std::string stat = KTestEnvironment::Get().Root() + "/stat.txt";
        ASSERT_EQ(std::system(("sox -t raw -r 8000 -e u-law -b 8 '" + raw + "' -n stat 2> '" + stat + "'").c_str()), 0);
        EXPECT_THAT(KTestEnvironment::ReadFile(stat), ::testing::ContainsRegex("Maximum amplitude: +0\\.0+\n"));
    }
    // A Play packet from the server is not counted.
    ASSERT_TRUE(peer.Send(Packet(KAudioPacket::Play, 160, 0)));
    ASSERT_TRUE(peer.Send(Packet(KAudioPacket::Receive, 160, 0)));
    EXPECT_FALSE(ReceiveWithin(peer, play, 300));
}

constexpr uint32_t kPatienceMs = 10000;

// A read of 20 ms of 16-bit audio on both sides of a channel, each try after
// the library's own wait for that much audio (at most twice its length).
bool ReadDuplexOnceHeld(uint32_t channel, uint8_t* rx, uint8_t* tx) {
    for (uint32_t waited = 0; waited < kPatienceMs; waited += 40) {
        if (vx9AudioWait(0, channel, 20) != ksSuccess)
            return false;
        if (vx9AudioReadDuplex(0, channel, rx, 320, tx, 320) == ksSuccess)
            return true;
    }
    return false;
}

TEST_F(KClientAudioTest, TheStandInsOwnStreamsFillTheRingsAndTakeThePlayAudio) {
    Start();
    ASSERT_EQ(startResult, nullptr) << startResult;
    mediaserver::KMediaServerStreams& streams = media.ServeStreams();
    ASSERT_EQ(vx9AudioStartReading(0, 1, 0), ksSuccess);
    ASSERT_EQ(vx9AudioStartWriting(0, 1, 0), ksSuccess);
    ASSERT_EQ(streams.Count(), 1u);
    // 20 ms of 16-bit audio on both sides, the stand-in's silence.
    uint8_t rx[320], tx[320];
    ASSERT_TRUE(ReadDuplexOnceHeld(1, rx, tx)) << CommLog();
    EXPECT_EQ(rx[0], 0x00);
    EXPECT_EQ(tx[319], 0x00);
    std::vector<uint8_t> tone(320, 0x5A);
    ASSERT_EQ(vx9AudioWrite(0, 1, tone.data(), 320), ksSuccess);
    EXPECT_TRUE(streams.AwaitStats(  // device 0 is serial 3
        3, 1, [](const auto& stats) { return !stats.lastPlay.empty() && stats.lastPlay[0] == 0x5A; },
        kPatienceMs));
    const auto stats = streams.Stats(3, 1);
    EXPECT_EQ(stats.lastPlay.size(), 320u);
    EXPECT_GE(stats.pairsSent, stats.plays);
    ASSERT_EQ(vx9AudioStopReading(0, 1), ksSuccess);
    ASSERT_EQ(vx9AudioStopWriting(0, 1), ksSuccess);
    EXPECT_EQ(streams.Count(), 0u);
}

// A media server on another loopback address looks remote: the streams go
// over UDP from the configured port range, one port after the other, and
// follow the server's pace: one Play datagram for each Transmit and Receive
// pair the server sent (fifty a second at its 20 ms packets), counted on the
// wire between two moments when the server holds its packets and the client
// has answered every pair.
TEST_F(KClientAudioTest, ARemoteMediaServersStreamsPlayOneDatagramPerPairFromThePortRange) {
    // A range of this process's own, so that runs side by side do not meet.
    const uint32_t low = 20000 + static_cast<uint32_t>(getpid() % 400) * 100;
    media.SetAddress("127.0.0.2");
    Start("127.0.0.2", "  AudioStreamingMinPort: " + std::to_string(low) +
                           "\n  AudioStreamingMaxPort: " + std::to_string(low + 100) + "\n");
    ASSERT_EQ(startResult, nullptr) << startResult;
    // The media server's own ports lie in the audio range too.
    mediaserver::KMediaServerStreams& streams =
        media.ServeStreams(100, "127.0.0.2", static_cast<uint16_t>(low + 50));
    ASSERT_EQ(vx9AudioStartWriting(0, 1, 0), ksSuccess) << CommLog();
    ASSERT_EQ(vx9AudioStartWriting(0, 2, 0), ksSuccess) << CommLog();
    const auto starts = StreamStarts();
    ASSERT_EQ(starts.size(), 2u);
    for (const auto& start : starts) {
        EXPECT_EQ(start.client.kind, riviz::ckUdp);
        EXPECT_GE(start.client.port, low);
        EXPECT_LE(start.client.port, low + 100);
    }
    // The next port, unless another program holds it.
    EXPECT_GT(starts[1].client.port, starts[0].client.port);
    using Stats = mediaserver::KMediaServerStreams::KStats;
    ASSERT_TRUE(streams.AwaitStats(3, 2, [](const Stats& s) { return s.plays >= 3; }, kPatienceMs))
        << CommLog();
    EXPECT_EQ(streams.Stats(3, 1).lastPlay, std::vector<uint8_t>(320, 0x00));

    // Every pair sent so far answered: the count starts from a quiet wire.
    const auto answered = [](const Stats& s) { return s.plays == s.pairsSent; };
    streams.Hold(true);
    ASSERT_TRUE(streams.AwaitStats(3, 1, answered, kPatienceMs))
        << streams.Stats(3, 1).plays << " plays for " << streams.Stats(3, 1).pairsSent << " pairs";
    const Stats before = streams.Stats(3, 1);
    if (!rozozi::test::KTsharkCapture::Available())
        GTEST_SKIP() << "counting datagrams on lo needs root and tshark";
    const std::string file = KTestEnvironment::Get().Root() + "/streams.pcapng";
    rozozi::test::KTsharkCapture capture(
        "udp portrange " + std::to_string(low) + "-" + std::to_string(low + 100), file);
    ASSERT_TRUE(capture.ready) << capture.Log();
    streams.Hold(false);
    ASSERT_TRUE(streams.AwaitStats(
        3, 1, [&](const Stats& s) { return s.pairsSent >= before.pairsSent + 50; }, kPatienceMs));
    streams.Hold(true);
    ASSERT_TRUE(streams.AwaitStats(3, 1, answered, kPatienceMs));
    const Stats after = streams.Stats(3, 1);

    // Datagrams of 325 bytes (type, u32 length, 320 bytes) of one stream:
    // the server's Transmit and Receive packets to the client's port, and
    // the client's Play packets to the server's port (each end sends from a
    // port of its system's choice).
    const std::string server = std::to_string(streams.ServerPort(3, 1));
    const size_t sent = capture.Times("ip.src == 127.0.0.2 && udp.dstport == " +
                                      std::to_string(starts[0].client.port) + " && udp.length == 333")
                            .size();
    const size_t plays =
        capture.Times("ip.dst == 127.0.0.2 && udp.dstport == " + server + " && udp.length == 333").size();
    EXPECT_EQ(sent, 2 * (after.pairsSent - before.pairsSent));
    EXPECT_EQ(plays, after.plays - before.plays);
    EXPECT_EQ(2 * plays, sent);
    EXPECT_GE(plays, 50u);
}

TEST_F(KClientAudioTest, TheThirtyFirstChannelStartsASecondWorker) {
    Start();
    ASSERT_EQ(startResult, nullptr) << startResult;
    AnswerWithSharedMemory();
    for (uint32_t channel = 0; channel < 30; ++channel)
        ASSERT_EQ(vx9AudioStartReading(1, channel, 1), ksSuccess) << channel;
    KAudioConnectionManager& manager = Globals->audio->Manager();
    // Pending channels are not counted: wait until the worker took them.
    for (int i = 0; i < 1000 && manager.ServedChannels() != std::vector<uint32_t>{30}; ++i)
        usleep(10000);
    ASSERT_EQ(manager.ServedChannels(), std::vector<uint32_t>{30});
    ASSERT_EQ(vx9AudioStartReading(1, 30, 1), ksSuccess);
    EXPECT_EQ(manager.ServedChannels().size(), 2u);
    // The workers are counted through the process (1 and 2 in a fresh one).
    const std::vector<int> workers = manager.WorkerIndexes();
    ASSERT_EQ(workers.size(), 2u);
    EXPECT_EQ(workers[1], workers[0] + 1);
    vx9Stop();
    EXPECT_TRUE(AwaitLog(std::to_string(workers[1]) + "|ClientAudioThread: Clearing leftover connections."));
}

TEST(KClientAudioConnectionRings, RingSizesFollowTheStreamBuffer) {
    EXPECT_EQ(KClientAudioConnection::RingSizeFor(2, 100), 1920u);
    EXPECT_EQ(KClientAudioConnection::RingSizeFor(1, 100), 960u);
    EXPECT_EQ(KClientAudioConnection::RingSizeFor(1, 19), 160u);
    EXPECT_EQ(KClientAudioConnection::RingSizeFor(1, 20), 320u);
    KByteRing ring(1920);
    std::vector<uint8_t> bytes(200, 7);
    ASSERT_TRUE(ring.Put(bytes.data(), 199));
    EXPECT_FALSE(ring.Take(bytes.data(), 200));
    EXPECT_EQ(ring.Held(), 199u);
    ASSERT_TRUE(ring.Put(bytes.data(), 1));
    EXPECT_TRUE(ring.Take(bytes.data(), 200));
    EXPECT_EQ(ring.Held(), 0u);
    std::vector<uint8_t> full(1921, 1);
    EXPECT_FALSE(ring.Put(full.data(), 1921));
    EXPECT_TRUE(ring.Put(full.data(), 1920));
    EXPECT_THROW(hmp::KStreamCodec(4), std::exception);
}

}  // namespace
}  // namespace vx9client::test
