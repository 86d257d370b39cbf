#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <syslog.h>

#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <regex>

#include "KLogTestSupport.h"
#include "ROzozi/KCrashLogger.h"
#include "ROzozi/KFileLogWriter.h"
#include "ROzozi/KLogManager.h"
#include "ROzozi/KLogger.h"

namespace fs = std::filesystem;
using rozozi::test::KSysLogCapture;
using rozozi::test::KTestEnvironment;
using rozozi::test::LogLines;
using rozozi::test::SplitLines;

namespace {

const KTestEnvironment& Env() { return KTestEnvironment::Get(); }

TEST(KFileLogWriterPlace, LogDirectoryIsTheOverrideAndNothingElse) {
    EXPECT_EQ(KLogger::GetLogDirectory(), Env().LogDir() + "/");
    KLogger log(klsVX9, -1, "VX9", "vx9");
    log.Info("here");
    EXPECT_TRUE(fs::exists(Env().LogFile("vx9")));
    EXPECT_FALSE(fs::exists(Env().LogDir() + "/WriteTest.tmp"));
}

TEST(KFileLogWriterPlace, FolderPartOfANameIsASubfolderMadeWhenMissing) {
    // The emptying of the log folder between cases leaves subfolders alone:
    // this is the file an earlier run of the case wrote.
    std::error_code none;
    fs::resize_file(Env().LogFile("client/vx9"), 0, none);
    KTestEnvironment::WriteFile(Env().LogDir() + "/blocked", "a file, not a folder");
    KLogger inFolder(klsVX9, -1, "VX9", "client/vx9");
    KLogger blocked(klsVX9, -1, "VX9", "blocked/side");
    KLogger withExtension(klsVX9, -1, "VX9", "ss7_test.log");
    inFolder.Notice("a");
    blocked.Notice("b");
    withExtension.Notice("c");
    EXPECT_EQ(LogLines("client/vx9").size(), 1u);
    EXPECT_EQ(LogLines("side").size(), 1u);
    EXPECT_EQ(SplitLines(KTestEnvironment::ReadFile(Env().LogDir() + "/ss7_test.log")).size(), 1u);
}

TEST(KFileLogWriterDay, NewDayWritesTheDateBannerOnce) {
    KFileLogWriter writer("days");
    const std::regex banner(
        R"(\n\n\*\*\*\*\*\[ DATE \]\*\*\*\*\*\*\*\*\*\*\*\*\*\*\*\*\*\*\*\*\*/ \d{2}/\d{2}/\d{4} \d{2}:\d{2}:\d{2} /\*\*\*\*\*\n)");
    const time_t now = time(nullptr);
    tm today{};
    localtime_r(&now, &today);
    const unsigned int day = static_cast<unsigned int>(today.tm_mday);
    writer.CheckDay(day);
    writer.Write("line\n");
    writer.CheckDay(day % 28 + 1);
    writer.CheckDay(day % 28 + 1);
    writer.Flush(false);
    const std::string text = KTestEnvironment::ReadFile(Env().LogFile("days"));
    ASSERT_EQ(text.substr(0, 5), "line\n");
    EXPECT_TRUE(std::regex_match(text.substr(5), banner)) << text;
}

// What waits in a log's stream (a lazy Trace line, a text written without a
// flush) reaches the file before the next flushed line, which is in the file
// at once; the lines before it went out with the stream empty.
TEST(KFileLogWriterOrder, FlushedLineFollowsWhatTheStreamStillHolds) {
    struct Case {
        const char* log;
        void (*leaveWaiting)(KLogger& lazy);
        const char* waiting;
    };
    const Case cases[] = {
        {"order_lazy", [](KLogger& lazy) { lazy.Trace("lazy trace"); }, "| lazy trace"},
        {"order_text", [](KLogger& lazy) { lazy.GetWriter()->FmtWrite("%s\n", "unflushed text"); },
         "unflushed text"},
    };
    // Keeps the logging system up between the cases' loggers.
    KLogger keeper(klsVX9, -1, "VX9", "order");
    for (const Case& c : cases) {
        KLogger lazy(klsVX9, -1, "VX9", c.log, 0, true);
        KLogger log(klsVX9, -1, "VX9", c.log, 0);
        log.Notice("opens the file");
        log.Notice("finds the stream empty");
        c.leaveWaiting(lazy);
        ASSERT_EQ(LogLines(c.log).size(), 2u) << c.log << ": nothing may wait in the stream";
        log.Notice("flushed");
        const auto lines = LogLines(c.log);
        ASSERT_EQ(lines.size(), 4u) << c.log;
        EXPECT_TRUE(lines[1].ends_with("| finds the stream empty")) << lines[1];
        EXPECT_TRUE(lines[2].ends_with(c.waiting)) << lines[2];
        EXPECT_TRUE(std::regex_match(lines[3], std::regex(rozozi::test::kHeader + R"(\| flushed)")))
            << lines[3];
    }
}

// A log whose every write fails, as on a full disk: the process may write
// no byte to any file (RLIMIT_FSIZE 0, EFBIG) until the disk is repaired. A
// link to /dev/full would be refused as a planted link.
class KFullDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved);
        log = std::make_unique<KLogger>(klsVX9, -1, "VX9", name.c_str());
        rlimit none = saved;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
    }
    void TearDown() override {
        setrlimit(RLIMIT_FSIZE, &saved);
        KFileLogWriter::SecondsDisabledOnError = 30;
    }
    // Makes the log's file an ordinary file again.
    void RepairDisk() {
        setrlimit(RLIMIT_FSIZE, &saved);
        KLogManager::GetMe()->closeAllOpenLogs();
        fs::remove(Env().LogFile(name));
    }
    // A log of the case's own: a log disabled by an earlier case stays so
    // while the logging system runs.
    const std::string name = rozozi::test::FreshLogName(
        std::string("full-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::unique_ptr<KLogger> log;
    rlimit saved{};
};

TEST_F(KFullDiskTest, FailedWriteIsReportedAndTheLogStaysDisabled) {
    KSysLogCapture syslog;
    log->Notice("lost on the disk");
    auto reports = syslog.Taken();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].priority, LOG_WARNING);
    EXPECT_EQ(reports[0].text,
              "fflush(3) failed: (27) File too large. Log " + name + " disabled by 30 seconds.\n");
    RepairDisk();
    log->Notice("dropped while disabled");
    EXPECT_FALSE(fs::exists(Env().LogFile(name)));
}

