// The simulator's hardware watchdog: its time-out counted from the last
// ping, also after a close, on the virtual clock through the device table;
// and its reset, which ends a real PID namespace.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ROzozi/tests/KTempDir.h"
#include "board/Arch/DaVinci/KRemoteDeviceNode.h"
#include "platform/obxsim/KObxDevices.h"
#include "platform/obxsim/KObxServer.h"
#include "platform/obxsim/KObxWatchdog.h"
#include "ROzozi/KClock.h"

extern char** environ;

namespace {

using obxsim::KObxWatchdog;

struct TimingCase {
    const char* name;
    std::vector<uint64_t> pings;  // after the open at 0
    uint64_t quiet;               // the last poll that must not fire
};

TEST(KObxWatchdogTest, ItFiresOnceWhenNoPingCameWithinItsTimeOut) {
    const TimingCase cases[] = {
        {"no ping after the open", {}, 60000},
        {"pings every 10 s", {10000, 20000, 30000}, 90000},
        {"a late ping", {59999}, 119999},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<pid_t> resets;
        KObxWatchdog watchdog(KObxWatchdog::kTimeoutMs, [&](pid_t owner) { resets.push_back(owner); });
        EXPECT_FALSE(watchdog.Poll(1000000)) << "nothing counts before the open";
        watchdog.Open(4321, 0);
        for (uint64_t at : c.pings) {
            EXPECT_FALSE(watchdog.Poll(at));
            watchdog.Ping(at);
        }
        EXPECT_FALSE(watchdog.Poll(c.quiet));
        EXPECT_TRUE(resets.empty());
        EXPECT_TRUE(watchdog.Poll(c.quiet + 1));
        EXPECT_FALSE(watchdog.Poll(c.quiet + 100000)) << "once";
        EXPECT_EQ(resets, std::vector<pid_t>{4321});
    }
}

// The process clock, whichever this program runs on: the device table
// counts on it.
uint64_t NowMs() {
    return rozozi::KClock::Current().NowMs();
}

TEST(KObxWatchdogTest, TheDeviceNodePingsOnEveryWriteAndACloseDoesNotStopTheCount) {
    std::vector<pid_t> resets;
    KObxWatchdog watchdog(KObxWatchdog::kTimeoutMs, [&](pid_t owner) { resets.push_back(owner); });
    obxsim::KObxDevices devices;
    EXPECT_EQ(devices.Open("/dev/watchdog", O_WRONLY), -ENOENT) << "no watchdog attached";
    devices.watchdog = &watchdog;
    devices.requester = 777;
    const int descriptor = devices.Open("/dev/watchdog", O_WRONLY);
    ASSERT_GE(descriptor, 0);
    const uint64_t beforePing = NowMs();
    const unsigned char zero = 0;
    EXPECT_EQ(devices.Write(descriptor, &zero, 1), 1);
    EXPECT_EQ(devices.Close(descriptor), 0);
    const uint64_t afterPing = NowMs();
    EXPECT_FALSE(watchdog.Poll(beforePing + KObxWatchdog::kTimeoutMs));
    EXPECT_TRUE(watchdog.Poll(afterPing + KObxWatchdog::kTimeoutMs + 1));
    EXPECT_EQ(resets, std::vector<pid_t>{777});
}

// The programs' connections open, use and close nodes at the same time:
// each open gets a descriptor of its own and each close finds its node.
TEST(KObxWatchdogTest, OpensAndClosesOfSeveralConnectionsAtOnceKeepTheTableWhole) {
    KObxWatchdog watchdog(KObxWatchdog::kTimeoutMs, [](pid_t) {});
    obxsim::KObxDevices devices;
    devices.watchdog = &watchdog;
    constexpr int kThreads = 4, kOpens = 2000;
    std::vector<std::vector<int>> descriptors(kThreads);
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> connections;
    for (int t = 0; t < kThreads; ++t)
        connections.emplace_back([&, t] {
            const unsigned char zero = 0;
            for (int i = 0; i < kOpens; ++i) {
                const int descriptor = devices.Open("/dev/watchdog", O_WRONLY);
                descriptors[t].push_back(descriptor);
                failures[t] += devices.Write(descriptor, &zero, 1) != 1;
                failures[t] += devices.Close(descriptor) != 0;
            }
        });
    for (std::thread& connection : connections)
        connection.join();
    std::set<int> distinct;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0) << t;
        distinct.insert(descriptors[t].begin(), descriptors[t].end());
    }
    EXPECT_EQ(distinct.size(), size_t(kThreads * kOpens));
    EXPECT_EQ(devices.opens, kThreads * kOpens);
}

