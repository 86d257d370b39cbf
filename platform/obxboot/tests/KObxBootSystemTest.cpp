// One module booted by obxboot against the boot server run as its own
// process, in a private network: BOOTP from 0.0.0.0 over the host's
// bridge, boot step 1 fetching klog.cfg, the signed list and the package
// with busybox's tftp, the clock from the time service, busybox's tar, boot
// step 2 installing the configuration, and the board application, which
// here restarts the module at once: obxboot boots it again.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "platform/obxboot/tests/KObxBootSide.h"
#include "tests/support/KTsharkCapture.h"

namespace {

using namespace bosy::test;
using namespace obxboot::test;

TEST(KObxBootSystemTest, AModuleBootsFromTheBootServerAndAgainAfterItsRestart) {
    if (access("/bin/busybox", X_OK) != 0 || !HasProgram("unshare") || !HasProgram("ip"))
        GTEST_SKIP() << "needs busybox, util-linux and iproute2";
    BOSY_IN_TEST_NETWORK([](KTestNetwork& network) {
        KBootServerSide side(network);
        ASSERT_TRUE(side.ready) << (side.bosy ? side.bosy->Err() : "");
        const std::string& module = side.module;
        KChildProcess obxboot({PELMO_OBXBOOT, "--bridge", "br0", "--boots", "2", "1234", module,
                               "--", PELMO_EARLYBOOT},
                              {});
        EXPECT_EQ(obxboot.Wait(80000), 129) << obxboot.Out() << obxboot.Err();
        const std::string said = obxboot.Out();
        EXPECT_EQ(Count(said, "obxboot: module 1234 boots: ip=10.8.0.7:10.8.0.1:10.8.0.1:"
                              "255.255.255.0:pelmo_am17_01:eth0:off ethaddr=0A:5C:71:00:04:D2\n"),
                  2u)
            << said;
        EXPECT_EQ(Count(said, "obxboot: module 1234 restarts\n"), 2u) << said;
        EXPECT_EQ(KTestEnvironment::ReadFile(module + "/started"), "started\nstarted\n");
        // Step 2 put the boot server's address in place of the placeholder.
        EXPECT_EQ(KTestEnvironment::ReadFile(module + "/etc/pelmo/config/klog.cfg"),
                  "RemoteLogPort=14110\r\nRemoteLogHost=10.8.0.1\r\n\r\n");
        EXPECT_THAT(KTestEnvironment::ReadFile(module + "/etc/pelmo/config/system.yaml"),
                    testing::HasSubstr("    LocalAudioInterface:    10.8.0.1\r\n"));
        // The time service answered; only setting the host's clock is refused.
        const std::string messages = KTestEnvironment::ReadFile(module + "/var/log/messages");
        EXPECT_THAT(messages, testing::Not(testing::HasSubstr("could not sync")));
        EXPECT_THAT(messages, testing::Not(testing::HasSubstr("tftp")));
        EXPECT_THAT(messages, testing::Not(testing::HasSubstr("warning")));
        EXPECT_TRUE(side.bosy->Signal(SIGTERM));
        EXPECT_EQ(side.bosy->Wait(20000), 0);
    });
}

// The built folder on the simulated board: boot step 2 starts the board
// application, which loads its drivers, finds the module of the host's
// configuration on its identification data, and waits for its control server.
TEST(KObxBootSystemTest, TheBuiltFolderBootsTheBoardApplicationToItsControlServerWait) {
    if (access("/bin/busybox", X_OK) != 0 || !HasProgram("unshare") || !HasProgram("ip"))
        GTEST_SKIP() << "needs busybox, util-linux and iproute2";
    BOSY_IN_TEST_NETWORK(
        [](KTestNetwork& network) {
            KBootServerSide side(network, {.built = true});
            ASSERT_TRUE(side.ready) << (side.bosy ? side.bosy->Err() : "");
            KChildProcess logdepot({PELMO_LOGDEPOT, "nofork"}, {});
            KChildProcess obxboot({PELMO_OBXBOOT, "--bridge", "br0", "--boots", "1", "--obxsim",
                                   PELMO_OBXSIM, "1234", side.module, "--", PELMO_EARLYBOOT},
                                  {});
            // The board application's lines reach the host's log server. The
            // bound is the whole-module tests' boot wait: the sanitized build on a
            // host whose every core is busy takes well over a minute to get there.
            bool ready = false;
            for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
                 !ready && std::chrono::steady_clock::now() < end;
                 std::this_thread::sleep_for(std::chrono::milliseconds(200)))
                ready = HostLogs().find("|D1234| OBX module waiting for control server") !=
                        std::string::npos;
            const std::string messages = ModuleFiles(side.module);
            EXPECT_TRUE(ready) << obxboot.Out() << obxboot.Err() << messages << "\n== host logs\n"
                               << ModuleLines(HostLogs());
            // Every device request of the drivers and the audio daemon crosses
            // the simulator's socket; the daemon configures its port.
            const std::string everything = messages + HostLogs();
            for (const char* fault :
                 {"has no marshalling row", "has no routing row", "Error configuring audio device"})
                EXPECT_EQ(everything.find(fault), std::string::npos) << fault;
            logdepot.Signal(SIGTERM);
            obxboot.Signal(SIGTERM);
            obxboot.Wait(20000);
            // The board read the serial the module was booted with.
            EXPECT_THAT(obxboot.Out(), testing::HasSubstr("VPD: SN=1234,"));
            EXPECT_TRUE(side.bosy->Signal(SIGTERM));
            EXPECT_EQ(side.bosy->Wait(20000), 0);
        },
        kBootCaseLimitSeconds);
}

