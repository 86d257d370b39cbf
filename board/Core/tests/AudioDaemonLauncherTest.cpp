// The audio daemon's launch and stop with a stand-in daemon in a working
// directory of the test: its command line, /dev/kpol before it and after
// it, its exit code, and its death as the watchdog supervisor sees it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "board/Arch/DaVinci/tests/KSocDeviceNodes.h"
#include "board/Core/AudioDaemonLauncher.h"
#include "board/Core/PravikEnv.h"
#include "board/Core/Watchdog.h"
#include "board/Core/tests/KBoardTestSupport.h"
#include "board/Core/tests/KWatchdogTestSupport.h"

namespace board::test {
namespace {

using Lines = std::vector<std::string>;
// Milliseconds on the real clock, not a test clock. It bounds a wait for a daemon that stays
// silent; one that reports ends the wait at once.
constexpr int kRealWaitMs = 20000;

class AudioDaemonLauncherTest : public KBoardTest {
protected:
    AudioDaemonLauncherTest() {
        logStart = LogStartAfterHeldLines();
        previous = std::filesystem::current_path();
        folder = rozozi::test::KTestEnvironment::Get().Root() + "/audiod";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // The daemon file is named relative to the working directory, so the whole process moves
        // there until the destructor moves it back.
        std::filesystem::current_path(folder);
        if (pipe2(report, O_CLOEXEC) == 0) {
            // The daemon's end stays open across its exec.
            fcntl(report[1], F_SETFD, 0);
            // A descriptor keeps its number across fork and exec, so the number in the environment
            // is enough for the daemon to find the pipe. The read end stays close-on-exec.
            setenv("PELMO_AUDIOD_REPORT_FD", std::to_string(report[1]).c_str(), 1);
        }
        SystemInfo::Ref().ReplacedBoardNumber = 1234;
        SystemInfo::Ref().AudioChannelCount = 72;
        PravikEnv::AudiodPid = 0;
    }
    ~AudioDaemonLauncherTest() override {
        // Catches a daemon left by a test that failed before its stop. The check for a positive
        // pid matters: kill with 0 would signal the test's own process group.
        if (PravikEnv::AudiodPid > 0) {
            kill(PravikEnv::AudiodPid, SIGKILL);
            waitpid(PravikEnv::AudiodPid, nullptr, 0);
        }
        PravikEnv::AudiodPid = 0;
        unsetenv("PELMO_AUDIOD_REPORT_FD");
        close(report[0]);
        close(report[1]);
        // Leave the folder before removing it, or the process would stand in a deleted directory.
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(folder);
    }

    // The daemon file: the stand-in, or a text that is no program.
    void InstallDaemon(bool program = true) {
        if (program)
            std::filesystem::copy_file(PELMO_AUDIOD_STANDIN, kAudioDaemonFile);
        else
            rozozi::test::KTestEnvironment::WriteFile(folder + "/" + kAudioDaemonFile, "no program\n");
        // Takes the execute permission away, so a daemon that runs proves that the start set it.
        chmod(kAudioDaemonFile, 0644);
    }
    // The command line the daemon reported, "" when none came.
    std::string DaemonLine() {
        pollfd wait{report[0], POLLIN, 0};
        // The test holds the write end open too, so a daemon that dies silently gives no end of
        // file: the wait then lasts its full 20000 ms.
        if (poll(&wait, 1, kRealWaitMs) != 1)
            return "";
        char text[256] = {};
        const ssize_t got = read(report[0], text, sizeof text - 1);
        std::string line(text, got > 0 ? size_t(got) : 0);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        return line;
    }
    // The lines of the launch and stop, trace included.
    Lines Texts() {
        FlushLog();
        Lines texts;
        for (const KBoardLine& line : NewLines())
            texts.push_back(line.text);
        return texts;
    }
    static bool AwaitExit(pid_t pid) {
        siginfo_t info{};
        // WNOWAIT leaves the ended child unreaped. It stays a zombie for CheckAudioDaemon, and its
        // exit status is still there for the stop.
        return waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) == 0;
    }

