// The library's start and stop, the media server's answers, and the device
// sessions as a peer and the application see them.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "ROzozi/DQ7/Basics/KSharedMemory.h"
#include "ROzozi/DQ7/Basics/KUdpSocket.h"
#include "ROzozi/KClock.h"
#include "audio/KConnection.h"
#include "audio/KConnectionManager.h"
#include "audio/KDevice.h"
#include "audio/Interlacer.h"
#include "audio/tests/KAudioFixture.h"

namespace audio::test {
namespace {

// The peer's end of a UDP session: its own port for the request, then a
// channel towards the port the library answered.
class KUdpPeer {
public:
    // The request must name this port before the library's port is known, so the number is picked
    // here and the socket waits for Open.
    KUdpPeer() : port(FreeUdpPort()) {}
    void Open(uint16_t libraryPort) {
        channel = std::make_unique<rozozi::KUdpIpcChannel>(libraryPort, "127.0.0.1", port,
                                                           "127.0.0.1");
        // Without a limit an answer that stays out would hold the test in Receive for good; the
        // wait ends after kWaitMs, here 10 seconds.
        const timeval limit{kWaitMs / 1000, 0};
        setsockopt(channel->GetSocket().Receiving().GetHandle(), SOL_SOCKET, SO_RCVTIMEO, &limit,
                   sizeof limit);
    }
    // Takes the first buffer that arrives after the send, so a test must collect one answer for
    // each accepted buffer or a later call gets an old one.
    bool Exchange(riviz::KClientTdmBuffer& out, riviz::KClientTdmBuffer& in) {
        return channel->Send(out) && channel->Receive(in);
    }
    const uint16_t port;
    std::unique_ptr<rozozi::KUdpIpcChannel> channel;
};

riviz::KClientTdmBuffer Buffer(uint16_t channels, uint16_t interval, uint8_t fill) {
    riviz::KClientTdmBuffer buffer(channels, interval);
    std::memset(buffer.samples.GetData(), fill, buffer.samples.GetSize());
    return buffer;
}

// ---- Start and stop ---------------------------------------------------------

TEST(KAudioSystemTest, PortRangeOfAtLeastHundredPortsStarts) {
    // The width is maximum less minimum: 50000 to 50099 gives 99 and is refused, while the base
    // plus 100 is just enough. The second case has its maximum below its minimum, which an
    // unsigned difference would turn into a large width.
    struct Case {
        unsigned minimum, maximum;
        const char* failure;
    } cases[] = {
        {50000, 50099, "Invalid port range 50000-50099 (<100)"},
        {50000, 49000, "Invalid port range 50000-49000 (<100)"},
        {AudioBase(), AudioBase() + 100u, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maximum);
        Configure(c.minimum, c.maximum);
        const char* result = vx9AudioInitialize();
        if (c.failure) {
            ASSERT_NE(result, nullptr);
            EXPECT_STREQ(result, c.failure);
        } else {
            EXPECT_EQ(result, nullptr) << result;
            EXPECT_EQ(vx9AudioInitialize(), nullptr);  // again: already started
        }
        vx9AudioFinalize();
        vx9AudioFinalize();
    }
}

TEST(KAudioSystemTest, RestartCannotMoveTheRangeBelowItsNextPort) {
    Configure(AudioBase(), AudioBase() + 100u);
    ASSERT_EQ(vx9AudioInitialize(), nullptr);
    vx9AudioFinalize();
    // This range is 150 ports wide, so the width rule lets it through and the refusal comes from
    // its lying below the next port kept from the first start.
    Configure(AudioBase() - 300u, AudioBase() - 150u);
    const char* result = vx9AudioInitialize();
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result, "It is not possible to change port range");
    vx9AudioFinalize();
}

TEST(KAudioSystemTest, DataFunctionsAnswerZeroWhileNotInitialised) {
    uint8_t buffer[64] = {};
    // The sum is zero as long as no call reports success or bytes, so one comparison covers all
    // five functions. It is made once before the start and once after the stop.
    auto all = [&] {
        return vx9AudioRead(1, 0, 8, buffer, 64) + vx9AudioReadAll(1, 0, buffer, 64) +
               vx9AudioWrite(1, 0, 8, buffer, 64) + vx9AudioWait(1, 0, 8) + vx9AudioClear(1, 0);
    };
    EXPECT_EQ(all(), 0);
    Configure(AudioBase(), AudioBase() + 100u);
    ASSERT_EQ(vx9AudioInitialize(), nullptr);
    vx9AudioFinalize();
    EXPECT_EQ(all(), 0);
}

TEST(KAudioSystemTest, TakenServerPortFailsTheStart) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    Configure(AudioBase(), AudioBase() + 100u, ntohs(address.sin_port));
    const char* result = vx9AudioInitialize();
    EXPECT_NE(result, nullptr);
    uint8_t buffer[64];
    // KSystem::Start sets its flag only after the server runs, so a failed start leaves the data
    // functions answering zero.
    EXPECT_EQ(vx9AudioReadAll(1, 0, buffer, 64), 0);  // not initialised
    close(fd);
    // The port free again, the library starts.
    Configure(AudioBase(), AudioBase() + 100u);
    EXPECT_EQ(vx9AudioInitialize(), nullptr);
    vx9AudioFinalize();
}

