// The query server's start and stop, its API connection and the events that
// follow it, and the handling of connections that send nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

#include "Tools/InfoHub/SnmpServer.h"
#include "Tools/InfoHub/tests/InfoHubFixture.h"
#include "tests/support/KChildProcess.h"
#include "tests/support/KFreeLogPort.h"
#include "tests/support/KOrdinaryUser.h"

namespace infohub::test {
namespace {

using rozozi::test::KChildProcess;
using rozozi::test::KLoopbackServer;
using testing::HasSubstr;

// Each entry starts with type, serial number and channel count. Device 0 is thus type 22 with
// serial 1234 and 70 channels, and the tests name a device by its index or its serial, so 1 and
// 4321 mean the same one.
const std::vector<KFakeDevice> kTwoDevices = {{22, 1234, 70, 2}, {16, 4321, 4, 1}};

TEST_F(InfoHubTest, WaitsForTheApiServerAndServesMeanwhile) {
    const LogMark mark;
    // The port is chosen now but the fake server comes up only further down, so the configuration
    // can name an API server that does not answer yet.
    api = std::make_unique<KHubApi>(kTwoDevices, KLoopbackServer::FreePort());
    ConfigureNetwork(api->Port());
    Hub()->Run();
    ASSERT_TRUE(mark.AwaitLine("Could not connect to VX9 [")) << mark.Since();
    // Without the API: the connection flag, the client library's code 14,
    // and 1 for configuration fields.
    EXPECT_EQ(Ask("QUERY vx9.Connected;QUERY vx9.DeviceCount;QUERY vx9.Config.Device.0.1;"
                  "CMD vx9.ResetLink.0.0;QUERY vx9.DeviceType.0"),
              "0;Query failed (14);Query failed (1);Command failed (14);Query failed (14)");

    api->Up();
    ASSERT_TRUE(Await([] { return Hub()->IsConnected(); })) << mark.Since();
    ASSERT_TRUE(mark.AwaitLine("QueryServer is up and running"));
    EXPECT_EQ(Ask("QUERY vx9.Connected;QUERY vx9.DeviceCount"), "1;2");
    const std::string log = mark.Since();
    // One line each, although the hub went on trying to connect until the server came up.
    EXPECT_EQ(Occurrences(log, "QueryServer is initializing"), 1u);
    EXPECT_EQ(Occurrences(log, "QueryServer is waiting for vx9Server"), 1u);
    // Both lines are known to be in the log by now, so neither position is npos and the comparison
    // really tests their order.
    EXPECT_LT(log.find("QueryServer is waiting for vx9Server"),
              log.find("Could not connect to VX9 ["));
}

TEST_F(InfoHubTest, FollowsTheApiConnectionThroughItsBreakAndReturn) {
    StartConnected(kTwoDevices);
    // Taken after the start, so lines of the first connection cannot satisfy the waits below.
    const LogMark mark;
    api->Down();
    ASSERT_TRUE(Await([] { return !Hub()->IsConnected(); }));
    EXPECT_TRUE(mark.AwaitLine("QueryServer connection to vx9Server was broken"));
    EXPECT_EQ(Ask("QUERY vx9.Connected"), "0");

    api->Up();
    ASSERT_TRUE(Await([] { return Hub()->IsConnected(); }));
    EXPECT_TRUE(mark.AwaitLine("QueryServer connection to vx9Server was reestablished"));
    // vx9.1 is the device count asked by number instead of by name, hence the 2.
    EXPECT_EQ(Ask("QUERY vx9.Connected;QUERY vx9.1"), "1;2");
}

TEST_F(InfoHubTest, TheConnectionEventsSwitchTheFlag) {
    StartConnected(kTwoDevices);
    // The events are made up and handed straight to the handler while the fake API server stays
    // connected, so a change of the flag comes from the event alone.
    VX9_EVENT broken{EV_CLIENT_DISCONNECT, 0, 0, 0, nullptr, 0, VX9_OBJ_API};
    VX9_EVENT back{EV_CLIENT_RECONNECT, 0, 0, 0, nullptr, 0, VX9_OBJ_API};
    VX9_EVENT other{1, 0, 0, 0, nullptr, 0, VX9_OBJ_CHANNEL};
    EXPECT_EQ(InfoHub::vx9EventHandler(0, &broken), 0);
    EXPECT_EQ(Parse("QUERY vx9.Connected"), "0");
    // Sent while the flag is 0, so a handler that took just any event for a reconnect would show
    // up here.
    InfoHub::vx9EventHandler(0, &other);
    EXPECT_EQ(Parse("QUERY vx9.Connected"), "0");
    EXPECT_EQ(InfoHub::vx9EventHandler(0, &back), 0);
    EXPECT_EQ(Parse("QUERY vx9.Connected"), "1");
}

TEST_F(InfoHubTest, ASilentConnectionIsClosedAndTheNextOneServed) {
    StartConnected(kTwoDevices);
    // The hub is one instance shared by the tests of this process, so the short limit is put back
    // at the end of the test.
    Hub()->SetRequestTimeout(100);
    const LogMark mark;
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(Hub()->GetPort());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(silent, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    timeval limit{10, 0};
    // If the hub left the connection open, recv would give -1 after 10 seconds; the 0 expected
    // below is an orderly close by the hub.
    setsockopt(silent, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char byte;
    EXPECT_EQ(recv(silent, &byte, 1, 0), 0);  // closed without an answer
    close(silent);
    EXPECT_THAT(mark.Since(), HasSubstr("Query Exception: No request within 100 ms"));
    EXPECT_EQ(Ask("QUERY vx9.DeviceCount"), "2");

    // A client that closes before it sends gets nothing; the next is served.
    EXPECT_EQ(Ask(""), "");
    EXPECT_EQ(Ask("QUERY vx9.DeviceCount"), "2");
    Hub()->SetRequestTimeout(InfoHub::DefaultRequestTimeoutMs);
}

TEST_F(InfoHubTest, TheQueryPortListensOnLoopbackUnlessTheSettingOpensIt) {
    StartConnected(kTwoDevices);
    EXPECT_EQ(Hub()->GetAddress(), "127.0.0.1");
    // Only the hub restarts. The API server stays up on its port, so StartConnected, which would
    // create a new one, is not used for the second run.
    Hub()->Stop();
    ConfigureNetwork(api->Port(), 300, "  VX9QueryAddress: 0.0.0.0\n");
    RunUntilUp();
    EXPECT_EQ(Hub()->GetAddress(), "0.0.0.0");
    EXPECT_EQ(Ask("QUERY vx9.Connected"), "1");
}

// ---- The program ------------------------------------------------------------

std::unique_ptr<KChildProcess> RunInfoHub(const std::string& word) {
    // The program is a process of its own, so its log port has to be settled before it starts, and
    // its syslog and core paths are set below the test's root folder.
    rozozi::test::UseFreeLogPort();
    KChildProcess::Options options;
    options.environment = {{"PELMO_SYSLOG_FILE", KTestEnvironment::Get().Root() + "/syslog.log"},
                           {"PELMO_CORE_DIR", KTestEnvironment::Get().Root() + "/core"}};
    return std::make_unique<KChildProcess>(std::vector<std::string>{PELMO_INFOHUB, word}, options);
}

uint16_t QueryPortOfTheConfiguration() {
    // ConfigureNetwork picks the query port itself and does not return it, so it is read back from
    // the file, which must have been written before.
    const std::string yaml =
        KTestEnvironment::ReadFile(KTestEnvironment::Get().WorkDir() + "/config/system.yaml");
    // The key with its colon and blank is 14 characters long, and stoi stops at the line end:
    // "VX9QueryPort: 40123" gives 40123.
    return uint16_t(std::stoi(yaml.substr(yaml.find("VX9QueryPort: ") + 14)));
}

// A socket bound as the query server would bind the port, and listening;
// -1 when the port could not be taken.
int HoldPort(uint16_t port) {
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    // The hub listens on this address when the configuration names none, so the two collide.
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(holder, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(holder, 1) != 0) {
        close(holder);
        return -1;
    }
    return holder;
}

// A start that cannot listen ends the agent it had started before it
// fails: the process that it ends has no thread left to log.
TEST_F(InfoHubTest, AStartThatCannotListenLeavesNoAgentThreadRunning) {
    api = std::make_unique<KHubApi>(kTwoDevices);
    // StartConnected would not do here: on an address in use it writes a new configuration with
    // another free port and tries again, which would hide the failure.
    ConfigureNetwork(api->Up());
    const int holder = HoldPort(QueryPortOfTheConfiguration());
    ASSERT_GE(holder, 0);
    EXPECT_ANY_THROW(Hub()->Run());
    EXPECT_TRUE(snmp::KSnmpServer::Instance()->IsStopped());
    close(holder);
    // The next start has its agent again.
    ConfigureNetwork(api->Port());
    Hub()->Run();
    // Polled, as the agent may need a moment to reach this state after Run has returned.
    EXPECT_TRUE(Await([] { return snmp::KSnmpServer::Instance()->IsRunning(); }));
}

TEST(InfoHubProgramTest, RunsAsAServiceAndStopsAtTheSignal) {
    KHubApi api(kTwoDevices);
    ConfigureNetwork(api.Up());
    auto hub = RunInfoHub("nofork");
    ASSERT_TRUE(hub->WaitForOutput("Starting InfoHub... OK\n")) << hub->Out() << hub->Err();
    const uint16_t port = QueryPortOfTheConfiguration();
    // The start message does not promise an API connection, so the flag is polled before the
    // device queries.
    ASSERT_TRUE(Await([&] { return Ask(port, "QUERY vx9.Connected") == "1"; }));
    EXPECT_EQ(Ask(port, "QUERY vx9.DeviceCount;QUERY vx9.Config.Device.4321.SerialNumber"),
              "2;4321");
    EXPECT_TRUE(hub->Signal(SIGTERM));
    EXPECT_EQ(hub->Wait(), 0);
    EXPECT_THAT(hub->Out(), HasSubstr("Stopping InfoHub... Ok\n"));
    // Read after the process has ended, when its last log lines are written.
    EXPECT_THAT(QueryLog(), HasSubstr("QueryServer is shutting down"));
}

// The query server needs no rights: an ordinary user runs it with folders of
// its own.
TEST(InfoHubProgramTest, AnOrdinaryUserRunsIt) {
    KHubApi api(kTwoDevices);
    ConfigureNetwork(api.Up());
    rozozi::test::KOrdinaryUser user("infohub-user");
    // The user gets a copy of the configuration, so the port read from the original file below is
    // also the one its hub listens on.
    KTestEnvironment::WriteFile(
        user.Config("system.yaml"),
        KTestEnvironment::ReadFile(KTestEnvironment::Get().WorkDir() + "/config/system.yaml"));
    KChildProcess hub({PELMO_INFOHUB, "nofork"}, user.Options());
    ASSERT_TRUE(hub.WaitForOutput("Starting InfoHub... OK\n")) << hub.Out() << hub.Err();
    // Makes sure that the process really runs as that user; otherwise the rest would prove nothing
    // about rights.
    EXPECT_EQ(rozozi::test::KOrdinaryUser::OwnerOf(hub.Pid()), user.Uid());
    const uint16_t port = QueryPortOfTheConfiguration();
    ASSERT_TRUE(Await([&] { return Ask(port, "QUERY vx9.Connected") == "1"; }));
    EXPECT_EQ(Ask(port, "QUERY vx9.DeviceCount"), "2");
    EXPECT_TRUE(hub.Signal(SIGTERM));
    EXPECT_EQ(hub.Wait(), 0);
}

TEST(InfoHubProgramTest, ABusyQueryPortEndsTheStart) {
    KHubApi api(kTwoDevices);
    ConfigureNetwork(api.Up());
    const int holder = HoldPort(QueryPortOfTheConfiguration());
    ASSERT_GE(holder, 0);
    auto hub = RunInfoHub("nofork");
    // No signal is sent: the program has to give up by itself, with exit code 70, while the port
    // is still held.
    EXPECT_EQ(hub->Wait(), 70) << hub->Out() << hub->Err();
    EXPECT_THAT(QueryLog(), HasSubstr("InfoHub Exception: "));
    close(holder);
}

}  // namespace
}  // namespace infohub::test
