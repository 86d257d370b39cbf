#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <thread>

#include "KLogTestSupport.h"
#include "ROzozi/KConfigReloader.h"
#include "ROzozi/KLogManager.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/KRunningLog.h"
#include "tests/support/KScriptedLogServer.h"
#include "tests/support/KFreshCase.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using rozozi::test::KScriptedLogServer;
using rozozi::test::KTestEnvironment;
using rozozi::test::LogLines;

namespace {

std::string Exe() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string path(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(path.rfind('/') + 1);
}

size_t Count(const std::vector<std::string>& lines, const std::string& part) {
    size_t n = 0;
    for (const auto& l : lines) n += l.find(part) != std::string::npos;
    return n;
}

// The life of the logging system is that of the process: its start and its
// end are seen in a process of its own (loggers of file scope keep it alive
// to the end of a process that runs many cases).
TEST(KLogManagerLife, LastLoggerEndsTheLoggingSystemForGood) {
    rozozi::test::InOwnProcess([&] {
        {
            KLogger only(klsVX9, -1, "VX9", "vx9");
            only.Notice("while alive");
        }
        EXPECT_EQ(KLogManager::Instance(), nullptr);
        KLogger late(klsVX9, -1, "VX9", "vx9");
        late.Notice("after the end");
        late.Error("also after the end");
        EXPECT_EQ(KLogManager::Instance(), nullptr);
        EXPECT_EQ(LogLines("vx9").size(), 1u);
        const std::string crash = KTestEnvironment::ReadFile(KTestEnvironment::Get().LogDir() + "/crash.log");
        const std::string notice = "\tTrying to log when KLogger is already finished\n";
        size_t times = 0;
        for (size_t at = crash.find(notice); at != std::string::npos; at = crash.find(notice, at + 1))
            ++times;
        EXPECT_GE(times, 2u);
    });
}

TEST(KLogManagerLife, InternalLogNamesTheLogDirectoryInKlog) {
    rozozi::test::InOwnProcess([&] {
        KLogger log(klsVX9, -1, "VX9", "vx9");
        const std::regex shape(rozozi::test::kHeader + R"(\|PID=\s*\d+ {16}\| Log directory: )" +
                               KTestEnvironment::Get().LogDir() + "/");
        size_t found = 0;
        for (const auto& line : LogLines("klog")) found += std::regex_match(line, shape);
        EXPECT_EQ(found, 1u);
    });
}

TEST(KLogManagerCheckpoint, OnlyLogsWithAnOpenFileGetTheNumberedCheckpoint) {
    KLogger open(klsVX9, -1, "VX9", "vx9");
    KLogger shared(klsVX9, -1, "VX9", "system");
    open.Notice("a");
    shared.Notice("b");
    KLogManager::GetMe()->MakeCheckpoint();
    KLogManager::GetMe()->MakeCheckpoint();
    auto lines = LogLines("vx9");
    ASSERT_EQ(lines.size(), 3u);
    // The numbers go on for as long as the logging system runs, also across
    // the cases that run before this one in the same process.
    const std::regex checkpoint(rozozi::test::kHeader +
                                "\t\t\t\t \\*{5} CHECKPOINT (\\d+) \\*{5} ");
    std::smatch first, second;
    ASSERT_TRUE(std::regex_match(lines[1], first, checkpoint)) << lines[1];
    ASSERT_TRUE(std::regex_match(lines[2], second, checkpoint)) << lines[2];
    EXPECT_EQ(std::stoi(second[1]), std::stoi(first[1]) + 1);
    EXPECT_EQ(LogLines("system").size(), 1u);
}

TEST(KSpecialLogs, SystemLogWritesSystemLabelledLines) {
    KLogger::SystemLog(klNotice, "module %s up", "gw");
    auto lines = LogLines("system");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(rozozi::test::kHeader +
                                                      R"(\|SYSTEM  \| module gw up)")))
        << lines[0];
}

TEST(KSpecialLogs, RunningLogOfConcurrentFirstCallersHoldsEveryLine) {
    KLogger keep(klsVX9, -1, "VX9", "vx9");
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&go, t] {
            while (!go) std::this_thread::yield();
            if (t == 0)
                _NotifyThreadInit("ROzozi/Here", "Body", 42);
            else
                KRunningLog::Log(klNotice, "thread %d", t);
        });
    go = true;
    for (auto& th : threads) th.join();
    auto lines = LogLines(Exe() + ".running");
    ASSERT_EQ(lines.size(), 4u);
    const std::string prefix = rozozi::test::kHeader + R"(\|SWALKER \|PID=\d{5} LWP=\d{5,} TRD=[ \d]{10,}\| )";
    for (const auto& line : lines)
        EXPECT_TRUE(std::regex_search(line, std::regex("^" + prefix))) << line;
    EXPECT_EQ(Count(lines, "| Thread started at file ROzozi/Here function Body line 42"), 1u);
}