// ---- The media server's answers ---------------------------------------------

TEST_F(KAudioTest, UdpRequestIsAnsweredWithTheFirstAudioPortAndTheSessionName) {
    KRawPeer peer;
    ASSERT_TRUE(peer.connected);
    EXPECT_EQ(peer.serverHello.service, comm::KHelloMsg::MediaServer);
    EXPECT_EQ(peer.serverHello.major, 3u);
    EXPECT_EQ(peer.serverHello.minor, 4u);
    EXPECT_EQ(peer.serverHello.build, 5u);
    KAnswer answer = peer.Session(Request(riviz::ckUdp, 14200, 1234, 30, 0, 8));
    ASSERT_FALSE(answer.failed) << answer.Text();
    EXPECT_EQ(answer.code, 0u);
    const riviz::KConnectionInfo info = answer.Info();
    EXPECT_EQ(info.kind, uint32_t(riviz::ckUdp));
    EXPECT_EQ(info.address, "127.0.0.1");
    EXPECT_EQ(info.port, minPort);
    // The name is the request written out: kind 0, port 14200, device 1234, 30 channels, codec 1,
    // format 0, 8 ms, then sequence 0 as S0.
    EXPECT_EQ(info.name, "[127.0.0.1].0.14200.1234.30.1.0.8.S0");
    // The next session takes the next port.
    EXPECT_EQ(peer.Session(Request(riviz::ckUdp, 14200, 1235, 30, 0, 8)).Info().port,
              minPort + 1u);
}

TEST_F(KAudioTest, SharedMemoryRequestCreatesBothSegments) {
    KRawPeer peer;
    ASSERT_TRUE(peer.connected);
    KAnswer answer = peer.Session(Request(riviz::ckSharedMemory, 0, 1234, 30, 0, 8));
    ASSERT_FALSE(answer.failed) << answer.Text();
    const riviz::KConnectionInfo info = answer.Info();
    EXPECT_EQ(info.kind, uint32_t(riviz::ckSharedMemory));
    // For shared memory the port field carries the segment size. One buffer is 8 bytes plus 30 x 8
    // x 8 = 1920 of samples; 24 ms hold three 8 ms buffers, so there are 20 x 3 = 60 of them: 1928
    // x 60 + 8 = 115688.
    EXPECT_EQ(info.port, 115688u);
    EXPECT_EQ(info.address, "[127.0.0.1].1.0.1234.30.1.0.8.S0");
    for (const char* suffix : {"REQS", "RESP"}) {
        struct stat segment {};
        EXPECT_EQ(stat(("/dev/shm/" + info.address + suffix).c_str(), &segment), 0) << suffix;
        // The peer's end attaches with the size answered.
        rozozi::KSharedMemory attached(info.address + suffix, info.port, false);
        EXPECT_EQ(attached.size, rozozi::KSharedMemory::DataSize(115688)) << suffix;
    }
}

