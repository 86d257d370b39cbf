// The server end of the remote SS7 link on a real loopback connection, the
// client played by hand: handshake, configuration, refused peers and the
// keep-alive of an idle connection in virtual time.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "KVX9RTestSupport.h"
#include "ROzozi/TimerManager.h"
#include "ROzozi/tests/KCommTestSupport.h"
#include "ROzozi/KClock.h"
#include "VX9/SS7/KSS7Server.h"
#include "VX9/VX9Remote/KVX9RLink.h"
#include "VX9/VX9Remote/KVX9RMessages.h"
#include "ss7/isup/procedures/tests/KIsupTestSupport.h"
#include "tests/support/KTestEnvironment.h"

using comm::KEnvelope;
using rozozi::kstring;
using namespace rozozi::test;
using namespace vx9rcomm;

namespace {

int ConnectFrom(const char* local, uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, local, &from.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The client's side of the comm handshake, by hand.
bool Handshake(int fd) {
    KEnvelope hello;
    if (!ReadEnvelope(fd, hello) || !hello.IsComm(comm::kcmHelloV2))
        return false;
    comm::KHelloMsg got;
    hello.GetPayload(got);
    if (got.service != comm::KHelloMsg::VX9 || got.major != 3 || got.minor != 4 || got.build != 5)
        return false;
    WriteEnvelope(fd, KEnvelope(1, comm::kcmRemoteId, 0, 0, kstring("peer")));
    KEnvelope id;
    return ReadEnvelope(fd, id) && id.IsComm(comm::kcmRemoteId);
}

KEnvelope Sync(KEnvelope request, uint16_t packetId) {
    request.packetId = packetId;
    request.sync = true;
    return request;
}

bool Readable(int fd) {
    pollfd ready{fd, POLLIN, 0};
    return poll(&ready, 1, 0) == 1;
}

// The whole program runs on one virtual clock, installed before anything
// starts: the process timer service, which runs the keep-alive, starts on it
// and keeps it for the life of the process.
rozozi::KVirtualClock& Clock() {
    return vx9remote::test::VirtualClock();
}
const bool gClockInstalled = (Clock(), true);

class KVX9RServerSession : public isuptest::KIsupFixture {
protected:
    KVX9RServerSession() : KIsupFixture(vx9remote::test::kServerConfig) {
        // No links listed: this instance serves.
        rozozi::test::KTestEnvironment::WriteFile(
            rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
            "System: {}\n---\nVX9r:\n  Links: []\n");
        server = std::make_unique<KSS7Server>(stack, manager);
        vx9remote::SetPort(0);
        EXPECT_EQ(vx9remote::api::vx9rStart(-1, -1), 0);
        port = vx9remote::KServerModule::GetServerModule().GetPort();
    }
    ~KVX9RServerSession() override {
        if (fd >= 0)
            close(fd);
        // Every session has left before the server goes.
        Eventually([] { return vx9remote::ServerSessions().Snapshot().empty(); }, 10s);
        server.reset();
    }
    void Configure() {
        ASSERT_TRUE(Handshake(fd));
        WriteEnvelope(fd, Sync(KEnvelope(6, RF_CONFIGURE, 100, 0), 0x4001));
        KEnvelope answer;
        ASSERT_TRUE(ReadEnvelope(fd, answer));
        ASSERT_TRUE(answer.IsComm(comm::kcmSyncResponse));
        EXPECT_EQ(answer.group, 0u);
        ASSERT_TRUE(Eventually(
            [] {
                return LinesWith("vx9r", "Client session started (Dev=100 Link=0 Addr=127.0.0.1)") >
                       0;
            },
            10s));
    }

    std::unique_ptr<KSS7Server> server;
    uint16_t port = 0;
    int fd = -1;
};

}  // namespace

TEST_F(KVX9RServerSession, RequestsBeforeTheConfigurationAreRefusedThenTheLoopAnswers) {
    fd = ConnectFrom("127.0.0.1", port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(Handshake(fd));
    // Not configured yet: invalid state, and the session goes on waiting.
    WriteEnvelope(
        fd, Sync(KEnvelope(6, RF_ENABLE_LINK, 100, 0, rozozi::KPlainData<uint32_t>(18)), 0x4000));
    KEnvelope answer;
    ASSERT_TRUE(ReadEnvelope(fd, answer));
    EXPECT_TRUE(answer.IsComm(comm::kcmSyncFail));
    EXPECT_EQ(answer.group, 7u);
    WriteEnvelope(fd, Sync(KEnvelope(6, RF_CONFIGURE, 100, 0), 0x4001));
    ASSERT_TRUE(ReadEnvelope(fd, answer));
    ASSERT_TRUE(answer.IsComm(comm::kcmSyncResponse));
    EXPECT_EQ(answer.group, 0u);
    // In the loop a second configuration is a function the server does not
    // handle; another module is an invalid message.
    struct Case {
        uint8_t module;
        uint16_t code;
        uint32_t expected;
    };
    uint16_t packet = 0x4100;
    for (Case c : {Case{6, RF_CONFIGURE, 11}, Case{7, 1, 5}}) {
        WriteEnvelope(fd, Sync(KEnvelope(c.module, c.code, 100, 0), ++packet));
        ASSERT_TRUE(ReadEnvelope(fd, answer));
        EXPECT_TRUE(answer.IsComm(comm::kcmSyncFail)) << c.code;
        EXPECT_EQ(answer.group, c.expected) << c.code;
    }
    // The enabling of the link at the server answers the check's result.
    WriteEnvelope(
        fd, Sync(KEnvelope(6, RF_ENABLE_LINK, 100, 0, rozozi::KPlainData<uint32_t>(18)), ++packet));
    ASSERT_TRUE(ReadEnvelope(fd, answer));
    ASSERT_TRUE(answer.IsComm(comm::kcmSyncResponse));
    EXPECT_EQ(answer.group, 0u);
}

TEST_F(KVX9RServerSession, APeerThatNoConfigurationNamesIsRefused) {
    fd = ConnectFrom("127.0.0.2", port);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(SeesClose(fd));
    EXPECT_TRUE(
        Eventually([] { return LinesWith("vx9r", "connection from 127.0.0.2 refused") > 0; }, 10s));
}

TEST_F(KVX9RServerSession, AnIdleConnectionGetsAKeepAliveEvery15Seconds) {
    fd = ConnectFrom("127.0.0.1", port);
    ASSERT_GE(fd, 0);
    Configure();
    // Before the check period ends nothing is sent.
    rozozi::KVirtualClock& clock = Clock();
    uint64_t pass = TimerManager::CompletedPasses();
    clock.Advance(14000);
    ASSERT_TRUE(TimerManager::WaitForPassAfter(pass, 10000));
    EXPECT_FALSE(Readable(fd));
    for (int round = 0; round < 2; ++round) {
        pass = TimerManager::CompletedPasses();
        clock.Advance(round == 0 ? 1000 : 15000);
        ASSERT_TRUE(TimerManager::WaitForPassAfter(pass, 10000));
        KEnvelope probe;
        ASSERT_TRUE(ReadEnvelope(fd, probe)) << round;
        ASSERT_TRUE(probe.IsComm(comm::kcmKeepAlive)) << probe.GetDescription();
        ASSERT_TRUE(probe.sync);
        // The answer of the probe: result 0 for its packet id; the check is
        // armed again once the answer is in, before the clock moves on.
        const size_t armed = TimerManager::ArmedTimers();
        WriteEnvelope(fd, KEnvelope(1, comm::kcmSyncResponse, 0, probe.packetId));
        ASSERT_TRUE(Eventually([&] { return TimerManager::ArmedTimers() > armed; }, 10s));
    }
}
