// The watchdog supervisor on a virtual clock against a test /dev/watchdog:
// its pings, its watch over the audio daemon (a real child process), its
// failures, and the service channel's reboot command with its 5000 ms
// timer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ROzozi/TimerManager.h"
#include "board/Arch/DaVinci/tests/KSocDeviceNodes.h"
#include "board/Core/KPacedLoop.h"
#include "board/Core/PravikEnv.h"
#include "board/Core/Watchdog.h"
#include "board/Core/tests/KBoardTestSupport.h"
#include "board/Core/tests/KWatchdogTestSupport.h"

extern char** environ;

namespace board::test {
namespace {

using Lines = std::vector<std::string>;
constexpr uint32_t kRealWaitMs = 20000;

// A stand-in daemon that runs until it is told to stop.
pid_t StartLiveDaemon() {
    char program[] = PELMO_AUDIOD_STANDIN;
    char board[] = "1", channels[] = "8";
    char* argv[] = {program, board, channels, nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0)
        return -1;
    return pid;
}

// Blocks until the child has ended, leaving it a zombie.
bool AwaitZombie(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) == 0;
}

class WatchdogTest : public KBoardTest {
protected:
    WatchdogTest() {
        logStart = LogStartAfterHeldLines();
        PravikEnv::AudiodPid = 0;
    }
    ~WatchdogTest() override {
        if (PravikEnv::WatchdogRunState == 1)
            StopWithin();
        PravikEnv::AudiodPid = 0;
        for (pid_t pid : children) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    KPacedLoop& Pace() { return WatchdogSupervisorPace(); }

    // Starts the supervisor and waits for its first pass.
    bool Start() {
        const uint64_t before = Pace().Passes();
        StartWatchdogSupervisor();
        return Pace().WaitForPassAfter(before, kRealWaitMs);
    }
    // One supervisor period on the clock, and the pass it brings.
    bool NextPass() {
        const uint64_t before = Pace().Passes();
        TestClock().Advance(kWatchdogPeriodMs);
        return Pace().WaitForPassAfter(before, kRealWaitMs);
    }
    // StopWatchdog, which must not need the clock to move: false when it
    // had to be freed by moving the clock.
    bool StopWithin() {
        auto stop = std::async(std::launch::async, [] { StopWatchdog(); });
        if (stop.wait_for(std::chrono::milliseconds(kRealWaitMs)) == std::future_status::ready)
            return true;
        TestClock().Advance(kWatchdogStopWaitMs);
        stop.wait();
        return false;
    }
    Lines Texts() {
        FlushLog();
        return NewTexts();
    }
    // Waits (in real time, bounded) until the board has written a line.
    Lines AwaitTexts() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRealWaitMs);
        Lines texts = Texts();
        while (texts.empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            texts = Texts();
        }
        return texts;
    }

    KTestWatchdogNode node;
    std::vector<pid_t> children;
};

TEST_F(WatchdogTest, ALiveDaemonKeepsThePingsGoingAndItsZombieStopsThemInTheNextPass) {
    const pid_t daemon = StartLiveDaemon();
    ASSERT_GT(daemon, 0);
    children.push_back(daemon);
    PravikEnv::AudiodPid = daemon;
    ASSERT_TRUE(Start());
    EXPECT_EQ(node.openFlags & O_ACCMODE, O_WRONLY);
    EXPECT_EQ(node.Writes(), 1);
    ASSERT_TRUE(NextPass());
    ASSERT_TRUE(NextPass());
    EXPECT_EQ(node.Writes(), 3) << "one ping per period";
    EXPECT_EQ(node.badPings, 0) << "each ping is one zero byte";
    EXPECT_EQ(Texts(), Lines{});

    kill(daemon, SIGKILL);
    ASSERT_TRUE(AwaitZombie(daemon));
    TestClock().Advance(kWatchdogPeriodMs);
    ASSERT_TRUE(node.WaitForClose());
    EXPECT_EQ(node.Writes(), 4) << "the pass after the death pings once more, then stops";
    EXPECT_EQ(Texts(), Lines{"This pid becomes a zombie process: " + std::to_string(daemon)});
    EXPECT_LE(PravikEnv::WatchdogRunState, 0);
    // The supervisor has ended: no ping comes any more, and the stop does
    // not wait for it.
    EXPECT_TRUE(StopWithin());
    TestClock().Advance(kWatchdogPeriodMs);
    TestClock().Advance(kWatchdogPeriodMs);
    EXPECT_EQ(node.Writes(), 4);
    EXPECT_EQ(node.Closes(), 1);
}