TEST_F(KAudioTest, OtherRequestsAreRefusedWithTheirCodes) {
    KRawPeer peer;
    ASSERT_TRUE(peer.connected);
    // The code checked is the failure's code or, for a plain answer, the result, so the third case
    // succeeds with 12 while the first fails with the same number. A null text leaves the answer's
    // text unchecked.
    struct Case {
        uint8_t module;
        uint16_t code;
        bool failed;
        uint32_t result;
        const char* text;
    } cases[] = {
        {4, 3, true, 12, "Not available"},
        {4, 2, true, 5, "Message unkonwn"},
        {2, 7, false, 12, nullptr},
        {5, 1, true, 1, "Internal fail, dummy response"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.module) * 1000 + c.code);
        KAnswer answer = peer.Request(c.module, c.code, rozozi::KEmptyData());
        EXPECT_EQ(answer.failed, c.failed);
        EXPECT_EQ(answer.code, c.result);
        if (c.text) {
            EXPECT_EQ(answer.Text(), c.text);
        }
    }
}

TEST_F(KAudioTest, ErrorNoticeReachesThePeersThatSwitchedEventsOn) {
    KRawPeer listening, silent, switchedOff;
    ASSERT_TRUE(listening.connected && silent.connected && switchedOff.connected);
    auto events = [](KRawPeer& peer, uint8_t on) {
        peer.Send(comm::KEnvelope(1, comm::kcmReqBroadcasts, comm::KEnvelope::NoRoute,
                                  comm::KEnvelope::NoRoute, rozozi::KPlainData<uint8_t>(on)));
        peer.Request(4, 3, rozozi::KEmptyData());  // the switch is handled before the answer
    };
    events(listening, 1);
    events(switchedOff, 1);
    events(switchedOff, 0);
    KServer::NotifyError("Exception [worker failed]");
    // Request puts whatever arrives ahead of its answer into others. The notice was raised before
    // these requests, so on each connection it comes first if it comes at all, and the empty lists
    // below need no waiting time.
    for (KRawPeer* peer : {&listening, &silent, &switchedOff})
        peer->Request(4, 3, rozozi::KEmptyData());
    ASSERT_EQ(listening.others.size(), 1u);
    EXPECT_TRUE(listening.others[0].IsComm(comm::kcmLocalError));
    EXPECT_EQ(listening.others[0].group, 0xFFFFFFFFu);
    rozozi::kstring text;
    listening.others[0].GetPayload(text);
    EXPECT_EQ(text, "Exception [worker failed]");
    EXPECT_TRUE(silent.others.empty());
    EXPECT_TRUE(switchedOff.others.empty());
}