TEST(KObxWatchdogTest, AModuleProgramOverTheSocketOwnsTheWatchdogItOpens) {
    KTempDir dir;
    const std::string socketPath = dir / "obxsim.sock";
    std::vector<pid_t> resets;
    KObxWatchdog watchdog(KObxWatchdog::kTimeoutMs, [&](pid_t owner) { resets.push_back(owner); });
    obxsim::KObxDevices devices;
    devices.watchdog = &watchdog;
    obxsim::KObxServer server(devices);
    server.requestFrom = [&devices](pid_t pid) { devices.requester = pid; };
    ASSERT_TRUE(server.Start(socketPath));
    {
        board::KRemoteDeviceNode remote(socketPath);
        const int descriptor = remote.Open("/dev/watchdog", O_WRONLY);
        ASSERT_GE(descriptor, 0);
        const unsigned char zero = 0;
        EXPECT_EQ(remote.Write(descriptor, &zero, 1), 1);
        EXPECT_EQ(devices.requester, getpid());
    }
    server.Stop();
    // The program's end closed the node; the count goes on.
    EXPECT_TRUE(watchdog.Poll(NowMs() + KObxWatchdog::kTimeoutMs + 1));
    EXPECT_EQ(resets, std::vector<pid_t>{getpid()});
}

// The pids of a process's children.
std::vector<pid_t> Children(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    for (long child; file >> child;)
        children.push_back(pid_t(child));
    return children;
}

// Waits (in real time, bounded) for a process's first child.
pid_t AwaitChild(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const std::vector<pid_t> children = Children(pid);
        if (!children.empty() || std::chrono::steady_clock::now() > deadline)
            return children.empty() ? 0 : children.front();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

pid_t Spawn(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

TEST(KObxWatchdogTest, TheResetEndsThePidNamespaceOfTheProcessThatOpenedTheDevice) {
    const pid_t probe = Spawn({"unshare", "-rpf", "true"});
    int probeStatus = -1;
    if (probe <= 0 || waitpid(probe, &probeStatus, 0) != probe || probeStatus != 0)
        GTEST_SKIP() << "no PID namespaces for this user";
    EXPECT_EQ(KObxWatchdog::NamespaceInit(getpid()), 0) << "the simulator's own namespace";

    // The module: a first process with a child, in a namespace of its own.
    const pid_t unshare = Spawn({"unshare", "-rpf", "sh", "-c", "sleep 1000 & wait"});
    ASSERT_GT(unshare, 0);
    const pid_t first = AwaitChild(unshare);
    ASSERT_GT(first, 0);
    const pid_t program = AwaitChild(first);
    ASSERT_GT(program, 0);
    EXPECT_EQ(KObxWatchdog::NamespaceInit(program), first);
    EXPECT_EQ(KObxWatchdog::NamespaceInit(first), first);

    KObxWatchdog watchdog;
    watchdog.Open(program, 0);
    EXPECT_TRUE(watchdog.Poll(KObxWatchdog::kTimeoutMs + 1));
    // The namespace's first process is gone, so unshare ends (it cannot
    // pass SIGKILL on and reports a failure of its own).
    int status = 0;
    ASSERT_EQ(waitpid(unshare, &status, 0), unshare);
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
