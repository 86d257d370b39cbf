#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "ROzozi/KCommClient.h"
#include "ROzozi/KEnvelope.h"
#include "tests/integration/KPeerProcess.h"
#include "tests/support/KLoopbackServer.h"

using rozozi::test::KLoopbackServer;
using rozozi::test::KPeerProcess;

// The media-server stand-in as a process: a library connects to it as to
// the media server, its requests are answered and listed, and a stop
// request ends it cleanly.
TEST(MediaServerProgram, AnswersTheMediaModulesAndStopsOnRequest) {
    // Port 0: the system's choice, which the program tells.
    KPeerProcess program({PELMO_MEDIASERVER_STANDIN, "0"});
    ASSERT_TRUE(program.Started());
    const std::string listening = "media server: listening on 127.0.0.1:";
    const std::string line = program.ReadLine();
    ASSERT_EQ(line.rfind(listening, 0), 0u) << line;
    const uint16_t port = uint16_t(std::stoul(line.substr(listening.size())));
    ASSERT_NE(port, 0);

    comm::KCommClient client(klsDQ7, 0xFFFFFFFF, 0xFFFFFFFF, "mediaserver-program", 0);
    client.Connect("N", "127.0.0.1", port, comm::KHelloMsg(comm::KHelloMsg::MediaServer, 3, 4, 5),
                   5000, true);
    comm::KEnvelope served(2, 20, 1234, 4);
    EXPECT_EQ(client.SendCommand(served), 0);
    EXPECT_EQ(program.ReadLine().rfind("media server: request ENV(", 0), 0u);
    comm::KEnvelope unserved(7, 1, 0, 0);
    EXPECT_NE(client.SendCommand(unserved), 0);
    client.Shutdown();

    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0);
}

TEST(MediaServerProgram, RefusesABadPortWithItsUsage) {
    KPeerProcess program({PELMO_MEDIASERVER_STANDIN, "70000"});
    ASSERT_TRUE(program.Started());
    EXPECT_EQ(program.Wait(), 64);
}