TEST_F(KAudioTest, RequestsTheSessionCannotCarryAreRefused) {
    KRawPeer peer;
    ASSERT_TRUE(peer.connected);
    // The intervals probe both ends of 1 to 24 ms: 0 and 25 are just outside, and 33 shows that
    // format 1 has the same limit. 70000 channels do not fit 16 bits, where they would shrink to
    // 4464.
    struct Case {
        riviz::KConnectionRequest request;
        const char* text;
    } cases[] = {
        {Request(riviz::ckSharedMemory, 0, 1, 30, 0, 0), "Invalid device descriptor (millicount=0)"},
        {Request(riviz::ckUdp, 14200, 1, 30, 0, 0), "Invalid device descriptor (millicount=0)"},
        {Request(riviz::ckSharedMemory, 0, 1, 2, 0, 25),
         "Invalid device descriptor (millicount=25 above 24)"},
        {Request(riviz::ckUdp, 14200, 1, 2, 1, 33),
         "Invalid device descriptor (millicount=33 above 24)"},
        {Request(2, 14200, 1, 30, 0, 8), "Invalid connection type [2]"},
        {Request(riviz::ckUdp, 14200, 1, 0, 0, 8), "Invalid device descriptor (channels=0)"},
        {Request(riviz::ckUdp, 14200, 1, 70000, 0, 8),
         "Invalid client TDM buffer initialization info (70000,8)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        KAnswer answer = peer.Session(c.request);
        EXPECT_TRUE(answer.failed);
        EXPECT_EQ(answer.code, 1u);
        EXPECT_EQ(answer.Text(), c.text);
    }
    // The connection stays up and serves the next request.
    EXPECT_FALSE(peer.Session(Request(riviz::ckUdp, 14200, 1, 30, 0, 8)).failed);
}

// A colon, slash, backslash, question mark, asterisk or ampersand is left out, while dots stay:
// fe80::1 becomes fe801. The brackets belong to the name, not to the address.
TEST(KUniqueNameTest, AddressLosesWhatASegmentNameCannotCarry) {
    struct Case {
        const char* address;
        const char* name;
    } cases[] = {
        {"192.168.1.20", "[192.168.1.20].0.14200.1234.30.1.0.8.S0"},
        {"fe80::1", "[fe801].0.14200.1234.30.1.0.8.S0"},
        {"a/b\\c?d*e&f", "[abcdef].0.14200.1234.30.1.0.8.S0"},
    };
    for (const Case& c : cases) {
        riviz::KConnectionRequest request = Request(riviz::ckUdp, 14200, 1234, 30, 0, 8);
        request.info.address = c.address;
        EXPECT_EQ(request.GetUniqueName(), c.name);
    }
}

// ---- Sessions -----------------------------------------------------------------

// A UDP session of the device, with the peer's audio end open.
struct KSession {
    // udp is constructed before this body runs, so its port is already known when the request is
    // built. After a refusal the channel stays null, so a test must check answer before it calls
    // Exchange.
    KSession(KRawPeer& control, uint32_t device, uint16_t channels, uint32_t format,
             uint16_t interval) {
        request = Request(riviz::ckUdp, udp.port, device, channels, format, interval);
        answer = control.Session(request);
        if (!answer.failed)
            udp.Open(uint16_t(answer.Info().port));
    }
    KUdpPeer udp;
    riviz::KConnectionRequest request;
    KAnswer answer;
};

TEST_F(KAudioTest, ChannelsStartWithFortyEightMillisecondsOfSilence) {
    KRawPeer peer;
    ASSERT_TRUE(peer.connected);
    KSession session(peer, 1234, 30, 0, 8);
    ASSERT_FALSE(session.answer.failed) << session.answer.Text();
    // The worker pre-fills the rings once it runs: one exchange proves it.
    riviz::KClientTdmBuffer out = Buffer(30, 8, 0x11), in;
    ASSERT_TRUE(session.udp.Exchange(out, in));
    uint8_t block[64];
    // Six reads of 8 ms take the 48 ms of silence: 6 x 64 = 384 bytes of 0xD5. Only then does the
    // buffer sent come up, since received audio queues behind the pre-fill.
    for (int round = 0; round < 6; ++round) {
        ASSERT_EQ(vx9AudioRead(1234, 5, 8, block, sizeof block), 1) << round;
        EXPECT_EQ(std::vector<uint8_t>(block, block + 64), std::vector<uint8_t>(64, 0xD5));
    }
    ASSERT_EQ(vx9AudioRead(1234, 5, 8, block, sizeof block), 1);  // the buffer sent
    EXPECT_EQ(block[0], 0x11);
    EXPECT_EQ(vx9AudioRead(1234, 5, 8, block, sizeof block), 0);
    // The answer: 48 ms of silence queued for every channel.
    EXPECT_EQ(in.firstDimension, 30);
    EXPECT_EQ(std::vector<uint8_t>(in.samples.GetData(), in.samples.GetData() + 30 * 64),
              std::vector<uint8_t>(30 * 64, 0xD5));
}

TEST_F(KAudioTest, InterleavedBufferIsSplitAndTheAnswerInterleavedTheSameWay) {
    KRawPeer peer;
    ASSERT_TRUE(peer.connected);
    KSession session(peer, 77, 2, 1, 1);
    ASSERT_FALSE(session.answer.failed) << session.answer.Text();
    // Empty both channels' pre-fill so that the answer carries what is written.
    ASSERT_EQ(vx9AudioClear(77, 0) + vx9AudioClear(77, 1), 2);
    riviz::KClientTdmBuffer out(2, 1), in;
    // Byte 2k belongs to channel 0 and byte 2k + 1 to channel 1. Each channel has its own high
    // digit, so a byte that lands in the wrong ring shows at once.
    for (int k = 0; k < 8; ++k) {
        out.samples.GetData()[2 * k] = uint8_t(0xA0 + k);
        out.samples.GetData()[2 * k + 1] = uint8_t(0xB0 + k);
    }
    ASSERT_TRUE(session.udp.Exchange(out, in));
    std::vector<uint8_t> all(1024);
    // Clear left 48 ms of silence before the block.
    ASSERT_EQ(vx9AudioReadAll(77, 0, all.data(), 1024), 384 + 8);
    EXPECT_EQ(std::vector<uint8_t>(all.begin() + 384, all.begin() + 392),
              (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}));
    ASSERT_EQ(vx9AudioReadAll(77, 1, all.data(), 1024), 384 + 8);
    EXPECT_EQ(std::vector<uint8_t>(all.begin() + 384, all.begin() + 392),
              (std::vector<uint8_t>{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7}));
    // What the channels send, after their 48 ms of silence.
    uint8_t c0[8], c1[8];
    for (int k = 0; k < 8; ++k) {
        c0[k] = uint8_t(0xC0 + k);
        c1[k] = uint8_t(0xE0 + k);
    }
    // Each exchange takes 1 ms from both send rings, so 48 of them use up the silence. Written
    // earlier, c0 and c1 would wait behind it and the answer checked below would not carry them.
    for (int ms = 0; ms < 48; ++ms)
        ASSERT_TRUE(session.udp.Exchange(out, in));
    ASSERT_EQ(vx9AudioWrite(77, 0, 1, c0, 8), 1);
    ASSERT_EQ(vx9AudioWrite(77, 1, 1, c1, 8), 1);
    ASSERT_TRUE(session.udp.Exchange(out, in));
    std::vector<uint8_t> expected;
    for (int k = 0; k < 8; ++k) {
        expected.push_back(c0[k]);
        expected.push_back(c1[k]);
    }
    EXPECT_EQ(std::vector<uint8_t>(in.samples.GetData(), in.samples.GetData() + 16), expected);
}

