// Boot step 2 on a module root of the test: the configuration files
// fetched, checked, filled in and installed, and the fatal ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "ROzozi/tests/KTempDir.h"
#include "board/boot/KBootStep2.h"
#include "board/boot/tests/KBootTestSystem.h"

namespace board::boot {
namespace {

using board::test::KModuleExit;
using test::KBootTestSystem;
using test::KSysLogLines;
using test::ReadFile;
using test::WithTrailer;
using test::WriteFile;

const std::string kCommandLine =
    "ip=10.0.0.7:10.0.0.1:10.0.0.254:255.255.255.0:board7:eth0:off\n";
// As the boot server generates them: CR LF line ends, "!" for what the
// module fills in.
const std::string kLogging = "RemoteLogPort=14110\r\nRemoteLogHost=!\r\n\r\n";
const std::string kSystem =
    "---\r\nNetwork:\r\n    LocalAudioInterface:    !\r\n    LocalAudioPort:         14200\r\n"
    "    MediaServerAddress:     !\r\n    MediaServerPort:        14102\r\n"
    "    SignalingServerAddress: 127.0.0.1\r\n    SignalingServerPort:    14101\r\n"
    "InternalConfigs:\r\n    VX9ServerBuffer: 90\r\n---\r\n";

std::string Damaged(std::string file) {
    file[file.size() - 1] ^= 0x01;
    return file;
}

class KBootStep2Test : public ::testing::Test {
protected:
    KBootStep2Test() : system(root.path, "10.0.0.1") {
        WriteFile(root / "proc/cmdline", kCommandLine);
        WriteFile(root / "dev/watchdog", "");
        WriteFile(root / "usr/bin/boardapp.am17", "#!/bin/sh\n");
        std::filesystem::current_path(root / "usr/bin");
        system.Serve("klog.cfg", {WithTrailer(kLogging)});
        system.Serve("system.yaml", {WithTrailer(kSystem)});
    }

    // The status the step ended with.
    int RunStep() {
        try {
            KBootStep2().Run();
        } catch (const KModuleExit& exit) {
            return exit.status;
        }
        ADD_FAILURE() << "boot step 2 returned";
        return -1;
    }

    std::vector<std::string> Tail(size_t count) {
        const std::vector<std::string> journal = system.Journal();
        return std::vector<std::string>(journal.end() - std::min(count, journal.size()),
                                        journal.end());
    }

