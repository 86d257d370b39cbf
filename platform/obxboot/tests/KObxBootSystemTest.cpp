// One module booted by obxboot against the boot server run as its own
// process, in a private network: BOOTP from 0.0.0.0 over the host's
// bridge, boot step 1 fetching klog.cfg, the signed list and the package
// with busybox's tftp, the clock from the time service, busybox's tar, boot
// step 2 installing the configuration, and the board application, which
// here restarts the module at once: obxboot boots it again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "ROzozi/KExec.h"
#include "ROzozi/tests/KLogTestSupport.h"
#include "Tools/BOSY/tests/KTestNetwork.h"
#include "tests/support/KChildProcess.h"
#include "tests/support/KTestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using rozozi::test::KChildProcess;
using rozozi::test::KTestEnvironment;
using namespace bosy::test;

int Run(const std::vector<rozozi::kstring>& arguments) {
    int status = -1;
    rozozi::Exec(arguments, &status);
    return status;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

bool AwaitLogLine(const std::string& log, const std::string& text, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        for (const std::string& line : rozozi::test::LogLines(log))
            if (line.find(text) != std::string::npos)
                return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The boot server's folder: a package of the real boot step 2 and a board
// application that restarts the module, signed by a key of the test.
void WriteFolder(const std::string& root, const std::string& folder) {
    const std::string stage = root + "/stage";
    fs::create_directories(stage);
    fs::create_directories(folder);
    fs::copy_file(PELMO_STEP2, stage + "/pelmo_am17_01");
    KTestEnvironment::WriteFile(stage + "/boardapp.am17",
                                "#!/bin/sh\n"
                                "echo started >> \"$PELMO_MODULE_ROOT/started\"\n"
                                "exec busybox reboot -f\n");
    ASSERT_EQ(Run({"tar", "-czf", stage + "/pelmo_am17_01.tgz", "-C", stage, "pelmo_am17_01",
                   "boardapp.am17"}),
              0);
    ASSERT_EQ(Run({PELMO_BOOTPACK, "keys", root + "/boot.key", root + "/boot_manifest.pub"}), 0);
    ASSERT_EQ(Run({PELMO_BOOTPACK, root + "/boot.key", folder, stage + "/pelmo_am17_01.tgz"}), 0);
}

// The module's own file system, with busybox as its tftp and tar.
void WriteModule(const std::string& module, const std::string& publicKey) {
    for (const char* sub : {"/usr/bin", "/usr/lib", "/bin", "/etc/pelmo", "/etc/dropbear", "/dev",
                            "/proc", "/mnt", "/var/log/pelmo", "/var/run"})
        fs::create_directories(module + sub);
    fs::create_symlink("/bin/busybox", module + "/bin/tftp");
    fs::create_symlink("/bin/busybox", module + "/bin/tar");
    fs::copy_file(publicKey, module + "/etc/pelmo/boot_manifest.pub");
}

TEST(KObxBootSystemTest, AModuleBootsFromTheBootServerAndAgainAfterItsRestart) {
    if (access("/bin/busybox", X_OK) != 0 || !HasProgram("unshare") || !HasProgram("ip"))
        GTEST_SKIP() << "needs busybox, util-linux and iproute2";
    BOSY_IN_TEST_NETWORK([](KTestNetwork& network) {
        const std::string root = KTestEnvironment::Get().Root();
        const std::string config = KTestEnvironment::Get().WorkDir() + "/config/";
        // The modules' network: a bridge of its own beside the test network.
        ASSERT_EQ(network.Host("ip link add br0 type bridge && ip addr add 10.8.0.1/24 brd + dev "
                               "br0 && ip link set br0 up"),
                  0);
        KTestEnvironment::WriteFile(config + "bosy.yaml", "bosy:\n  Interfaces: []\n");
        KTestEnvironment::WriteFile(config + "system.yaml", "---\nNetwork: {}\n");
        KTestEnvironment::WriteFile(config + "devices.yaml",
                                    "Devices:\n  - 1234: {Type: OBX, IP: 10.8.0.7}\n");
        WriteFolder(root, KTestEnvironment::Get().WorkDir() + "/data/am17");
        const std::string module = root + "/module";
        WriteModule(module, root + "/boot_manifest.pub");

        KChildProcess::Options options;
        options.environment = {{"PELMO_SYSLOG_FILE", root + "/bosy-syslog.log"}};
        KChildProcess bosy({PELMO_BOSY, "nofork"}, options);
        ASSERT_TRUE(AwaitLogLine("bosy", "Listening on 10.8.0.1:69", 20000)) << bosy.Err();
        ASSERT_TRUE(AwaitLogLine("bosy", "Listening on 10.8.0.1:37", 20000));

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
        EXPECT_TRUE(bosy.Signal(SIGTERM));
        EXPECT_EQ(bosy.Wait(20000), 0);
    });
}

}  // namespace