TEST_F(KFullDiskTest, FirstLineAfterThePauseFollowsTheIoErrorBanner) {
    KFileLogWriter::SecondsDisabledOnError = 0;
    log->Notice("lost on the disk");
    RepairDisk();
    log->Notice("back");
    auto lines = LogLines(name);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "");
    const std::string stamp = R"(\d{2}/\d{2}/\d{4} \d{2}:\d{2}:\d{2})";
    EXPECT_TRUE(std::regex_match(
        lines[1], std::regex(R"(\*\*\*\*\*\[ I/O ERROR \]\*\*\*\*\* )" + stamp +
                             R"( \*\*\*\*\* Lost messages since )" + stamp +
                             R"(, due to write error \(27\) File too large\.)")))
        << lines[1];
    EXPECT_EQ(lines[2], "");
    EXPECT_TRUE(lines[3].ends_with("| back")) << lines[3];
}

TEST(KCrashLoggerEntry, EntryHasHeadAndOneTabbedLinePerCall) {
    {
        KCrashLogger crash;
        crash.Log("first %d", 1);
        crash.Log("second");
    }
    { KCrashLogger headOnly; }
    const std::string text = KTestEnvironment::ReadFile(Env().LogDir() + "/crash.log");
    const std::string head = R"(\n\n\*\*\*\*\* Pelmo application error \*\*\*\*\*\n)"
                             R"(\d{2}/\d{2}/\d{4} - \d{2}:\d{2}:\d{2}\.\d{3}\n)"
                             "PID: " +
                             std::to_string(getpid()) + R"(\nProgram: [^\n]+\nMessage:\n)";
    EXPECT_TRUE(std::regex_match(text, std::regex(head + "\tfirst 1\n\tsecond\n" + head))) << text;
}

TEST(KCrashLoggerEntry, UnwritableCrashLogGoesToSyslogAtErrorPriority) {
    // An earlier case's crash.log, emptied, may stand where the folder goes.
    fs::remove(Env().LogDir() + "/crash.log");
    fs::create_directories(Env().LogDir() + "/crash.log");
    KSysLogCapture syslog;
    {
        KCrashLogger crash;
        crash.Log("nowhere to go");
    }
    auto reports = syslog.Taken();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].priority, LOG_ERR);
    EXPECT_TRUE(reports[0].text.ends_with("Message:\n\tnowhere to go\n")) << reports[0].text;
    fs::remove(Env().LogDir() + "/crash.log");
}

