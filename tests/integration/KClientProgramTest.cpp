// vx9call, an application linked with libvx9client, as a process of its
// own against a scripted API server: it finds the client library through
// its run path, lists the devices, places a call from link 0 to link 1,
// answers it, clears it, and prints every event the server pushes.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/KChildProcess.h"
#include "tests/support/KFakeApiServer.h"
#include "tests/support/KFreeLogPort.h"
#include "tests/support/KTestEnvironment.h"

namespace rozozi::test {
namespace {

constexpr int kChannelsPerLink = 30;
constexpr int kCallee = kChannelsPerLink + 2;

// The events the boards report for a call between two cabled links.
void CallScript(KFakeApiServer& server, const comm::KEnvelope& command) {
    switch (command.code) {
        case 13:  // CM_MAKE_CALL on the caller
            server.PushEvent(14, 0, kCallee, "orig_addr=\"1234\"");
            break;
        case 6:  // CM_CONNECT on the callee
            server.PushEvent(3, 0, command.id == kCallee ? 0 : kCallee);
            break;
        case 5:  // CM_DISCONNECT on the caller
            server.PushEvent(1, 0, 0);
            server.PushEvent(1, 0, kCallee);
            break;
        default:
            break;
    }
}

// The client library's settings, and a log-server port of the run's own.
void WriteNetwork(uint16_t port) {
    rozozi::test::UseFreeLogPort();
    KTestEnvironment::WriteFile(KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
                                "---\nNetwork:\n  VX9ServerAddress:\n  VX9ServerPort: " +
                                    std::to_string(port) +
                                    "\n  ConnectionTimeout: 2000\n---\nInternalConfigs: {}\n");
}

TEST(KClientProgram, AnApplicationOfTheClientLibraryPlacesAnswersAndClearsACall) {
    KFakeApiServer server({{3, 4321, 2 * kChannelsPerLink, 2}});
    server.commandScript = &CallScript;
    WriteNetwork(server.Up());
    KChildProcess program({PELMO_VX9CALL});
    ASSERT_EQ(program.Wait(20000), 0) << program.Out() << program.Err();
    const std::string& out = program.Out();
    EXPECT_NE(out.find("devices: 1"), std::string::npos) << out;
    EXPECT_NE(out.find("serial 4321, 2 links, 60 channels"), std::string::npos) << out;
    EXPECT_NE(out.find("EV_NEW_CALL (14)"), std::string::npos) << out;
    EXPECT_NE(out.find("orig_addr=\"1234\""), std::string::npos) << out;
    EXPECT_NE(out.find("call: connected, channel 0 to channel 32"), std::string::npos) << out;
    EXPECT_NE(out.find("result: the call went through"), std::string::npos) << out;
    // The commands went to the device's serial number.
    const auto calls = server.Requests(13);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].group, 4321u);
}

TEST(KClientProgram, WithNoServerTheApplicationSaysWhyTheLibraryDidNotStart) {
    uint16_t port;
    {
        KFakeApiServer gone({});
        port = gone.Up();
    }
    WriteNetwork(port);
    KChildProcess program({PELMO_VX9CALL});
    ASSERT_EQ(program.Wait(20000), 2) << program.Out() << program.Err();
    EXPECT_NE(program.Err().find("vx9Start: Could not connect to vx9Server. Cause ["),
              std::string::npos)
        << program.Err();
}

}  // namespace
}  // namespace rozozi::test