TEST_F(KAudioTest, BufferOfAnotherShapeIsDroppedWithoutAnswer) {
    KRawPeer peer;
    ASSERT_TRUE(peer.connected);
    KSession session(peer, 1234, 30, 0, 8);
    ASSERT_FALSE(session.answer.failed) << session.answer.Text();
    riviz::KClientTdmBuffer good = Buffer(30, 8, 0x22), in;
    ASSERT_TRUE(session.udp.Exchange(good, in));
    uint8_t drain[4096];
    ASSERT_EQ(vx9AudioReadAll(1234, 0, drain, sizeof drain), 384 + 64);
    // One buffer is wrong in its channel count alone and the other in its interval alone, so each
    // of the two checks has to catch its own.
    for (riviz::KClientTdmBuffer bad : {Buffer(31, 8, 0x33), Buffer(30, 4, 0x33)}) {
        ASSERT_TRUE(session.udp.channel->Send(bad));
        // The good buffer behind it gets the first answer; the bad one none.
        ASSERT_TRUE(session.udp.Exchange(good, in));
        EXPECT_EQ(in.firstDimension, 30);
        EXPECT_EQ(in.secondDimension, 8);
        // A bad buffer let through would add to this count: 64 more bytes for 31 channels of 8 ms,
        // 32 more for 4 ms.
        ASSERT_EQ(vx9AudioReadAll(1234, 0, drain, sizeof drain), 64);
        EXPECT_EQ(drain[0], 0x22);
    }
    EXPECT_TRUE(LogShows("audio.vx9audio",
                         "Exception [Sample count mismatch (in) (my=30 its=31)] handled"));
    EXPECT_TRUE(LogShows("audio.vx9audio", "Exception [Interval mismatch (in) (my=8 its=4)] handled"));
}