TEST(KLogDirectoryDeathTest, UnwritableLogDirectoryEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KTestEnvironment::WriteFile(Env().Root() + "/plain", "not a folder");
    const std::string dir = Env().Root() + "/plain/log";
    EXPECT_EXIT(
        {
            setenv("PELMO_LOG_DIR", dir.c_str(), 1);
            KLogger::GetLogDirectory();
        },
        ::testing::ExitedWithCode(133),
        // The child runs in a temporary folder of its own.
        "Fatal error writing to a critical file \".*/plain/log/\"! Exiting process!");
}

// Others may write the log folder and plant entries at the fixed names that
// a root service opens there. Each planting stays as it was, what it points
// to is untouched, and the refusal is reported to syslog.
class KPlantedNameTest : public ::testing::Test {
protected:
    void SetUp() override {
        target = Env().Root() + "/target-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        KTestEnvironment::WriteFile(target, "untouched");
        dir = KLogger::GetLogDirectory();
    }
    void TearDown() override { fs::remove(target); }
    // The number of syslog reports that refuse the path for the reason.
    static long Refusals(const KSysLogCapture& syslog, const std::string& path,
                         const std::string& reason) {
        const auto reports = syslog.Taken();
        const std::string text = "Refused to open " + path + " (" + reason + ")";
        return std::count_if(reports.begin(), reports.end(), [&](const auto& report) {
            return report.priority == LOG_WARNING && report.text == text;
        });
    }
    std::string target;
    std::string dir;
    // Keeps the logging system up between the cases' loggers.
    KLogger keeper{klsVX9, -1, "VX9", "keeper"};
};

TEST_F(KPlantedNameTest, AWriteProbeLinkIsLeftAloneAndTheFolderStillCounts) {
    const std::string probe = dir + "WriteTest.tmp";
    ASSERT_EQ(symlink(target.c_str(), probe.c_str()), 0);
    KSysLogCapture syslog;
    EXPECT_TRUE(ProbeLogDirectory(dir));
    EXPECT_EQ(KTestEnvironment::ReadFile(target), "untouched");
    EXPECT_TRUE(fs::is_symlink(probe));
    EXPECT_EQ(Refusals(syslog, probe, "a symbolic link"), 1);
    // Nothing of the fallback probe stays behind.
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().rfind("WriteTest.", 0) != 0 ||
                      entry.path() == probe,
                  true)
            << entry.path();
    fs::remove(probe);
}

TEST_F(KPlantedNameTest, LogAndCrashLogNamesThatAreNotOursAreRefused) {
    struct Case {
        const char* name;
        const char* reason;
        void (*plant)(const std::string& path, const std::string& target);
    };
    const Case cases[] = {
        {"linked", "a symbolic link",
         [](const std::string& path, const std::string& target) {
             ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
         }},
        {"fifo", "not a regular file",
         [](const std::string& path, const std::string&) {
             ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
         }},
        {"hardlinked", "a file with other names (hard links)",
         [](const std::string& path, const std::string& target) {
             ASSERT_EQ(link(target.c_str(), path.c_str()), 0);
         }},
        {"crash", "a symbolic link",
         [](const std::string& path, const std::string& target) {
             ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        const bool crashLog = std::string(c.name) == "crash";
        const std::string name = crashLog ? c.name : rozozi::test::FreshLogName(c.name);
        const std::string path = dir + name + ".log";
        fs::remove(path);  // left by an earlier test of the same program
        c.plant(path, target);
        KSysLogCapture syslog;
        if (crashLog) {
            KCrashLogger crash;
            crash.Log("fatal");
        } else {
            KLogger log(klsVX9, -1, "VX9", name.c_str());
            log.Info("a line");
        }
        EXPECT_EQ(KTestEnvironment::ReadFile(target), "untouched") << c.name;
        EXPECT_EQ(Refusals(syslog, path, c.reason), 1) << c.name;
        fs::remove(path);
    }
}

TEST_F(KPlantedNameTest, AnotherUsersFileAtALogNameIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user takes root";
    const std::string name = rozozi::test::FreshLogName("foreign");
    const std::string path = dir + name + ".log";
    KTestEnvironment::WriteFile(path, "theirs");
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    KSysLogCapture syslog;
    {
        KLogger log(klsVX9, -1, "VX9", name.c_str());
        log.Info("a line");
    }
    EXPECT_EQ(KTestEnvironment::ReadFile(path), "theirs");
    EXPECT_EQ(Refusals(syslog, path, "owned by user 65534"), 1);
}

// A log name with a folder part whose folder is a planted link: the lines go
// to the log folder itself, never into the link's target.
TEST_F(KPlantedNameTest, ALinkedSubfolderOfALogNameIsRefused) {
    const std::string elsewhere = target + "-folder";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, dir + "linkedpeer");
    KSysLogCapture syslog;
    {
        KLogger log(klsVX9, -1, "VX9", "linkedpeer/q931");
        log.Info("a line");
    }
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(LogLines("q931").size(), 1u);
    EXPECT_EQ(Refusals(syslog, dir + "linkedpeer/", "a symbolic link or another user's folder"), 1);
    fs::remove(dir + "linkedpeer");
    fs::remove_all(elsewhere);
}

}  // namespace

