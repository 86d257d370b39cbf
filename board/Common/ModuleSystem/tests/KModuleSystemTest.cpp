#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ROzozi/KExec.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/tests/KTempDir.h"
#include "board/Common/ModuleSystem/KModuleSystem.h"
#include "board/Common/ModuleSystem/tests/KRecordingModuleSystem.h"
#include "tests/support/KLogServerStandIn.h"
#include "tests/support/KTestEnvironment.h"

using board::KModuleSystem;
using rozozi::test::KTestEnvironment;

namespace {

// The real system with another root, to check how paths map below it.
class KRootedSystem : public KModuleSystem {
public:
    explicit KRootedSystem(std::string root) : root(std::move(root)) {}
    const std::string& Root() override { return root; }

private:
    std::string root;
};

TEST(KModuleSystemTest, RootComesFromTheEnvironmentWithoutTrailingSlash) {
    // Every test program runs with a module root of its own.
    const std::string expected = KTestEnvironment::Get().ModuleRoot();
    ASSERT_EQ(getenv("PELMO_MODULE_ROOT"), expected + "/");
    EXPECT_EQ(KModuleSystem::Current().Root(), expected);
}

TEST(KModuleSystemTest, ModulePathsMapBelowTheRoot) {
    struct Case {
        std::string root, path, host;
    } cases[] = {
        {"/", "/proc/cmdline", "/proc/cmdline"},
        {"/tmp/m", "/proc/cmdline", "/tmp/m/proc/cmdline"},
        {"/tmp/m", "/etc/pelmo/replacements.yaml", "/tmp/m/etc/pelmo/replacements.yaml"},
        // A file of the working directory is not moved.
        {"/tmp/m", "vpd.txt", "vpd.txt"},
        {"/tmp/m", "", ""},
    };
    for (const Case& c : cases) {
        KRootedSystem system(c.root);
        EXPECT_EQ(system.Path(c.path), c.host) << c.root << " " << c.path;
    }
}

TEST(KModuleSystemTest, CommandsGiveTheirExitStatus) {
    KModuleSystem& system = KModuleSystem::Current();
    EXPECT_EQ(system.Run({"true"}), 0);
    EXPECT_EQ(system.Run({"sh", "-c", "exit 3"}), 3);
    EXPECT_EQ(system.Run({"sh", "-c", "kill -9 $$"}), 128 + 9);
    EXPECT_EQ(system.Run({"no-such-program-of-the-module"}), 127);
    EXPECT_EQ(system.Run({}), 127);
}

TEST(KModuleSystemTest, ArgumentsReachTheProgramUnchanged) {
    const std::string marker = KTestEnvironment::Get().Root() + "/a b;$(x)";
    ASSERT_EQ(KModuleSystem::Current().Run({"touch", marker}), 0);
    EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST(KModuleSystemTest, QuietCommandsRunWithStandardErrorClosed) {
    // "2>&-": writing to the closed descriptor fails, so the command's exit
    // status tells whether standard error was open.
    const std::vector<std::string> probe = {"sh", "-c", "echo x >&2"};
    EXPECT_NE(KModuleSystem::Current().Run(probe, true), 0);
    EXPECT_EQ(KModuleSystem::Current().Run(probe, false), 0);
}

TEST(KModuleSystemTest, AnInstalledSystemTakesOverUntilItEnds) {
    KModuleSystem* real = &KModuleSystem::Current();
    {
        board::test::KRecordingModuleSystem recorder("/tmp/module");
        KModuleSystem& system = KModuleSystem::Current();
        EXPECT_EQ(&system, &recorder);
        system.Run({"insmod", "kgpio.ko"});
        system.Sleep(666);
        system.Reboot();
        EXPECT_THROW(system.Exit(-1), board::test::KModuleExit);
        EXPECT_EQ(recorder.Journal(), (std::vector<std::string>{"run insmod kgpio.ko", "sleep 666",
                                                                "reboot", "exit 255"}));
    }
    EXPECT_EQ(&KModuleSystem::Current(), real);
}

// An object of static storage that a running thread is using; destroyed
// under that user, it says so through the pipe.
class KInUse {
public:
    explicit KInUse(int fd) : out(fd) {}
    ~KInUse() {
        static const char text[] = "destroyed under a running thread\n";
        if (users.load() != 0)
            (void)!write(out, text, sizeof text - 1);
    }
    std::atomic<int> users{0};

private:
    int out;
};

struct KEndOfChild {
    std::string said;
    int status = 0;
};

// A child ends the process through the real system from one thread while
// another keeps using an object of static storage, as the board
// application's reset does from its timer thread under its device threads.
// Just before, it logs a trace line that its lazy log keeps buffered.
KEndOfChild EndWhileAThreadRuns(const std::string& logName, const std::string& line) {
    int fds[2];
    if (pipe(fds) != 0)
        return {"no pipe", -1};
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return {"no child", -1};
    }
    if (child == 0) {
        close(fds[0]);
        static KInUse shared(fds[1]);
        std::thread([] {
            shared.users++;
            for (;;)
                shared.users.load();
        }).detach();
        while (shared.users.load() == 0) {
        }
        static KLogger log(klsKLogger, -1, "EXIT", logName.c_str(), 16, true);
        log.Trace("%s", line.c_str());
        KModuleSystem::Current().Exit(-1);
    }
    close(fds[1]);
    KEndOfChild end;
    char block[128];
    for (ssize_t got; (got = read(fds[0], block, sizeof block)) > 0;)
        end.said.append(block, size_t(got));
    close(fds[0]);
    waitpid(child, &end.status, 0);
    return end;
}

TEST(KModuleSystemTest, TheEndOfTheProcessLeavesRunningThreadsTheirObjectsAndKeepsTheLastLine) {
    const std::string line = "the last line before the end";
    const KEndOfChild end = EndWhileAThreadRuns("module-system-end", line);
    EXPECT_EQ(end.said, "");
    // -1 reads 255, as a peer waiting for the process sees it.
    EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 255) << end.status;
    const std::string written =
        KTestEnvironment::ReadFile(KTestEnvironment::Get().LogDir() + "/module-system-end.log");
    EXPECT_NE(written.find(line), std::string::npos) << written;
}

// A remotely logging process that ends through the real system at once
// after its lines: the log server holds every one of them (the lines of a
// module's reset are the last it says).
TEST(KModuleSystemTest, TheLinesOfARemotelyLoggingProcessReachTheLogServerBeforeItEnds) {
    rozozi::test::KLogServerStandIn server{rozozi::test::KLogServerStandIn::FreePort()};
    server.Up();
    KTempDir work;
    KTestEnvironment::WriteFile(work / "config/klog.cfg", "RemoteLogHost=127.0.0.1\nRemoteLogPort=" +
                                                              std::to_string(server.Port()) + "\n");
    int status = -1;
    rozozi::Exec(std::vector<rozozi::kstring>{"env", "PELMO_WORK_DIR=" + work.path,
                                              "PELMO_LOG_DIR=" + work / "log", PELMO_END_PEER,
                                              "100"},
                 &status);
    EXPECT_EQ(status, 255);
    EXPECT_TRUE(server.WaitFor("module-end", " of 100 before the end", 100,
                               std::chrono::milliseconds(10000)))
        << server.Count("module-end", " of 100 before the end");
    EXPECT_EQ(server.Count("module-end", "line 100 of 100 before the end"), 1u);
    server.Down();
}

}  // namespace