TEST_F(KAudioTest, SameRequestSharesTheSessionUntilItsConnectionIsReleased) {
    KRawPeer peer;
    ASSERT_TRUE(peer.connected);
    KSession session(peer, 1234, 30, 0, 8);
    ASSERT_FALSE(session.answer.failed) << session.answer.Text();
    KAnswer again = peer.Session(session.request);
    ASSERT_FALSE(again.failed);
    EXPECT_EQ(again.Info().port, session.answer.Info().port);
    EXPECT_EQ(again.Info().name, session.answer.Info().name);
    EXPECT_EQ(KConnectionManager::Manager()->Count(), 1u);
    EXPECT_EQ(KConnectionManager::Manager()->GetNextPort(), minPort + 1u);
    // A datagram that is no buffer ends the session and releases its connection.
    {
        rozozi::KUdpSenderSocket stray(uint16_t(session.answer.Info().port), "127.0.0.1");
        uint8_t junk[3] = {1, 2, 3};
        stray.Send(junk, sizeof junk);
    }
    auto& manager = *KConnectionManager::Manager();
    KAnswer renewed;
    // The session ends some time after the datagram was sent. Until then the same request is
    // answered with the old session and makes nothing new, so it can be repeated; a count of 2
    // marks the first answer from a new connection.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
         std::chrono::steady_clock::now() < until;) {
        renewed = peer.Session(session.request);
        if (!renewed.failed && manager.Count() == 2)
            break;
        std::this_thread::yield();
    }
    // The released connection is still counted beside its successor, and its port is not handed
    // out again: the new one gets minPort + 1.
    ASSERT_EQ(manager.Count(), 2u);
    EXPECT_EQ(renewed.Info().port, minPort + 1u);
    // The new connection is the S1 one, and it serves the device.
    riviz::KConnectionRequest next = session.request;
    // The name with sequence 0 belongs to the released connection. Asking with 1 and finding it
    // still 1 afterwards shows that the lookup settled on the S1 entry.
    next.sequence = 1;
    KConnection* renewedConnection = manager.GetConnection(next, "127.0.0.1");
    EXPECT_EQ(next.sequence, 1u);
    EXPECT_EQ(renewedConnection->GetLocalInfo().port, minPort + 1u);
}

TEST_F(KAudioTest, AnotherPeerCannotTakeOverARunningSession) {
    KRawPeer owner;
    KRawPeer other("127.0.0.2");
    ASSERT_TRUE(owner.connected);
    ASSERT_TRUE(other.connected);
    KSession session(owner, 1234, 30, 0, 8);
    ASSERT_FALSE(session.answer.failed) << session.answer.Text();
    // Request writes the same audio address for either peer, and the owner's own change of port is
    // accepted below. What sets this peer apart is the address its control connection comes from,
    // and that decides who may replace the session.
    KAnswer takeover = other.Session(Request(riviz::ckUdp, 15000, 1234, 30, 0, 8));
    EXPECT_TRUE(takeover.failed);
    EXPECT_EQ(takeover.code, 1u);
    // The owner itself may replace it.
    KAnswer replaced = owner.Session(Request(riviz::ckUdp, 15001, 1234, 10, 0, 8));
    EXPECT_FALSE(replaced.failed) << replaced.Text();
    // Channels count from 0, so 9 is the last of 10. The former session had a channel 10 as well,
    // so its refusal proves that the replacement took effect.
    EXPECT_EQ(vx9AudioClear(1234, 9), 1);
    EXPECT_EQ(vx9AudioClear(1234, 10), 0);  // 10 channels now
}