struct PidCase {
    int32_t pid;
    Lines perPass;
};

TEST_F(WatchdogTest, WithoutAReadableDaemonTheSupervisorReportsEachPassAndKeepsPinging) {
    const PidCase cases[] = {
        {0, {}},
        {-1, {"error loading pidfile: -1"}},
    };
    for (const PidCase& c : cases) {
        SCOPED_TRACE(c.pid);
        logStart = LogStartAfterHeldLines();
        PravikEnv::AudiodPid = c.pid;
        const int writesBefore = node.Writes();
        ASSERT_TRUE(Start());
        ASSERT_TRUE(NextPass());
        ASSERT_TRUE(NextPass());
        EXPECT_EQ(node.Writes() - writesBefore, 3);
        Lines expected;
        for (int pass = 0; pass < 3; ++pass)
            expected.insert(expected.end(), c.perPass.begin(), c.perPass.end());
        EXPECT_EQ(Texts(), expected);
        EXPECT_TRUE(node.IsOpen());
        EXPECT_TRUE(StopWithin()) << "the stop ends the supervisor's wait at once";
        EXPECT_EQ(PravikEnv::WatchdogRunState, -1);
        EXPECT_FALSE(node.IsOpen());
    }
}

struct DeviceCase {
    const char* name;
    bool missing;
    bool failing;
    int writes;
    Lines texts;
};

TEST_F(WatchdogTest, AMissingOrFailingDeviceLeavesTheModuleToTheHardwareWatchdog) {
    const DeviceCase cases[] = {
        {"missing", true, false, 0, {"error starting watchdog."}},
        {"failing", false, true, 1, {"watchdog ping error!"}},
    };
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(c.name);
        logStart = LogStartAfterHeldLines();
        node.missing = c.missing;
        node.failing = c.failing;
        const int writesBefore = node.Writes();
        StartWatchdogSupervisor();
        EXPECT_EQ(AwaitTexts(), c.texts);
        // The supervisor ends by itself; the stop finds it ended.
        EXPECT_TRUE(StopWithin());
        TestClock().Advance(kWatchdogPeriodMs);
        EXPECT_EQ(node.Writes() - writesBefore, c.writes);
        EXPECT_FALSE(node.IsOpen());
        EXPECT_EQ(Texts(), c.texts) << "nothing more";
    }
}

TEST_F(WatchdogTest, TheRebootCommandShutsThePeripheralsDownAndResetsFiveSecondsLater) {
    components.StartInternalServices();
    SystemInfo::Ref().LinkCount = 2;
    SystemInfo::Ref().ModemCount = 1;
    PravikEnv::WatchdogRunState = 1;
    components.ClearJournal();
    system.ClearJournal();
    PravikEnv::RebootCommand(1000);
    EXPECT_EQ(PravikEnv::WatchdogRunState, 0) << "the pulses stop at once";
    EXPECT_EQ(components.Journal(),
              (Lines{"ByPassStop 0", "StopLink 0", "StopLink 1", "ModemsPowerOff"}));
    const std::vector<KBoardLine> lines = NewLinesAboveTrace();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), (KBoardLine{'W', "|D0| System reboot requested by remote administration"}));

    // The timer service's pass for the new time (it waits on the clock
    // between its passes, so the next pass is the one after the move).
    const auto advance = [](uint32_t ms) {
        const uint64_t pass = TimerManager::CompletedPasses();
        TestClock().Advance(ms);
        return TimerManager::WaitForPassAfter(pass, kRealWaitMs);
    };
    // The 5000 ms themselves, not the product's constant: a changed delay
    // fails here.
    constexpr uint32_t kRebootDelayMs = 5000;
    ASSERT_TRUE(advance(kRebootDelayMs - TimerManager::PassPeriodMs));
    EXPECT_EQ(system.Journal(), Lines{}) << "no reset before 5000 ms";
    // The timer's own pass period is its resolution.
    ASSERT_TRUE(advance(TimerManager::PassPeriodMs));
    EXPECT_EQ(system.Journal(), (Lines{"reboot", "exit 255"}));
    EXPECT_EQ(Texts().back(), "SystemResetNow");
}

}  // namespace
}  // namespace board::test