// What travels on the bridge during one boot decodes in tshark: the BOOTP
// exchange (on the boot server's own ports), the TFTP reads and the time
// exchange, with no malformed frame. The time exchange comes just before the
// module restarts: the capture takes every frame up to a marker broadcast on
// the bridge after the boot, or its last frames could still be on their way
// when it stops.
TEST(KObxBootSystemTest, TheBootExchangeDecodesInTshark) {
    if (access("/bin/busybox", X_OK) != 0 || !HasProgram("unshare") || !HasProgram("ip") ||
        !HasProgram("dumpcap") || !HasProgram("tshark"))
        GTEST_SKIP() << "needs busybox, util-linux, iproute2 and tshark";
    BOSY_IN_TEST_NETWORK([](KTestNetwork& network) {
        KBootServerSide side(network);
        ASSERT_TRUE(side.ready) << (side.bosy ? side.bosy->Err() : "");
        // A port of its own keeps the bridge's carrier when the module's
        // port goes with its end: without it the last marker never leaves.
        ASSERT_EQ(network.Host("ip link add mark0 type veth peer name mark1 && "
                               "ip link set mark0 master br0 && ip link set mark0 up && "
                               "ip link set mark1 up"),
                  0);
        const std::string capture = side.root + "/boot.pcapng";
        rozozi::test::KTsharkCapture bridge(
            "", capture, 30000,
            {"br0", ntohl(inet_addr("10.8.0.1")), ntohl(inet_addr("10.8.0.255"))});
        ASSERT_TRUE(bridge.ready) << bridge.Log();
        KChildProcess obxboot({PELMO_OBXBOOT, "--bridge", "br0", "--boots", "1", "1234",
                               side.module, "--", PELMO_EARLYBOOT},
                              {});
        EXPECT_EQ(obxboot.Wait(60000), 129) << obxboot.Out() << obxboot.Err();
        bridge.Stop();
        // One line per frame but the markers': its protocols, BOOTP message
        // type, TFTP opcode.
        int status = -1;
        const std::string out = rozozi::Exec(
            std::vector<rozozi::kstring>{"tshark", "-r", capture, "-Y",
                                         "!(udp.port==" + std::to_string(bridge.MarkerPort()) + ")",
                                         "-d", "udp.port==14102,dhcp", "-d", "udp.port==14103,dhcp",
                                         "-T", "fields", "-E", "separator=,", "-e",
                                         "frame.protocols", "-e", "dhcp.type", "-e", "tftp.opcode"},
            &status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(Count(out, "malformed"), 0u) << out;
        for (const char* frame : {":dhcp,1,", ":dhcp,2,", ":tftp,,1", ":tftp:data,,3", ":tftp,,4",
                                  ":time,,"})
            EXPECT_GE(Count(out, frame), 1u) << frame << "\n" << out.substr(0, 2000);
        EXPECT_TRUE(side.bosy->Signal(SIGTERM));
        EXPECT_EQ(side.bosy->Wait(20000), 0);
    });
}

}  // namespace
