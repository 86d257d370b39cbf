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
#include <sstream>

#include "ROzozi/KExec.h"
#include "ROzozi/tests/KLogTestSupport.h"
#include "ROzozi/tests/KTempDir.h"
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

size_t LogLinesWith(const std::string& log, const std::string& text) {
    size_t count = 0;
    for (const std::string& line : rozozi::test::LogLines(log))
        count += line.find(text) != std::string::npos;
    return count;
}

// Waits up to timeoutMs for the log to hold count lines with the text.
bool AwaitLogLines(const std::string& log, const std::string& text, size_t count, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (LogLinesWith(log, text) < count) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The boot server's folder: a package of the real boot step 2 and a board
// application that restarts the module, signed by a key of the test.
bool WriteFolder(const std::string& root, const std::string& folder) {
    const std::string stage = root + "/stage";
    fs::create_directories(stage);
    fs::create_directories(folder);
    fs::copy_file(PELMO_STEP2, stage + "/pelmo_am17_01");
    KTestEnvironment::WriteFile(stage + "/boardapp.am17",
                                "#!/bin/sh\n"
                                "echo started >> \"$PELMO_MODULE_ROOT/started\"\n"
                                "exec busybox reboot -f\n");
    return Run({"tar", "-czf", stage + "/pelmo_am17_01.tgz", "-C", stage, "pelmo_am17_01",
                "boardapp.am17"}) == 0 &&
           Run({PELMO_BOOTPACK, "keys", root + "/boot.key", root + "/boot_manifest.pub"}) == 0 &&
           Run({PELMO_BOOTPACK, root + "/boot.key", folder, stage + "/pelmo_am17_01.tgz"}) == 0;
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

// The host side of a module's boot: the modules' bridge beside the test
// network, the boot server running on its settings and folder, and the
// module's root.
struct KBootServerSide {
    explicit KBootServerSide(KTestNetwork& network, bool built = false) : built(built) {
        ready = Start(network);
    }

    bool Start(KTestNetwork& network) {
        const std::string config = KTestEnvironment::Get().WorkDir() + "/config/";
        if (network.Host("ip link add br0 type bridge && ip addr add 10.8.0.1/24 brd + dev br0 && "
                         "ip link set br0 up") != 0)
            return false;
        KTestEnvironment::WriteFile(config + "bosy.yaml", "bosy:\n  Interfaces: []\n");
        KTestEnvironment::WriteFile(config + "system.yaml", "---\nNetwork: {}\n");
        KTestEnvironment::WriteFile(config + "devices.yaml",
                                    "Devices:\n  - 1234: {Type: OBX, IP: 10.8.0.7}\n");
        const std::string data = KTestEnvironment::Get().WorkDir() + "/data/am17";
        if (built) {
            // The module's own folder, as the build signed it.
            fs::create_directories(data);
            fs::copy(PELMO_MODULE_FOLDER, data,
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
            WriteModule(module, PELMO_MODULE_PUBLIC_KEY);
        } else {
            if (!WriteFolder(root, data))
                return false;
            WriteModule(module, root + "/boot_manifest.pub");
        }
        KChildProcess::Options options;
        options.environment = {{"PELMO_SYSLOG_FILE", root + "/bosy-syslog.log"}};
        // The process's log may hold the lines of an earlier case.
        const size_t tftp = LogLinesWith("bosy", "Listening on 10.8.0.1:69");
        const size_t time = LogLinesWith("bosy", "Listening on 10.8.0.1:37");
        bosy = std::make_unique<KChildProcess>(std::vector<std::string>{PELMO_BOSY, "nofork"},
                                               options);
        return AwaitLogLines("bosy", "Listening on 10.8.0.1:69", tftp + 1, 20000) &&
               AwaitLogLines("bosy", "Listening on 10.8.0.1:37", time + 1, 20000);
    }

    KTempDir folder;
    std::string root = folder.path;
    std::string module = root + "/module";
    std::unique_ptr<KChildProcess> bosy;
    bool built = false;
    bool ready = false;
};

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

// The module's own lines of the host's logs.
std::string ModuleLines(const std::string& logs) {
    std::string lines;
    std::istringstream in(logs);
    for (std::string line; std::getline(in, line);)
        if (line.find("|D1234|") != std::string::npos)
            lines += line + "\n";
    return lines;
}

// The built folder on the simulated board: boot step 2 starts the board
// application, which loads its drivers, finds the module of the host's
// configuration on its identification data, and waits for its control server.
TEST(KObxBootSystemTest, TheBuiltFolderBootsTheBoardApplicationToItsControlServerWait) {
    if (access("/bin/busybox", X_OK) != 0 || !HasProgram("unshare") || !HasProgram("ip"))
        GTEST_SKIP() << "needs busybox, util-linux and iproute2";
    BOSY_IN_TEST_NETWORK([](KTestNetwork& network) {
        KBootServerSide side(network, true);
        ASSERT_TRUE(side.ready) << (side.bosy ? side.bosy->Err() : "");
        KChildProcess logdepot({PELMO_LOGDEPOT, "nofork"}, {});
        KChildProcess obxboot({PELMO_OBXBOOT, "--bridge", "br0", "--boots", "1", "--obxsim",
                               PELMO_OBXSIM, "1234", side.module, "--", PELMO_EARLYBOOT},
                              {});
        // The board application's lines reach the host's log server.
        const std::string logs = KTestEnvironment::Get().LogDir();
        auto logged = [&logs] {
            std::string text;
            std::error_code error;
            for (const auto& entry : fs::recursive_directory_iterator(logs, error))
                if (entry.is_regular_file() && entry.path().string().find("/data/") == std::string::npos)
                    text += KTestEnvironment::ReadFile(entry.path().string());
            return text;
        };
        bool ready = false;
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(75);
             !ready && std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(std::chrono::milliseconds(200)))
            ready = logged().find("|D1234| OBX module waiting for control server") !=
                    std::string::npos;
        std::string messages = KTestEnvironment::ReadFile(side.module + "/var/log/messages");
        for (const auto& entry : fs::recursive_directory_iterator(side.module + "/var/log"))
            if (entry.is_regular_file())
                messages += "\n== " + entry.path().string() + "\n" +
                            KTestEnvironment::ReadFile(entry.path().string()).substr(0, 4000);
        EXPECT_TRUE(ready) << obxboot.Out() << obxboot.Err() << messages << "\n== host logs\n"
                           << ModuleLines(logged());
        // Every device request of the drivers and the audio daemon crosses
        // the simulator's socket; the daemon configures its port.
        const std::string everything = messages + logged();
        for (const char* fault : {"has no marshalling row", "has no routing row",
                                  "Error configuring audio device"})
            EXPECT_EQ(everything.find(fault), std::string::npos) << fault;
        logdepot.Signal(SIGTERM);
        obxboot.Signal(SIGTERM);
        obxboot.Wait(20000);
        // The board read the serial the module was booted with.
        EXPECT_THAT(obxboot.Out(), testing::HasSubstr("VPD: SN=1234,"));
        EXPECT_TRUE(side.bosy->Signal(SIGTERM));
        EXPECT_EQ(side.bosy->Wait(20000), 0);
    });
}

// What travels on the bridge during one boot decodes in tshark: the BOOTP
// exchange (on the boot server's own ports), the TFTP reads and the time
// exchange, with no malformed frame.
TEST(KObxBootSystemTest, TheBootExchangeDecodesInTshark) {
    if (access("/bin/busybox", X_OK) != 0 || !HasProgram("unshare") || !HasProgram("ip") ||
        !HasProgram("dumpcap") || !HasProgram("tshark"))
        GTEST_SKIP() << "needs busybox, util-linux, iproute2 and tshark";
    BOSY_IN_TEST_NETWORK([](KTestNetwork& network) {
        KBootServerSide side(network);
        ASSERT_TRUE(side.ready) << (side.bosy ? side.bosy->Err() : "");
        const std::string capture = side.root + "/boot.pcapng";
        KChildProcess dumpcap({"sh", "-c", "exec dumpcap -i br0 -w " + capture + " 2>&1"}, {});
        ASSERT_TRUE(dumpcap.WaitForOutput("Capturing on", 30000)) << dumpcap.Out();
        KChildProcess obxboot({PELMO_OBXBOOT, "--bridge", "br0", "--boots", "1", "1234",
                               side.module, "--", PELMO_EARLYBOOT},
                              {});
        EXPECT_EQ(obxboot.Wait(60000), 129) << obxboot.Out() << obxboot.Err();
        EXPECT_TRUE(dumpcap.Signal(SIGINT));
        EXPECT_EQ(dumpcap.Wait(20000), 0) << dumpcap.Out();
        // One line per frame: its protocols, BOOTP message type, TFTP opcode.
        int status = -1;
        const std::string out = rozozi::Exec(
            std::vector<rozozi::kstring>{"tshark", "-r", capture, "-d", "udp.port==14102,dhcp", "-d",
                                         "udp.port==14103,dhcp", "-T", "fields", "-E", "separator=,",
                                         "-e", "frame.protocols", "-e", "dhcp.type", "-e",
                                         "tftp.opcode"},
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