TEST_F(KAudioTest, WaitOnASilentPeerGivesUpAfterThreeSeconds) {
    KRawPeer peer;
    ASSERT_TRUE(peer.connected);
    KSession session(peer, 1234, 30, 0, 8);
    ASSERT_FALSE(session.answer.failed) << session.answer.Text();
    riviz::KClientTdmBuffer out = Buffer(30, 8, 0x44), in;
    ASSERT_TRUE(session.udp.Exchange(out, in));
    uint8_t drain[4096];
    ASSERT_GT(vx9AudioReadAll(1234, 3, drain, sizeof drain), 0u);
    // Starts at 1000 and not at 0, so that a nonzero value in started can mean that the waiting
    // thread has noted its time.
    rozozi::KVirtualClock clock(1000);
    rozozi::KClock::Install(&clock);
    std::atomic<uint64_t> started{0};
    auto waited = std::async(std::launch::async, [&] {
        // Read before the wait begins, so the span measured below cannot come out shorter than the
        // wait itself.
        started = clock.NowMs();
        return vx9AudioWait(1234, 3, 8);
    });
    // Time moves in steps until the wait gives up; never before 3000 ms.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    // The pause of 2 ms lets the waiter run between steps, and each step adds 100 ms of virtual
    // time, so 3000 ms pass in about 30 steps. The real clock bounds the loop if the wait does not
    // end.
    while (waited.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < until) {
        if (started != 0)
            clock.Advance(100);
    }
    ASSERT_EQ(waited.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    EXPECT_GE(clock.NowMs() - started, 3000u);
    EXPECT_EQ(waited.get(), 0);
    // The clock is a local object, so the library must let go of it before the test returns.
    rozozi::KClock::Install(nullptr);
    EXPECT_TRUE(LogShows("audio.vx9audio", "(d=1234,c=3) Wait with problem!!!"));
    // Audio that arrives wakes a waiter at once.
    auto woken = std::async(std::launch::async, [] { return vx9AudioWait(1234, 3, 8); });
    ASSERT_TRUE(session.udp.Exchange(out, in));
    ASSERT_EQ(woken.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    EXPECT_EQ(woken.get(), 1);
}

TEST_F(KAudioTest, ApplicationCallsRefuseBadArguments) {
    KRawPeer peer;
    ASSERT_TRUE(peer.connected);
    KSession session(peer, 1234, 2, 0, 8);
    ASSERT_FALSE(session.answer.failed) << session.answer.Text();
    uint8_t block[64] = {};
    EXPECT_EQ(vx9AudioRead(1234, 0, 8, nullptr, 64), 0);
    EXPECT_EQ(vx9AudioRead(1234, 0, 8, block, 63), 0);
    EXPECT_EQ(vx9AudioRead(999, 0, 8, block, 64), 0);
    EXPECT_EQ(vx9AudioRead(1234, 2, 8, block, 64), 0);
    EXPECT_EQ(vx9AudioReadAll(1234, 0, nullptr, 64), 0);
    EXPECT_EQ(vx9AudioWrite(1234, 0, 8, nullptr, 64), 0);
    EXPECT_EQ(vx9AudioWrite(1234, 0, 8, block, 63), 0);
    EXPECT_EQ(vx9AudioWrite(1234, 2, 8, block, 64), 0);
    EXPECT_EQ(vx9AudioWait(999, 0, 8), 0);
    EXPECT_EQ(vx9AudioClear(1234, 2), 0);
    // The send ring holds 384 ms; the worker pre-fills 48 of them once it
    // has run, so fill it after one exchange.
    riviz::KClientTdmBuffer out = Buffer(2, 8, 0), in;
    ASSERT_TRUE(session.udp.Exchange(out, in));
    int written = 0;
    // A block goes in whole or is refused, so the loop stops at the first one that does not fit.
    // The ring holds 48 blocks of 64 bytes; less 6 of silence, plus the 1 already sent, that makes
    // 43 writes.
    while (vx9AudioWrite(1234, 0, 8, block, 64) == 1)
        ++written;
    // 3072 bytes less the 384 of silence, of which one 64-byte block was sent.
    EXPECT_EQ(written, (3072 - 384 + 64) / 64);
}

TEST(KInterlacerTest, TurnsChannelBlocksIntoSamplesAndBack) {
    const uint32_t channels = 3, block = 16, total = channels * block;
    std::vector<uint8_t> blocks(total), interleaved(total), back(total);
    for (uint32_t i = 0; i < total; ++i)
        blocks[i] = uint8_t(i);
    // The first argument is the length of a run in the source, the second the whole size. With
    // runs of 16, output bytes 0, 1 and 2 are input bytes 0, 16 and 32, and output byte 3 is input
    // byte 1.
    Interlacer(block, total).Run(interleaved.data(), blocks.data());
    for (uint32_t t = 0; t < block; ++t)
        for (uint32_t c = 0; c < channels; ++c)
            ASSERT_EQ(interleaved[t * channels + c], blocks[c * block + t]);
    // The same step undoes itself when the run length is the channel count: in the interleaved
    // data a run is one byte from each of the 3 channels.
    Interlacer(channels, total).Run(back.data(), interleaved.data());
    EXPECT_EQ(back, blocks);
}

// A segment is 8 bytes plus 20 buffers for each interval that fits in 24 ms. With 1 channel of 24
// ms a buffer is 8 + 192 = 200 bytes, which gives 200 x 20 + 8 = 4008.
TEST(KConnectionTest, SegmentsHoldTwentyBuffersPerTwentyFourMilliseconds) {
    EXPECT_EQ(KConnection::CalcBufferSize(Request(1, 0, 1, 30, 0, 8)), 115688u);
    EXPECT_EQ(KConnection::CalcBufferSize(Request(1, 0, 1, 1, 0, 24)), (8 + 192) * 20 + 8u);
}

}  // namespace
}  // namespace audio::test
