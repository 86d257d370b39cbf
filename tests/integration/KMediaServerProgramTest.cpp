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
    const uint16_t port = KLoopbackServer::FreePort();
    KPeerProcess program({PELMO_MEDIASERVER_STANDIN, std::to_string(port)});
    ASSERT_TRUE(program.Started());
    ASSERT_EQ(program.ReadLine(), "media server: listening on 127.0.0.1:" + std::to_string(port));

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