namespace {

// klog.cfg with a small MaxLogFileSize, written before the first logger.
class KRotationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The backups are the case's own, not those of an earlier case.
        fs::remove_all(Env().LogDir() + "/old");
        Env().WriteKlogCfg("MaxLogFileSize=100\n");
        log = std::make_unique<KLogger>(klsVX9, -1, "VX9", "n");
        rozozi::test::TakeKlogCfg();
    }
    static std::vector<std::string> Rotated() {
        std::vector<std::string> names;
        if (fs::exists(Env().LogDir() + "/old"))
            for (const auto& e : fs::directory_iterator(Env().LogDir() + "/old"))
                if (e.path().filename().string().starts_with("n."))
                    names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::unique_ptr<KLogger> log;
};

TEST_F(KRotationTest, FileOfExactlyTheLimitIsKeptAndOneByteMoreIsRotated) {
    KTestEnvironment::WriteFile(Env().LogFile("n"), std::string(100, 'x'));
    log->Notice("kept");
    EXPECT_TRUE(Rotated().empty());
    log->Notice("rotated before this line");
    auto names = Rotated();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(n\.\d{8}-\d{6}\.log)"))) << names[0];
    const std::string old = KTestEnvironment::ReadFile(Env().LogDir() + "/old/" + names[0]);
    EXPECT_EQ(old.substr(0, 100), std::string(100, 'x'));
    EXPECT_TRUE(old.ends_with("| kept\n"));
    auto lines = LogLines("n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("| rotated before this line"));
}

// old/ planted as a link: the rotation moves nothing into its target, says
// so, and the log goes on in its file.
TEST_F(KRotationTest, APlantedOldLinkReceivesNoRotation) {
    const std::string elsewhere = Env().Root() + "/elsewhere-old";
    fs::create_directories(elsewhere);
    fs::remove_all(Env().LogDir() + "/old");
    fs::create_directory_symlink(elsewhere, Env().LogDir() + "/old");
    KTestEnvironment::WriteFile(Env().LogFile("n"), std::string(120, 'x'));
    KSysLogCapture syslog;
    log->Notice("after the refused rotation");
    EXPECT_TRUE(fs::is_empty(elsewhere));
    const auto reports = syslog.Taken();
    EXPECT_TRUE(std::any_of(reports.begin(), reports.end(), [](const auto& report) {
        return report.text == "Refused to open " + Env().LogDir() +
                                  "/old (not a folder of its own (a link?))";
    }));
    EXPECT_TRUE(LogLines("n").back().ends_with("| after the refused rotation"));
    fs::remove(Env().LogDir() + "/old");
    fs::remove_all(elsewhere);
}

TEST_F(KRotationTest, SecondRotationInTheSameSecondGetsTheNumberedName) {
    const std::string big(120, 'y');
    std::vector<std::string> names;
    // Over the limit from here on: every later line rotates the file first.
    log->Notice("%s", big.c_str());
    // Retried when the clock's second turned between the two rotations.
    for (int attempt = 0; attempt < 3; ++attempt) {
        for (const auto& name : Rotated()) fs::remove(Env().LogDir() + "/old/" + name);
        log->Notice("%s", big.c_str());
        log->Notice("%s", big.c_str());
        names = Rotated();
        if (names.size() == 2 && names[0].substr(0, 17) == names[1].substr(0, 17)) break;
    }
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(n\.\d{8}-\d{6}\.1\.log)"))) << names[0];
    EXPECT_EQ(names[1], names[0].substr(0, 17) + ".log");
}

}  // namespace
