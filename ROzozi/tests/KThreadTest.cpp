#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>

#include <filesystem>

#include "KLogTestSupport.h"
#include "KRunningLogCapture.h"
#include "KTestClock.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KSystemEvent.h"
#include "ROzozi/KThread.h"

namespace {

constexpr unsigned int kForever = 4294967295u;

// Waits (real time) until the thread's body has finished one way or another.
bool AwaitEnd(const rozozi::KThread& thread) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTestPatienceMs);
    while (!thread.IsTerminated() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    return thread.IsTerminated();
}

}  // namespace

// Thread classes at global scope, so that their names in the log are plain.
class BoomThread : public rozozi::KThread {
public:
    BoomThread() { Start(); }
    void Execute() override { throw std::runtime_error("boom"); }
};

class OddThrowThread : public rozozi::KThread {
public:
    OddThrowThread() { Start(); }
    void Execute() override { throw 42; }
};

class WaitingThread : public rozozi::KThread {
public:
    explicit WaitingThread(unsigned int policy = 0) {
        SetScheduler(policy);
        Start();
    }
    void Execute() override {
        ran.Pulse();
        release.Wait(kForever);
    }
    rozozi::KSystemEvent ran;
    rozozi::KSystemEvent release;
};

class ExitingThread : public rozozi::KThread {
public:
    ExitingThread() { Start(); }
    void Execute() override { rozozi::KThread::Exit(); }
};

TEST(KThread, EscapedExceptionIsLoggedAndTheProcessGoesOn) {
    KRunningLogCapture log;
    BoomThread boom;
    EXPECT_TRUE(log.Await(klError, "Thread BoomThread stopped due to unhandled exception boom"));
    ASSERT_TRUE(AwaitEnd(boom));
    EXPECT_TRUE(boom.IsStopped());
    EXPECT_EQ(log.Count(klNotice, "Thread stopped: BoomThread"), 0);

    OddThrowThread odd;
    EXPECT_TRUE(
        log.Await(klError, "Thread OddThrowThread stopped due to unknown unhandled exception"));
    EXPECT_TRUE(AwaitEnd(odd));

    // Threads still start and run afterwards.
    WaitingThread after;
    EXPECT_TRUE(after.ran.Wait(kTestPatienceMs));
    after.release.Pulse();
    EXPECT_TRUE(AwaitEnd(after));
}

TEST(KThread, EscapedExceptionReachesTheRunningLogFile) {
    BoomThread boom;
    ASSERT_TRUE(AwaitEnd(boom));
    std::string text;
    const auto& env = rozozi::test::KTestEnvironment::Get();
    for (const auto& entry : std::filesystem::directory_iterator(env.LogDir())) {
        std::string name = entry.path().filename().string();
        if (name.size() > 12 && name.substr(name.size() - 12) == ".running.log")
            text += rozozi::test::KTestEnvironment::ReadFile(entry.path().string());
    }
    EXPECT_NE(text.find("Thread BoomThread stopped due to unhandled exception boom"),
              std::string::npos)
        << text;
}

TEST(KThread, StartAndEndAreLogged) {
    KRunningLogCapture log;
    WaitingThread thread;
    ASSERT_TRUE(thread.ran.Wait(kTestPatienceMs));
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.IsStarting());
    EXPECT_EQ(log.Count(klNotice, "Thread started: WaitingThread"), 1);
    thread.release.Pulse();
    EXPECT_TRUE(log.Await(klNotice, "Thread stopped: WaitingThread"));
    EXPECT_TRUE(AwaitEnd(thread));
}

TEST(KThread, JoinOfAFinishedThreadIsFalseAtOnce) {
    KRunningLogCapture log;
    WaitingThread thread;
    thread.release.Pulse();
    ASSERT_TRUE(AwaitEnd(thread));
    EXPECT_FALSE(thread.Join(kForever));
    std::string expected = rozozi::fstring("Unable to join %10u, thread already terminated",
                                           unsigned(*static_cast<pthread_t*>(thread.Handle())));
    EXPECT_EQ(log.Count(klTrace, expected), 1);
}