    std::filesystem::path previous;
    std::string folder;
    int report[2] = {-1, -1};
};

TEST_F(AudioDaemonLauncherTest, TheDaemonRunsWithTheBoardNumberAndChannelCountAndStopsOnSigquit) {
    InstallDaemon();
    StartAudioDaemon();
    const int32_t pid = PravikEnv::AudiodPid;
    ASSERT_GT(pid, 0);
    EXPECT_EQ(DaemonLine(), "voxd 1234 72");
    EXPECT_EQ(system.Journal(), Lines{"run mknod /dev/kpol c 242 0"}) << "the node comes first";
    struct stat info {};
    ASSERT_EQ(stat(kAudioDaemonFile, &info), 0);
    // The mask drops the file type bits. InstallDaemon left 0644, so 0755 is the start's work.
    EXPECT_EQ(info.st_mode & 07777, 0755u);

    StopAudioDaemon();
    EXPECT_EQ(PravikEnv::AudiodPid, 0);
    EXPECT_EQ(system.Journal(), (Lines{"run mknod /dev/kpol c 242 0", "run rm /dev/kpol"}));
    const Lines texts = Texts();
    const Lines expected = {"PID: " + std::to_string(pid) + " StartAudioDaemon",
                            "|D1234| Audio daemon exited with code '0'"};
    // Checks presence, not order: other trace lines may stand between these two.
    for (const std::string& line : expected)
        EXPECT_NE(std::find(texts.begin(), texts.end(), line), texts.end()) << line;
    // -1 means there is no such child any more; 0 would mean still running, and the pid itself a
    // zombie left behind.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "reaped by the stop";
}

TEST_F(AudioDaemonLauncherTest, AMissingDaemonIsNotStartedAndTheStopOnlyRemovesTheNode) {
    // No InstallDaemon here: the chmod fails and the pid stays 0, but the node was already made,
    // so the stop still has it to remove.
    StartAudioDaemon();
    EXPECT_EQ(PravikEnv::AudiodPid, 0);
    StopAudioDaemon();
    EXPECT_EQ(system.Journal(), (Lines{"run mknod /dev/kpol c 242 0", "run rm /dev/kpol"}));
    const std::vector<KBoardLine> lines = NewLinesAboveTrace();
    EXPECT_EQ(lines, (std::vector<KBoardLine>{{'E', "|D1234| Can't chmod audio daemon"}}));
}

struct EndCase {
    const char* name;
    bool program;
    uint32_t channels;
    bool killed;
    Lines stopLines;
};

TEST_F(AudioDaemonLauncherTest, ADaemonThatEndsIsAZombieForTheSupervisorAndIsReapedByTheStop) {
    const EndCase cases[] = {
        {"no channels", true, 0, false, {"|D1234| Audio daemon exited with code '255'"}},
        {"not a program", false, 72, false, {"|D1234| Audio daemon exited with code '255'"}},
        {"killed", true, 72, true, {}},
    };
    KTestWatchdogNode watchdog;
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        // copy_file throws when its target exists, so the file of the previous case goes first.
        std::filesystem::remove(kAudioDaemonFile);
        InstallDaemon(c.program);
        SystemInfo::Ref().AudioChannelCount = c.channels;
        StartAudioDaemon();
        const int32_t pid = PravikEnv::AudiodPid;
        ASSERT_GT(pid, 0);
        // A text file cannot report, and asking for its line would sit out the whole time limit.
        if (c.program) {
            EXPECT_EQ(DaemonLine(), "voxd 1234 " + std::to_string(c.channels));
        }
        if (c.killed)
            kill(pid, SIGKILL);
        // Until the child has ended, its state letter is not 'Z' and the check below would log
        // nothing.
        ASSERT_TRUE(AwaitExit(pid));
        // Moves past the lines of the start, because the next comparison is of the whole list.
        logStart = LogStartAfterHeldLines();
        CheckAudioDaemon(pid);
        // One finding, not two: signal 0 still succeeds on a zombie, so the "no longer running"
        // line does not follow.
        EXPECT_EQ(Texts(), (Lines{"|D1234| This pid becomes a zombie process: " + std::to_string(pid),
                                  "|D1234| hanging the watchdog pulses"}));
        logStart = LogStartAfterHeldLines();
        StopAudioDaemon();
        // A daemon killed by a signal has no exit code, hence the empty list of the last case.
        EXPECT_EQ(Texts(), c.stopLines);
        EXPECT_EQ(PravikEnv::AudiodPid, 0);
    }
}

}  // namespace
}  // namespace board::test
