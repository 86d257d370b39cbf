// Both ends of the remote SS7 link in one process over a real loopback
// connection: a client session of the SS7 client connects to the server's
// listener, is configured and has its link enabled; events and commands
// cross; the server's loss fails the link's channels and its return enables
// the link again before the board's last state is repeated.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "KVX9RTestSupport.h"
#include "ROzozi/KClock.h"
#include "ROzozi/KLogManager.h"
#include "ROzozi/tests/KCommTestSupport.h"
#include "VX9/Interface/KHDLCManager.h"
#include "VX9/KApiGlobals.h"
#include "VX9/SS7/KSS7Client.h"
#include "VX9/SS7/KSS7Server.h"
#include "VX9/SS7/tests/KIsupChannelSupport.h"
#include "VX9/VX9Remote/KVX9RLink.h"
#include "ss7/isup/procedures/tests/KIsupTestSupport.h"
#include "tests/support/KLoopbackServer.h"
#include "tests/support/KTestEnvironment.h"

using namespace rozozi::test;
using rozozi::kstring;
using vx9remote::test::Drive;

namespace {

class KVX9RLoopback : public isuptest::KIsupFixture,
                      public vx9remote::test::KDrivenTimes,
                      public vx9remote::test::KClientFirst {
protected:
    KVX9RLoopback() : KIsupFixture(vx9remote::test::kServerConfig) {
        KTestEnvironment::WriteFile(KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
                                    "System: {}\n---\nVX9r:\n  Links: []\n");
        KHDLCManager::Install(std::make_unique<vx9remote::test::KNoHdlc>());
        server = std::make_unique<KSS7Server>(stack, manager);
        vx9remote::SetPort(0);
        EXPECT_EQ(vx9remote::api::vx9rStart(-1, -1), 0);
        vx9remote::SetPort(vx9remote::KServerModule::GetServerModule().GetPort());
        devices.devices = {&board};
        DeviceManager = &devices;
        client->AddLink(&board, 0, ksigISUP);
        session = std::make_shared<vx9remote::KClientSession>(100, 0, "127.0.0.1");
        vx9remote::ClientSessions().Append(session);
    }
    ~KVX9RLoopback() override {
        std::shared_ptr<vx9remote::KRemoteSession> ending = std::move(session);
        vx9remote::test::CloseDriving(ending);
        Drive([] { return vx9remote::ServerSessions().Snapshot().empty(); });
        DeviceManager = nullptr;
        KHDLCManager::Install(nullptr);
    }
    bool Enabled() { return client->GetLink(100, 0).enabled != 0; }
    // The link functions the server received, in order, from a log line on.
    std::vector<std::string> Received(size_t from) {
        std::vector<std::string> found;
        const auto lines = LogLines("vx9r-comm");
        for (size_t i = from; i < lines.size(); ++i)
            for (const char* code : {"MSG_61441", "MSG_61442", "MSG_61449"})
                if (lines[i].find("RX<") != std::string::npos &&
                    lines[i].find(code) != std::string::npos)
                    found.push_back(code);
        return found;
    }

    isupchannel::KIsupDevice board{100, 1};
    isupchannel::KIsupDevices devices;
    std::unique_ptr<KSS7Server> server;
    std::shared_ptr<vx9remote::KClientSession> session;
};

}  // namespace

TEST_F(KVX9RLoopback, TheLinkIsEnabledAndTrafficCrossesBothWays) {
    session->StartConnectThread();
    ASSERT_TRUE(Drive([&] { return Enabled(); }));
    EXPECT_GE(LinesWith("vx9r", "Client session started (Dev=100 Link=0 Addr=127.0.0.1)"), 1u);
    // The server's event for channel 5 reaches the channel.
    VX9_EVENT event{};
    event.Code = 48;  // EV_CHANNEL_FAIL
    event.DeviceId = 100;
    event.ObjectInfo = 3;  // blocking
    ASSERT_EQ(vx9remote::api::vx9rSendEvent(5, &event, "127.0.0.1"), 0);
    EXPECT_TRUE(board.Events().WaitFor(5, 48));
    // A peer address the session does not have is not connected.
    EXPECT_EQ(vx9remote::api::vx9rSendEvent(5, &event, "127.0.0.3"), 14);
    // The channel's new call leaves the server as an IAM.
    KIsupIAMRequest iam;
    iam.calledNumber = "1234";
    iam.callingNumber = "5678";
    client->SetupRequest(100, 6, iam, "", nullptr);
    uint32_t circuit = 0;
    {
        rozozi::KReaderMutex reader(stack.Lock());
        circuit = Group("G1").GetCircuit(7)->GetId();  // timeslot 7
    }
    ASSERT_TRUE(Drive([&] { return Transfers(SS7Message::IAM) > 0; }));
    EXPECT_EQ(SentHex(SS7Message::IAM, circuit),
              "07 00 01 10 00 00 0A 00 02 06 04 03 10 21 43 0A 04 03 10 65 87 00");
}

TEST_F(KVX9RLoopback, AfterTheServersLossTheLinkIsEnabledBeforeItsStateIsRepeated) {
    session->StartConnectThread();
    ASSERT_TRUE(Drive([&] { return Enabled(); }));
    const size_t from = LogLines("vx9r-comm").size();
    for (const auto& live : vx9remote::ServerSessions().Snapshot())
        static_cast<vx9remote::KServerSession*>(live.get())->Terminate();
    // The client disables the link and then fails its channels; it may
    // have connected again (and enabled the link) before a look at the
    // flag, the failed channels stay.
    ASSERT_TRUE(Drive([&] { return !Enabled() || board.Events().CountOf(29, 48) > 0; }));
    for (int chn = 0; chn < 30; ++chn)
        EXPECT_TRUE(board.Events().WaitFor(chn, 48)) << chn;
    // The board reports the link down while the server is away.
    client->LinkDeactivateInd(100, 0, "");
    ASSERT_TRUE(Drive([&] { return Enabled(); }));
    ASSERT_TRUE(Drive([&] { return Received(from).size() >= 3; }));
    EXPECT_EQ(Received(from), (std::vector<std::string>{"MSG_61441", "MSG_61442", "MSG_61449"}));
}

// A session's close wakes its connect thread, whose attempts go on without
// a limit while no server listens, and joins it.
TEST_F(KVX9RLoopback, AClosedSessionEndsItsConnectThreadWhileNoServerListens) {
    vx9remote::SetPort(rozozi::test::KLoopbackServer::FreePort());
    auto lonely = std::make_shared<vx9remote::KClientSession>(101, 0, "127.0.0.1");
    vx9remote::ClientSessions().Append(lonely);
    lonely->StartConnectThread();
    // Logged as the thread enters the client's attempts.
    ASSERT_TRUE(Drive([] {
        KLogManager::Instance()->FlushWriters();
        return LinesWith("vx9r", "Starting connection (Dev=101 Link=0)") == 1;
    }));
    std::shared_ptr<vx9remote::KRemoteSession> ending = std::move(lonely);
    vx9remote::test::CloseDriving(ending);
    EXPECT_FALSE(ending);
}