TEST(KThread, JoinGivesUpAfterItsTime) {
    KTestClock clock;
    WaitingThread thread;
    ASSERT_TRUE(thread.ran.Wait(kForever));
    auto join = std::async(std::launch::async, [&] { return thread.Join(500); });
    ASSERT_TRUE(clock.AwaitWaiters(1, kTestPatienceMs));
    clock.Advance(400);
    ASSERT_TRUE(clock.AwaitWaiters(1, kTestPatienceMs));
    EXPECT_NE(join.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    clock.Advance(200);
    ASSERT_EQ(join.wait_for(std::chrono::milliseconds(kTestPatienceMs)), std::future_status::ready);
    EXPECT_FALSE(join.get());
    EXPECT_FALSE(thread.IsTerminated());
    thread.release.Pulse();
    EXPECT_TRUE(AwaitEnd(thread));
}

TEST(KThread, JoinFindsAThreadThatExited) {
    ExitingThread thread;
    EXPECT_TRUE(thread.Join(kTestPatienceMs));
    EXPECT_FALSE(thread.IsTerminated());
}

TEST(KThread, JoinOfAThreadNeverStarted) {
    struct Idle : rozozi::KThread {
        void Execute() override {}
    } idle;
    EXPECT_FALSE(idle.Join(kForever));
}

TEST(KThread, SchedulerRequestsNeverStopAThread) {
    const bool root = geteuid() == 0;
    const std::string notRoot =
        "Unable to start thread using scheduler %d -- need to be running as root to change "
        "scheduler, creating with default scheduler";
    const std::string invalid =
        "Invalid thread scheduler %d, refusing to set thread scheduler and creating with default "
        "scheduler";
    struct Case {
        unsigned int policy;
        std::string warning;  // empty: depends on what the system allows
    };
    const Case cases[] = {
        {0, ""},
        {1, root ? "" : notRoot},
        {5, root ? invalid : notRoot},
    };
    for (const Case& c : cases) {
        KRunningLogCapture log;
        WaitingThread thread(c.policy);
        EXPECT_TRUE(thread.ran.Wait(kTestPatienceMs)) << c.policy;
        if (!c.warning.empty()) {
            EXPECT_EQ(log.Count(klWarning, rozozi::fstring(c.warning.c_str(), int(c.policy))), 1)
                << c.policy;
        }
        thread.release.Pulse();
        EXPECT_TRUE(AwaitEnd(thread));
    }
}

TEST(KThread, PriorityUnderTheDefaultPolicy) {
    KRunningLogCapture log;
    EXPECT_EQ(rozozi::KThread::GetPriority(nullptr), 5);
    EXPECT_EQ(KHostSystem::ThreadGetPriority(), 5);
    EXPECT_TRUE(rozozi::KThread::SetPriority(3));
    unsigned int self = unsigned(pthread_self());
    EXPECT_EQ(log.Count(klNotice, rozozi::fstring("Thread %10u priority changed 0 -> 3", self)), 1);
}

TEST(KThread, FreedHandleStillStartsTheThread) {
    rozozi::KSystemEvent ran;
    auto body = +[](void* event) -> void* {
        static_cast<rozozi::KSystemEvent*>(event)->Pulse();
        return nullptr;
    };
    EXPECT_EQ(rozozi::KThread::StartThread(reinterpret_cast<void*>(body), &ran, 0, false, true, 0),
              nullptr);
    EXPECT_TRUE(ran.Wait(kTestPatienceMs));
}

TEST(KHostSystemThreads, StartThreadRunsWithOrWithoutRealTimePriority) {
    rozozi::KSystemEvent ran;
    auto body = +[](void* event) -> void* {
        static_cast<rozozi::KSystemEvent*>(event)->Pulse();
        return nullptr;
    };
    EXPECT_NE(KHostSystem::StartThread(reinterpret_cast<void*>(body), &ran), nullptr);
    EXPECT_TRUE(ran.Wait(kTestPatienceMs));
}
