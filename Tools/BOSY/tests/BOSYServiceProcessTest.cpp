// bosy as a process of its own: a start that cannot read its settings or
// start any server fails with the skeleton's status, and in the private
// network the running service serves a module by TFTP and restarts its
// servers on an address that the host gains.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "KBosyTestSupport.h"
#include "KTestNetwork.h"
#include "tests/support/KChildProcess.h"
#include "tests/support/KFreeLogPort.h"

namespace {

namespace fs = std::filesystem;
using rozozi::test::KChildProcess;
using rozozi::test::KTestEnvironment;
using namespace bosy::test;

std::string Config(const std::string& name) {
    return KTestEnvironment::Get().WorkDir() + "/config/" + name;
}

std::string SysLogFile() {
    return KTestEnvironment::Get().Root() + "/syslog.log";
}

std::unique_ptr<KChildProcess> RunBosy(const std::string& word) {
    rozozi::test::UseFreeLogPort();
    KChildProcess::Options options;
    // The child writes its syslog lines to a file under the test root, where the tests read them
    // back.
    options.environment = {{"PELMO_SYSLOG_FILE", SysLogFile()},
                           {"PELMO_CORE_DIR", KTestEnvironment::Get().Root() + "/core"}};
    return std::make_unique<KChildProcess>(std::vector<std::string>{PELMO_BOSY, word}, options);
}

// Settings whose every port is one of the test's own.
void WriteSettings(const std::string& interfaces) {
    KTestEnvironment::WriteFile(Config("bosy.yaml"),
                                "bosy:\n  BootP: {RxPort: 24102, TxPort: 24103}\n"
                                "  tftp: {Port: 6969}\n  time: {Port: 3737}\n"
                                "  Interfaces: [" +
                                    interfaces + "]\n");
    KTestEnvironment::WriteFile(Config("system.yaml"), "---\nNetwork: {}\n");
    KTestEnvironment::WriteFile(Config("devices.yaml"),
                                "Devices:\n  - 1234: {Type: OBX, IP: 10.9.0.2}\n");
    fs::create_directories(KTestEnvironment::Get().WorkDir() + "/data/am17");
}

std::string BosyLog() {
    std::string text;
    for (const std::string& line : rozozi::test::LogLines("bosy"))
        text += line + "\n";
    return text;
}

TEST(BOSYServiceProcessTest, WithoutBosyYamlTheStartFailsWithTheReloadersText) {
    KFreshBosyFiles fresh;  // no bosy.yaml
    // Lines of an earlier run would satisfy the searches below, so the file is removed first.
    fs::remove(SysLogFile());
    auto bosy = RunBosy("nofork");
    EXPECT_EQ(bosy->Wait(), 70);
    const std::string log = KTestEnvironment::ReadFile(SysLogFile());
    EXPECT_THAT(log, testing::HasSubstr("Unable to start: "));
    EXPECT_THAT(log, testing::HasSubstr("bosy.yaml"));
    // The same reason on the terminal, with the path written once.
    const std::string reason =
        "Could not open file[" + KTestEnvironment::Get().WorkDir() + "/config/bosy.yaml]";
    EXPECT_THAT(log, testing::HasSubstr(reason));
    EXPECT_THAT(bosy->Err(), testing::HasSubstr("ERROR: " + reason));
    EXPECT_FALSE(fs::exists(KTestEnvironment::Get().RunDir() + "/bosy.pid"));
}

TEST(BOSYServiceProcessTest, WhenNoServerStartsTheStartFails) {
    KFreshBosyFiles fresh;
    // An interface the host does not have leaves every server without one.
    WriteSettings("10.254.254.254");
    fs::remove(SysLogFile());
    auto bosy = RunBosy("nofork");
    EXPECT_EQ(bosy->Wait(), 70);
    EXPECT_THAT(KTestEnvironment::ReadFile(SysLogFile()),
                testing::HasSubstr("Unable to start: no server could be started"));
    // Compared as a whole: the terminal gets this one line and none of the three servers'
    // messages.
    EXPECT_EQ(bosy->Err(), "ERROR: no server could be started\n");
    // The log may hold such lines from other runs too, so the check is a lower bound.
    for (const char* line : {"Failed to start BootServer", "Failed to start TFTP Server",
                             "Failed to start TimeServer"})
        EXPECT_GE(BosyLinesWith(line), 1u) << line;
}

TEST(BOSYServiceProcessTest, AnAddressAddedWhileRunningRestartsTheServersOnIt) {
    // Checked before the private network is set up, since both fetches need busybox's tftp.
    if (!HasProgram("busybox"))
        GTEST_SKIP() << "busybox is not installed";
    BOSY_IN_TEST_NETWORK([](KTestNetwork& network) {
        KFreshBosyFiles fresh;
        WriteSettings("");
        // Counts are taken before the child starts, because the log keeps lines of earlier runs;
        // the waits below ask for more lines than were counted here. Port 6969 is the TFTP port of
        // WriteSettings, so these lines speak of the TFTP server.
        const size_t listening = BosyLinesWith("Listening on 10.9.0.1:6969");
        const size_t added = BosyLinesWith("Listening on 10.9.0.7:6969");
        const size_t changed = BosyLinesWith("IP Address table changed..");
        const size_t watching = BosyLinesWith("Watching the IPv4 address table");
        auto bosy = RunBosy("nofork");
        // This line marks the TFTP server as ready; an earlier fetch could find nothing listening.
        ASSERT_TRUE(AwaitBosyLines("Listening on 10.9.0.1:6969", listening + 1, 10000))
            << bosy->Err();
        // The module fetches its generated system.yaml.
        const std::string out = KTestEnvironment::Get().Root() + "/service-system.yaml";
        std::string output;
        // Exit status 0 of busybox means that the transfer came through; its output is shown only
        // on failure.
        EXPECT_EQ(
            network.Peer("busybox tftp -g -r system.yaml -l " + out + " 10.9.0.1 6969", &output), 0)
            << output;
        // The served file has CRLF line ends, unlike the system.yaml written by WriteSettings.
        EXPECT_THAT(KTestEnvironment::ReadFile(out), testing::StartsWith("---\r\nNetwork:\r\n"));

        // The address may be added only once the watch runs, otherwise the change could come
        // before it and go unseen.
        ASSERT_TRUE(AwaitBosyLines("Watching the IPv4 address table", watching + 1, 10000));
        ASSERT_EQ(network.Host("ip addr add 10.9.0.7/24 dev veth0"), 0);
        EXPECT_TRUE(AwaitBosyLines("IP Address table changed..", changed + 1, 10000)) << BosyLog();
        EXPECT_TRUE(AwaitBosyLines("Listening on 10.9.0.7:6969", added + 1, 15000));
        // The old address is served again after the restart as well.
        EXPECT_TRUE(AwaitBosyLines("Listening on 10.9.0.1:6969", listening + 2, 15000));
        // This fetch goes to the new address, so it proves a working server there and not just the
        // log line.
        EXPECT_EQ(network.Peer("busybox tftp -g -r klog.cfg -l " + out + " 10.9.0.7 6969", &output),
                  0)
            << output;

        // The regular stop: SIGTERM must lead to exit status 0 and the stop message in the syslog
        // file, unlike the 70 of the failed starts.
        EXPECT_TRUE(bosy->Signal(SIGTERM));
        EXPECT_EQ(bosy->Wait(20000), 0);
        EXPECT_THAT(KTestEnvironment::ReadFile(SysLogFile()),
                    testing::HasSubstr("Exiting at stop request..."));
    });
}

}  // namespace