// The reload thread against the scripted log server.
class KReloadThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        KLogManager::ReloadRetryStepMs = 1;
        KLogManager::SetLogServerConnector(server.Connector());
        log = std::make_unique<KLogger>(klsVX9, -1, "VX9", "vx9");
    }
    void TearDown() override {
        KLogger::NotifyAppTermination();
        KLogManager::SetLogServerConnector(nullptr);
    }
    void Start() {
        KLogger::NotifyAppInitialization();
        ASSERT_TRUE(server.WaitForSessions(1, 5s));
    }
    KScriptedLogServer server;
    std::unique_ptr<KLogger> log;
};

TEST_F(KReloadThreadTest, ConnectsToTheLocalLogServerAfterRefusals) {
    server.Refuse(2);
    Start();
    EXPECT_EQ(server.Host(), "127.0.0.1");
    EXPECT_EQ(server.Port(), 14110);
    auto klog = LogLines("klog");
    EXPECT_EQ(Count(klog, "| Connecting to log server (attempt 3)"), 1u);
    EXPECT_EQ(Count(klog, "| Could not connect to log server, trying againg in 5s [connection refused]"),
              2u);
}

TEST_F(KReloadThreadTest, RequestBeforeTheConnectionIsDroppedSilently) {
    EXPECT_FALSE(KLogManager::GetMe()->RequestReload());
    EXPECT_FALSE(KLogger::ReloadConfig());
    Start();
    EXPECT_TRUE(server.ServerLog().empty());
    EXPECT_TRUE(server.Records().empty());
}

// Checkpoints are numbered from the start of the logging system.
TEST_F(KReloadThreadTest, LoggingReloadsReopenFilesAndLaterOnesWriteCheckpoints) {
    rozozi::test::InOwnProcess([&] {
        Start();
        log->Notice("before");
        EXPECT_TRUE(KLogger::ReloadConfig());
        ASSERT_TRUE(server.WaitUntilDelivered(5s));
        EXPECT_EQ(server.ServerLog(), std::vector<std::string>{"Logger config reload requested"});
        // The first filter closed the file (no checkpoint): a file moved away
        // meanwhile is not written to again.
        fs::rename(KTestEnvironment::Get().LogFile("vx9"), KTestEnvironment::Get().LogDir() + "/moved");
        log->Notice("reopened");
        KLogger::ReloadConfig();
        ASSERT_TRUE(server.WaitUntilDelivered(5s));
        log->Notice("after");
        auto lines = LogLines("vx9");
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_TRUE(lines[0].ends_with("| reopened"));
        EXPECT_TRUE(lines[1].ends_with("\t\t\t\t ***** CHECKPOINT 1 ***** ")) << lines[1];
        EXPECT_TRUE(lines[2].ends_with("| after"));
        EXPECT_EQ(rozozi::test::SplitLines(KTestEnvironment::ReadFile(KTestEnvironment::Get().LogDir() + "/moved")).size(), 1u);
    });
}

TEST_F(KReloadThreadTest, ConfigurationReloadRunsTheReloader) {
    std::atomic<int> reloads{0};
    KLogManager::SetConfigReloadHandler([&reloads] { ++reloads; });
    Start();
    KLogManager::GetMe()->RequestKConfigReload();
    KReloadMessage unknown(7);
    server.Broadcast(unknown);
    ASSERT_TRUE(server.WaitUntilDelivered(5s));
    // The process's own handler again, for the reloads of the later cases.
    KLogManager::SetConfigReloadHandler(&config::KConfigReloader::AsyncReloadAll);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(server.ServerLog(), std::vector<std::string>{"Full configurarion reload requested"});
}

TEST_F(KReloadThreadTest, LostConnectionIsReestablishedAtOnce) {
    Start();
    server.EndSessions();
    ASSERT_TRUE(server.WaitForSessions(1, 5s));
    KLogger::ReloadConfig();
    ASSERT_TRUE(server.WaitUntilDelivered(5s));
    EXPECT_EQ(server.ServerLog().size(), 1u);
    EXPECT_EQ(Count(LogLines("klog"), "| Log server connection ended"), 1u);
}

TEST_F(KReloadThreadTest, LeavingTwiceEndsTheThreadOnce) {
    Start();
    KLogger::NotifyAppTermination();
    KLogger::NotifyAppTermination();
    auto klog = LogLines("klog");
    EXPECT_EQ(Count(klog, "| Leaving reload config thread"), 1u);
    EXPECT_EQ(Count(klog, "| Thread released"), 1u);
    KLogManager::GetMe()->RequestReload();
    EXPECT_TRUE(server.ServerLog().empty());
}

}  // namespace