    KTempDir root;
    KBootTestSystem system;
    KSysLogLines log;
};

TEST_F(KBootStep2Test, InstallsBothFilesAndBecomesTheBoardApplication) {
    EXPECT_EQ(RunStep(), test::kExecuted);
    EXPECT_EQ(ReadFile(root / "etc/pelmo/config/klog.cfg"),
              "RemoteLogPort=14110\r\nRemoteLogHost=10.0.0.1\r\n\r\n");
    const std::string yaml = ReadFile(root / "etc/pelmo/config/system.yaml");
    EXPECT_NE(yaml.find("    LocalAudioInterface:    10.0.0.1\r\n"), std::string::npos) << yaml;
    EXPECT_NE(yaml.find("    MediaServerAddress:     10.0.0.1\r\n"), std::string::npos) << yaml;
    EXPECT_NE(yaml.find("    SignalingServerAddress: 10.0.0.1\r\n"), std::string::npos) << yaml;
    EXPECT_NE(yaml.find("    LocalAudioPort:         14200\r\n"), std::string::npos) << yaml;
    EXPECT_EQ(ReadFile(root / "dev/watchdog"), std::string(1, '\0'));
    EXPECT_EQ(Tail(1), std::vector<std::string>{"exec ./boardapp.am17"});
    struct stat info {};
    ASSERT_EQ(stat((root / "usr/bin/boardapp.am17").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    // What stays behind in the working directory.
    EXPECT_EQ(ReadFile(root / "usr/bin/klog.crc.cfg"), WithTrailer(kLogging));
    EXPECT_EQ(ReadFile(root / "usr/bin/system.yaml.original"), kSystem);
    EXPECT_TRUE(log.All().empty()) << log.All().front();
}

TEST_F(KBootStep2Test, AMismatchingTrailerIsFetchedAgainFifteenSecondsLater) {
    system.Serve("klog.cfg", {Damaged(WithTrailer(kLogging)), WithTrailer(kLogging)});
    system.Serve("system.yaml", {"abc", WithTrailer(kSystem)});
    EXPECT_EQ(RunStep(), test::kExecuted);
    EXPECT_EQ(log.All(), (std::vector<std::string>{"warning: CRC error on klog.cfg (1)",
                                                   "warning: CRC error on system.yaml"}));
    EXPECT_EQ(system.Fetches("klog.cfg"), (std::vector<uint64_t>{0, 15000}));
    EXPECT_EQ(system.Fetches("system.yaml"), (std::vector<uint64_t>{15000, 30000}));
    EXPECT_EQ(ReadFile(root / "etc/pelmo/config/klog.cfg"),
              "RemoteLogPort=14110\r\nRemoteLogHost=10.0.0.1\r\n\r\n");
}

TEST_F(KBootStep2Test, TheTenthTryIsTheLast) {
    for (const int failures : {9, 10}) {
        SCOPED_TRACE(failures);
        system.ClearJournal();
        std::filesystem::remove(root / "etc/pelmo/config/klog.cfg");
        std::vector<std::string> versions(size_t(failures), "bad");
        versions.push_back(WithTrailer(kLogging));
        system.Serve("klog.cfg", versions);
        const int status = RunStep();
        const std::vector<std::string> journal = system.Journal();
        EXPECT_EQ(std::count(journal.begin(), journal.end(), "run tftp -g -r klog.cfg 10.0.0.1"),
                  std::min(failures + 1, 10));
        if (failures < 10) {
            EXPECT_EQ(status, test::kExecuted);
            EXPECT_TRUE(std::filesystem::exists(root / "etc/pelmo/config/klog.cfg"));
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_TRUE(log.Has("error: Maximum retries reached trying to run boot application, "
                                "reboot in 120 seconds"));
            EXPECT_EQ(Tail(3), (std::vector<std::string>{"sleep 120000", "reboot", "exit 1"}));
            EXPECT_FALSE(std::filesystem::exists(root / "etc/pelmo/config/klog.cfg"));
        }
    }
}

TEST_F(KBootStep2Test, FatalEnds) {
    struct Case {
        const char* commandLine;  // null: none
        bool watchdog;
        const char* message;
    } cases[] = {
        {kCommandLine.c_str(), false, "error: Fail to initialize /dev/watchdog, reboot in 120 seconds"},
        {"ip=10.0.0.7:10.0.0.1:10.0.0.254:255.255.255.0:board7:eth0:off no_bapp_boot\n", true,
         "error: Invalid kernel cmdline params, reboot in 120 seconds"},
        {"ip=10.0.0.7:10.0.0.1\n", true, "error: Invalid kernel cmdline params, reboot in 120 seconds"},
        {nullptr, true, "error: Invalid kernel cmdline params, reboot in 120 seconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        system.ClearJournal();
        std::filesystem::remove(root / "proc/cmdline");
        std::filesystem::remove(root / "dev/watchdog");
        if (c.commandLine)
            WriteFile(root / "proc/cmdline", c.commandLine);
        if (c.watchdog)
            WriteFile(root / "dev/watchdog", "");
        EXPECT_EQ(RunStep(), 1);
        EXPECT_TRUE(log.Has(c.message));
        // Nothing fetched; the restart 120 s after the message.
        EXPECT_EQ(system.Journal(), (std::vector<std::string>{"sleep 120000", "reboot", "exit 1"}));
    }
}

TEST_F(KBootStep2Test, AnApplicationThatCannotRunRestartsTheModule) {
    KModuleSystem::Install(nullptr);
    // The recording system without its exec stand-in: the real exec of a
    // file that is no program fails.
    struct KStep : board::test::KRecordingModuleSystem {
        using KRecordingModuleSystem::KRecordingModuleSystem;
        int RunCapturing(const std::vector<std::string>& arguments, std::string& error,
                         size_t limit) override {
            return target->RunCapturing(arguments, error, limit);
        }
        KBootTestSystem* target = nullptr;
    } step(root.path, &system.clock);
    step.target = &system;
    WriteFile(root / "usr/bin/boardapp.am17", "");
    EXPECT_EQ(RunStep(), 1);
    EXPECT_TRUE(log.Has("error: Error starting application! [Exec format error]"))
        << log.All().back();
    const std::vector<std::string> journal = step.Journal();
    EXPECT_EQ(journal, (std::vector<std::string>{"sleep 120000", "reboot", "exit 1"}));
}

}  // namespace
}  // namespace board::boot
