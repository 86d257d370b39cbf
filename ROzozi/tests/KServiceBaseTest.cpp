// The service skeleton as an operator meets it: a service program run as a
// real process with each control word, its pid file, its syslog lines (sent
// to a file here), its exit statuses, and Debian's start-stop-daemon.
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "ROzozi/DQ7/Basics/KServiceBase.h"
#include "tests/support/KChildProcess.h"
#include "tests/support/KOrdinaryUser.h"
#include "tests/support/KTestEnvironment.h"

using rozozi::test::KChildProcess;
using rozozi::test::KTestEnvironment;
using testing::HasSubstr;

namespace {

constexpr int kNobody = 65534;

// CAP_KILL (bit 5) in the effective set: the stop could signal any process.
bool MayKillAnyProcess() {
    const std::string status = KTestEnvironment::ReadFile("/proc/self/status");
    const size_t at = status.find("CapEff:\t");
    // Without the field the answer is true, which makes the caller skip its case instead of
    // relying on a refusal it cannot foresee.
    if (at == std::string::npos)
        return true;
    // "CapEff:" and its tab are 8 characters, so the 16 hex digits start at at + 8. A value of
    // 0000000000000020 shifted right by 5 leaves 1, hence true; 0000000000000010 leaves 0.
    return (std::stoull(status.substr(at + 8, 16), nullptr, 16) >> 5) & 1;
}

// The lines the sample service reports, read with a bounded wait. The test
// holds a writing end too, so that the FIFO never reads as closed between
// two reports.
class KReportFifo {
public:
    // The order of the steps matters. The umask trims the mode given to mkfifo, so chmod sets it
    // again to let a service under another uid write. The reading end is opened first and
    // non-blocking, because a blocking open for reading would wait for a writer; the writing end
    // then finds a reader and opens at once.
    explicit KReportFifo(const std::string& p) : path(p) {
        mkfifo(path.c_str(), 0666);
        chmod(path.c_str(), 0666);
        reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        keeper = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    }
    ~KReportFifo() {
        close(reader);
        close(keeper);
        unlink(path.c_str());
    }
    // Returns one line without its newline, or "(timeout)". Whatever was read beyond that line
    // stays in pending for the next call: if one read brings "started\nstop", this call returns
    // "started", and "stop" is kept until its own newline arrives.
    std::string ReadLine(int waitMs = 10000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (true) {
            const size_t end = pending.find('\n');
            if (end != std::string::npos) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                return line;
            }
            // The rest is worked out anew in each pass, so a report that trickles in by pieces
            // cannot stretch the wait beyond waitMs. A failing poll ends the wait as a timeout
            // does.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{reader, POLLIN, 0};
            if (left.count() <= 0 || poll(&ready, 1, int(left.count())) != 1)
                return "(timeout)";
            char buffer[256];
            const ssize_t n = read(reader, buffer, sizeof buffer);
            if (n > 0)
                pending.append(buffer, size_t(n));
        }
    }
    const std::string path;

private:
    int reader = -1;
    int keeper = -1;
    std::string pending;
};

class KServiceBaseTest : public testing::Test {
protected:
    // The pid and the counter give each run its own syslog file, core folder and FIFO, so calling
    // this again within a case is allowed: the new FIFO replaces the old one under another name.
    // The pid file has one fixed path for all cases, hence its removal both here and in TearDown.
    void SetUp() override {
        const std::string& root = KTestEnvironment::Get().Root();
        static int run = 0;
        const std::string tag = std::to_string(getpid()) + "-" + std::to_string(++run);
        syslogFile = root + "/syslog-" + tag + ".log";
        coreDir = root + "/core-" + tag;
        fifo = std::make_unique<KReportFifo>(root + "/report-" + tag);
        std::filesystem::remove(PidFile());
    }
    void TearDown() override { std::filesystem::remove(PidFile()); }

    // The environment points the service at this run's files, so that what a case reads from the
    // log or the FIFO comes from the services it started itself.
    KChildProcess::Options Options(int uid = -1) const {
        KChildProcess::Options options;
        options.environment = {{"PELMO_SYSLOG_FILE", syslogFile},
                               {"PELMO_CORE_DIR", coreDir},
                               {"SAMPLE_SERVICE_FIFO", fifo->path}};
        options.uid = uid;
        return options;
    }
    std::unique_ptr<KChildProcess> Run(std::vector<std::string> words, int uid = -1) const {
        words.insert(words.begin(), PELMO_SAMPLE_SERVICE);
        return std::make_unique<KChildProcess>(words, Options(uid));
    }
    static std::string PidFile() { return KTestEnvironment::Get().RunDir() + "/sample.pid"; }
    static bool PidFileExists() { return std::filesystem::exists(PidFile()); }
    static void WritePidFile(const std::string& text) {
        KTestEnvironment::WriteFile(PidFile(), text);
        // The umask may have trimmed the mode; a service run under another uid must still be able
        // to open the file.
        chmod(PidFile().c_str(), 0666);
    }
    std::string SysLog() const { return KTestEnvironment::ReadFile(syslogFile); }
    // The syslog line of the sample service's process with that priority.
    static std::string Line(pid_t pid, const char* priority, const std::string& text) {
        // For pid 12, "info" and "ready" this gives "sample[12]: info: ready\n". The pid tells the
        // lines of several runs in one log file apart.
        return "sample[" + std::to_string(pid) + "]: " + priority + ": " + text + "\n";
    }
    // The uid under which a case needs no rights: nobody when the test runs
    // as root, else the test's own.
    static int Unprivileged() { return geteuid() == 0 ? kNobody : -1; }

    std::string syslogFile;
    std::string coreDir;
    std::unique_ptr<KReportFifo> fifo;
};

TEST_F(KServiceBaseTest, AnUnknownControlWordPrintsTheUsageAndTouchesNoPidFile) {
    auto run = Run({"foo"});
    EXPECT_EQ(run->Wait(), 64);
    EXPECT_EQ(run->Err(), std::string("Usage: ") + PELMO_SAMPLE_SERVICE + " <start|stop|debug>\n");
    EXPECT_EQ(run->Out(), "");
    EXPECT_FALSE(PidFileExists());
    EXPECT_EQ(SysLog(), "");
}

TEST_F(KServiceBaseTest, NoforkWritesThePidFileAndAStopSignalEndsTheRunInOrder) {
    auto run = Run({"nofork", "extra"});
    // Reading this report is what synchronises the test with the service: the pid file and the
    // core folder are looked at only afterwards, when the start has got that far.
    ASSERT_EQ(fifo->ReadLine(), std::string("started ") + PELMO_SAMPLE_SERVICE + " nofork extra");
    EXPECT_EQ(KTestEnvironment::ReadFile(PidFile()), std::to_string(run->Pid()) + "\n");
    struct stat mode;
    ASSERT_EQ(stat(PidFile().c_str(), &mode), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(mode.st_mode & 0777, 0644u);
    EXPECT_TRUE(std::filesystem::is_directory(coreDir + "/sample"));

    ASSERT_TRUE(run->Signal(SIGTERM));
    EXPECT_EQ(run->Wait(), 0);
    EXPECT_EQ(fifo->ReadLine(), "stopping");
    EXPECT_FALSE(PidFileExists());
    const pid_t pid = run->Pid();
    // The whole log is compared, so a further line or another order fails the case too.
    EXPECT_EQ(SysLog(), Line(pid, "info", "Starting service...") +
                            Line(pid, "notice", "Service up and running.") +
                            Line(pid, "notice", "Exiting at stop request..."));
}

TEST_F(KServiceBaseTest, DebugStopsAtTheKeyOrAtAStopSignal) {
    auto keyed = Run({"debug"});
    ASSERT_THAT(fifo->ReadLine(), HasSubstr(" debug"));
    keyed->Write("\n");
    EXPECT_EQ(keyed->Wait(), 0);
    EXPECT_EQ(keyed->Out(), "Press <ENTER> to stop sample...");
    // This report has to be taken here, since the second run writes to the same FIFO and the next
    // ReadLine would otherwise return it in place of the start report.
    EXPECT_EQ(fifo->ReadLine(), "stopping");
    EXPECT_FALSE(PidFileExists());

    auto signalled = Run({"debug"});
    ASSERT_THAT(fifo->ReadLine(), HasSubstr(" debug"));
    ASSERT_TRUE(signalled->Signal(SIGINT));
    EXPECT_EQ(signalled->Wait(), 0);
    EXPECT_EQ(fifo->ReadLine(), "stopping");
    EXPECT_THAT(SysLog(), HasSubstr(Line(signalled->Pid(), "notice", "Exiting at stop request...")));
    // Both debug runs share this log, so the check covers the one ended by the key as well as the
    // one ended by the signal.
    EXPECT_THAT(SysLog(), testing::Not(HasSubstr("Service up and running.")));
}

TEST_F(KServiceBaseTest, AFailedStartHookLogsItsReasonRemovesThePidFileAndExits70) {
    struct Case {
        std::vector<std::string> words;
        std::string reason;
    };
    // The word after "fail" becomes the logged reason; without one the general text stands in. No
    // start report is read here, since the runs end by themselves.
    const Case cases[] = {{{"nofork", "fail"}, "check logs for more info."},
                          {{"nofork", "fail", "no boards"}, "no boards"}};
    for (const Case& c : cases) {
        auto run = Run(c.words);
        EXPECT_EQ(run->Wait(), 70) << c.reason;
        EXPECT_THAT(SysLog(), HasSubstr(Line(run->Pid(), "warning", "Unable to start: " + c.reason)));
        EXPECT_FALSE(PidFileExists());
    }
}

TEST_F(KServiceBaseTest, ALiveInstanceInThePidFileRefusesEveryStart) {
    for (const char* word : {"start", "nofork", "debug"}) {
        // The test's own pid stands for a running instance, as it is sure to be alive during the
        // case.
        WritePidFile(std::to_string(getpid()) + "\n");
        auto run = Run({word});
        EXPECT_EQ(run->Wait(), 75) << word;
        EXPECT_EQ(run->Err(), "ERROR: pid file " + PidFile() +
                                  " already exists, use \"sample stop\" (or delete the file).\n");
        EXPECT_EQ(run->Out(), "") << word;
        // A refused start must leave the file of the running instance as it was, neither rewritten
        // nor removed.
        EXPECT_EQ(KTestEnvironment::ReadFile(PidFile()), std::to_string(getpid()) + "\n");
    }
}

TEST_F(KServiceBaseTest, AStaleOrOverlongPidFileIsRewrittenWithTheNewPid) {
    // The first pid is one above 4194304 (2 to the 22nd), the highest pid limit 64-bit Linux
    // allows, so no process can have it. The second is too long for the service to read, and the
    // last two hold no number.
    const std::string cases[] = {"4194305\n", "123456789012345\n", "abc\n", "\n"};
    for (const std::string& old : cases) {
        WritePidFile(old);
        auto run = Run({"nofork"});
        ASSERT_THAT(fifo->ReadLine(), HasSubstr(" nofork")) << old;
        EXPECT_EQ(KTestEnvironment::ReadFile(PidFile()), std::to_string(run->Pid()) + "\n") << old;
        run->Signal(SIGTERM);
        EXPECT_EQ(run->Wait(), 0);
        EXPECT_EQ(fifo->ReadLine(), "stopping");
    }
    // The log has gathered the lines of all four runs by now; the overlong entry is the one
    // expected to leave this line. The text is matched without the name and pid that may come
    // before it.
    EXPECT_THAT(SysLog(), HasSubstr("emerg: Buffer overflow, reading pidfile.\n"));
}

TEST_F(KServiceBaseTest, StopReportsEachPidFileProblemWithItsStatus) {
    struct Case {
        const char* content;  // null: no pid file
        int status;
        std::string error;
    };
    const std::string path = PidFile();
    // The errors are compared as beginnings: the first row gives the whole message, while the
    // others stop after the path and leave the system's error text open.
    const Case cases[] = {
        {nullptr, 75, "ERROR: Unable to open pid file '" + path + "': (2) No such file or directory.\n"},
        {"4194305\n", 75, "ERROR: Unable to open pid file '" + path + "'"},
        {"abc\n", 75, "ERROR: Unable to open pid file '" + path + "'"},
        {"123456789012345\n", 75, "ERROR: Unable to open pid file '" + path + "'"},
        // "/proc/self" exists, but no number can be read from the file.
        {"self\n", 74, "ERROR: Unable to read pid file '" + path + "'"},
    };
    for (const Case& c : cases) {
        // Each row starts without a file, or the row with null content would find the one an
        // earlier row left.
        std::filesystem::remove(path);
        if (c.content)
            WritePidFile(c.content);
        auto run = Run({"stop"});
        EXPECT_EQ(run->Wait(), c.status) << (c.content ? c.content : "(none)");
        EXPECT_EQ(run->Out(), "Stopping sample.... FAIL\n");
        EXPECT_THAT(run->Err(), testing::StartsWith(c.error));
    }
}

TEST_F(KServiceBaseTest, ASignalThatCannotBeSentExits71) {
    // The recorded process belongs to another user: as root, the test's own
    // process signalled from an unprivileged one; otherwise a process of root.
    pid_t recorded = getpid();
    int uid = kNobody;
    if (geteuid() != 0) {
        struct stat init;
        // A stop that got through would really signal the recorded process 1. The case therefore
        // goes on only when that process belongs to root and this user lacks the capability to
        // signal it. Process 1 may belong to another user, for instance inside a container.
        if (stat("/proc/1", &init) != 0 || init.st_uid != 0 || MayKillAnyProcess())
            GTEST_SKIP() << "no process that this user cannot signal to record";
        recorded = 1;
        // The stop then runs as the test's own user, who has just been found unable to signal
        // process 1.
        uid = -1;
    }
    WritePidFile(std::to_string(recorded) + "\n");
    auto run = Run({"stop"}, uid);
    EXPECT_EQ(run->Wait(), 71);
    EXPECT_EQ(run->Out(), "Stopping sample.... FAIL\n");
    EXPECT_EQ(run->Err(), "ERROR: Unable to send signal to pid " + std::to_string(recorded) +
                              ": (1) Operation not permitted.");
}

// The working folder of a running process.
std::string CwdOf(pid_t pid) {
    // With the error code a process that has already ended gives an empty string instead of an
    // exception.
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", error).string();
}

using rozozi::test::KOrdinaryUser;

// The core folders lie under /var/tmp, which every user may write: the
// service makes them 0700 and goes into its own only when both are folders
// of its user closed to others; otherwise it stays where it is and says why.
TEST_F(KServiceBaseTest, TheCoreFolderIsTheServicesOwnOrNotUsed) {
    // The planted links point to this folder. It has to stay empty, which shows that the service
    // made nothing through them.
    const std::string elsewhere = KTestEnvironment::Get().Root() + "/elsewhere-core";
    struct Case {
        const char* name;
        void (*plant)(const std::string& core, const std::string& elsewhere);
        const char* refusal;  // of the base folder, or of the service's folder below it
        bool ofBase;
    };
    // A null refusal means that the folder is expected to be used. Otherwise ofBase picks the path
    // named in the log line: coreDir itself or "sample" below it.
    const Case cases[] = {
        {"fresh", [](const std::string&, const std::string&) {}, nullptr, true},
        {"base linked",
         [](const std::string& core, const std::string& elsewhere) {
             std::filesystem::create_symlink(elsewhere, core);
         },
         "not a folder (a link?)", true},
        {"own folder linked",
         [](const std::string& core, const std::string& elsewhere) {
             // The base has to pass its own check here, hence the mode 0700: if it were refused,
             // the service would not get as far as the link below it.
             std::filesystem::create_directory(core);
             chmod(core.c_str(), 0700);
             std::filesystem::create_symlink(elsewhere, core + "/sample");
         },
         "not a folder (a link?)", false},
        {"base open to others",
         [](const std::string& core, const std::string&) {
             std::filesystem::create_directory(core);
             // The mode is set after the creation because the umask would take bits from it.
             chmod(core.c_str(), 0777);
         },
         "writable by others (mode 777)", true},
        {"base of another user",
         [](const std::string& core, const std::string&) {
             std::filesystem::create_directory(core);
             chmod(core.c_str(), 0755);
             (void)!chown(core.c_str(), kNobody + 1, kNobody + 1);
         },
         "owned by user 65535", true},
    };
    for (const Case& c : cases) {
        // Giving a folder to another user takes root rights, and the result of chown is dropped
        // above, so without them this row would test a folder of the user's own. The owner set is
        // kNobody + 1, which is the 65535 in the expected text.
        if (std::string(c.name) == "base of another user" && geteuid() != 0)
            continue;
        // Each row needs a log, a core folder and a FIFO of its own. The new FIFO also drops the
        // "stopping" report of the row before, which this case does not read.
        SetUp();
        std::filesystem::remove_all(elsewhere);
        std::filesystem::create_directories(elsewhere);
        c.plant(coreDir, elsewhere);
        auto run = Run({"nofork"});
        ASSERT_EQ(fifo->ReadLine(), std::string("started ") + PELMO_SAMPLE_SERVICE + " nofork")
            << c.name;
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << c.name;
        if (!c.refusal) {
            EXPECT_EQ(CwdOf(run->Pid()), coreDir + "/sample") << c.name;
            EXPECT_EQ(KOrdinaryUser::ModeOf(coreDir), 0700u) << c.name;
            EXPECT_EQ(KOrdinaryUser::ModeOf(coreDir + "/sample"), 0700u) << c.name;
        } else {
            // A refused folder is no reason to fail the start: the service runs on in the folder
            // it inherited from the test.
            EXPECT_EQ(CwdOf(run->Pid()), std::filesystem::current_path().string()) << c.name;
            const std::string refused = c.ofBase ? coreDir : coreDir + "/sample";
            EXPECT_THAT(SysLog(), HasSubstr(Line(run->Pid(), "warning",
                                                 "Core folder " + refused + " refused: " +
                                                     c.refusal +
                                                     "; staying in the current folder.")))
                << c.name;
        }
        ASSERT_TRUE(run->Signal(SIGTERM));
        EXPECT_EQ(run->Wait(), 0) << c.name;
        std::filesystem::remove_all(coreDir);
    }
    std::filesystem::remove_all(elsewhere);
}

// A run folder or a system-log file that another user may write: a link, a
// second name of a root file or a file of another user planted at the pid
// file's name, or a link at the system-log file's, is never written,
// truncated nor chmodded through; the pid file's refusal is logged.
TEST_F(KServiceBaseTest, PlantedLinksAtThePidAndSystemLogFilesAreNeverWrittenThrough) {
    // The file the planted names lead to. Its text and its mode are compared after each run, so
    // writing, truncating and changing the mode through a link would all show.
    const std::string victim = KTestEnvironment::Get().Root() + "/victim-" +
                               std::to_string(getpid());
    const std::string pid = PidFile();
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::string refusal;  // the pid file's Warning; empty: none expected
        bool starts;
    };
    const Case cases[] = {
        {"a link as pid file", [&] { symlink(victim.c_str(), pid.c_str()); },
         "Pid file " + pid + " refused: a link.", false},
        {"a second name as pid file", [&] { link(victim.c_str(), pid.c_str()); },
         "Pid file " + pid + " refused: a file of 2 names.", false},
        {"another user's pid file",
         [&] {
             // If the file cannot be given away it is removed again, and its absence is how the
             // loop below recognises that the row cannot be run.
             KTestEnvironment::WriteFile(pid, "");
             if (chown(pid.c_str(), kNobody, kNobody) != 0)
                 std::filesystem::remove(pid);
         },
         "Pid file " + pid + " refused: owned by user 65534.", false},
        {"a link as system-log file", [&] { symlink(victim.c_str(), syslogFile.c_str()); }, "",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(pid);
        std::filesystem::remove(syslogFile);
        // Written anew for each row, so that one failing row does not spoil the next.
        KTestEnvironment::WriteFile(victim, "precious\n");
        chmod(victim.c_str(), 0600);
        c.plant();
        // exists() follows links, so the planted link to the victim counts as present and its row
        // runs. The row of the system-log link has no pid file either, but its starts flag keeps
        // it from being skipped.
        if (geteuid() != 0 && !std::filesystem::exists(pid) && c.starts == false)
            continue;  // only the administrator can give a file away
        auto run = Run({"nofork"});
        if (c.starts) {
            ASSERT_EQ(fifo->ReadLine(), std::string("started ") + PELMO_SAMPLE_SERVICE + " nofork");
            ASSERT_TRUE(run->Signal(SIGTERM));
            EXPECT_EQ(run->Wait(), 0);
            // The FIFO is the same for all rows, so both reports are read where the service
            // starts. Where it is refused nothing is awaited from the FIFO, only the end of the
            // process.
            EXPECT_EQ(fifo->ReadLine(), "stopping");
        } else {
            EXPECT_NE(run->Wait(), 0);
            EXPECT_THAT(SysLog(), HasSubstr(Line(run->Pid(), "warning", c.refusal)));
            EXPECT_THAT(SysLog(), HasSubstr("Unable to create PID file, aborting!"));
        }
        EXPECT_EQ(KTestEnvironment::ReadFile(victim), "precious\n");
        EXPECT_EQ(KOrdinaryUser::ModeOf(victim), 0600u);
    }
    std::filesystem::remove(pid);
    std::filesystem::remove(syslogFile);
    std::filesystem::remove(victim);
}

// What a service makes is closed to others: umask 027 from the start.
TEST_F(KServiceBaseTest, AServiceRunsWithUmask027) {
    auto run = Run({"nofork"});
    ASSERT_EQ(fifo->ReadLine(), std::string("started ") + PELMO_SAMPLE_SERVICE + " nofork");
    // The kernel reports the umask of the running process here, so the value is seen directly and
    // not just through the files made under it.
    const std::string status =
        KTestEnvironment::ReadFile("/proc/" + std::to_string(run->Pid()) + "/status");
    EXPECT_THAT(status, HasSubstr("Umask:\t0027\n"));
    // A file created with mode 0666 under umask 027 ends up as 0640.
    EXPECT_EQ(KOrdinaryUser::ModeOf(syslogFile), 0640u);
    // The log its first line makes too (klog.log may be the test's own).
    EXPECT_EQ(KOrdinaryUser::ModeOf(
                  KTestEnvironment::Get().LogFile("test_peer_sample_service.running")),
              0640u);
    // The pid file stays readable by all, for whoever watches the service.
    EXPECT_EQ(KOrdinaryUser::ModeOf(PidFile()), 0644u);
    ASSERT_TRUE(run->Signal(SIGTERM));
    EXPECT_EQ(run->Wait(), 0);
}

// Makes this process the reaper of the daemons its children leave, and
// waits for one of them to end.
class KDaemonReaper {
public:
    // As a subreaper this process, and not process 1, becomes the parent of a daemon whose own
    // parent has ended. waitpid works only on children, so the reaper has to exist before the
    // daemon is started.
    KDaemonReaper() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~KDaemonReaper() {
        // A daemon still running is killed first, or the join would wait for it without end. The
        // collected flag is asked before the future because get() leaves the future without a
        // state, and waiting on it then is undefined.
        if (waiter.joinable()) {
            if (!collected && ended.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                kill(pid, SIGKILL);
            waiter.join();
        }
        prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
    // Meant to be called once per object: assigning a new thread while the old one is still
    // joinable ends the program. waitpid blocks, so it runs on a thread of its own and hands the
    // status over through the promise.
    void Watch(pid_t daemon) {
        pid = daemon;
        std::promise<int> status;
        ended = status.get_future();
        waiter = std::thread([daemon, status = std::move(status)]() mutable {
            int raw = 0;
            // A daemon ended by a signal gives -1, as does a failed waitpid, so an expected 0
            // proves that it exited by itself.
            status.set_value(waitpid(daemon, &raw, 0) == daemon && WIFEXITED(raw)
                                 ? WEXITSTATUS(raw)
                                 : -1);
        });
    }
    // The daemon's exit status once it ended within the wait, else -2.
    int Ended() {
        // After a -2 the call may be repeated; after a status it may not, since the future has
        // then been emptied.
        if (ended.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            return -2;
        collected = true;
        return ended.get();
    }

private:
    pid_t pid = -1;
    bool collected = false;
    std::thread waiter;
    std::future<int> ended;
};

// stoi ignores what follows the digits, so "812\n" gives 812. An empty text, one without a number
// or one beyond the range of int throws, and the result is -1.
pid_t PidIn(const std::string& text) {
    try {
        return pid_t(std::stoi(text));
    } catch (const std::exception&) {
        return -1;
    }
}

// Without root rights a service starts as the user who starts it: nothing
// of logdepot or infohub needs more.
TEST_F(KServiceBaseTest, AStartWithoutRootRightsRunsAsTheInvokingUser) {
    const int uid = Unprivileged();
    // Built before the start, so that the daemon is already inherited by the test when the
    // starting process ends.
    KDaemonReaper reaper;
    auto start = Run({"start"}, uid);
    EXPECT_EQ(start->Wait(), 0) << start->Err();
    EXPECT_EQ(start->Out(), "Starting sample.... OK\n");
    // The start runs the program again with "nofork" put in front of the words it was given, which
    // is why both words appear.
    ASSERT_EQ(fifo->ReadLine(), std::string("started ") + PELMO_SAMPLE_SERVICE + " nofork start");
    const pid_t daemon = PidIn(KTestEnvironment::ReadFile(PidFile()));
    // A -1 must not reach Watch: waitpid would take it as any child, and the kill in the
    // destructor as every process this user may signal.
    ASSERT_GT(daemon, 0);
    reaper.Watch(daemon);
    EXPECT_EQ(KOrdinaryUser::OwnerOf(daemon), uid_t(uid < 0 ? geteuid() : uid));

    auto stop = Run({"stop"}, uid);
    EXPECT_EQ(stop->Wait(), 0);
    EXPECT_EQ(reaper.Ended(), 0);
    EXPECT_EQ(fifo->ReadLine(), "stopping");
    EXPECT_FALSE(PidFileExists());
}

TEST_F(KServiceBaseTest, StartRunsADetachedNoforkChildAndStopEndsIt) {
    if (geteuid() != 0)
        GTEST_SKIP() << "a daemon start needs root";
    KDaemonReaper reaper;
    auto start = Run({"start", "extra"});
    EXPECT_EQ(start->Wait(), 0);
    EXPECT_EQ(start->Out(), "Starting sample.... OK\n");
    ASSERT_EQ(fifo->ReadLine(),
              std::string("started ") + PELMO_SAMPLE_SERVICE + " nofork start extra");
    const pid_t daemon = PidIn(KTestEnvironment::ReadFile(PidFile()));
    ASSERT_GT(daemon, 0);
    // The starting process has already ended with 0, so the pid file must name the process it left
    // behind.
    EXPECT_NE(daemon, start->Pid());
    reaper.Watch(daemon);

    auto stop = Run({"stop"});
    EXPECT_EQ(stop->Wait(), 0);
    EXPECT_EQ(stop->Out(), "Stopping sample.... OK\n");
    // Waiting for the daemon itself comes before the checks of what it leaves: its last report,
    // the removed pid file and its last log line.
    EXPECT_EQ(reaper.Ended(), 0);
    EXPECT_EQ(fifo->ReadLine(), "stopping");
    EXPECT_FALSE(PidFileExists());
    EXPECT_THAT(SysLog(), HasSubstr(Line(daemon, "notice", "Exiting at stop request...")));
}

TEST_F(KServiceBaseTest, StartStopDaemonStartsAndStopsTheServiceByItsPidFile) {
    if (geteuid() != 0)
        GTEST_SKIP() << "a daemon start needs root";
    if (access("/usr/sbin/start-stop-daemon", X_OK) != 0 && access("/sbin/start-stop-daemon", X_OK) != 0)
        GTEST_SKIP() << "start-stop-daemon is not installed";
    KDaemonReaper reaper;
    // The "--" ends the options of start-stop-daemon; the "start" after it goes to the service.
    KChildProcess start({"start-stop-daemon", "--start", "--pidfile", PidFile(), "--exec",
                         PELMO_SAMPLE_SERVICE, "--", "start"},
                        Options());
    EXPECT_EQ(start.Wait(), 0) << start.Err();
    ASSERT_THAT(fifo->ReadLine(), HasSubstr(" nofork start"));
    const pid_t daemon = PidIn(KTestEnvironment::ReadFile(PidFile()));
    ASSERT_GT(daemon, 0);
    reaper.Watch(daemon);

    // Running: a second start is refused by start-stop-daemon itself.
    KChildProcess again({"start-stop-daemon", "--start", "--pidfile", PidFile(), "--exec",
                         PELMO_SAMPLE_SERVICE, "--", "start"},
                        Options());
    // start-stop-daemon returns 1 when it finds the program running and so does nothing.
    EXPECT_EQ(again.Wait(), 1);

    // The service's own "stop" word is not used here: start-stop-daemon sends SIGTERM to the
    // recorded pid and waits up to 10 seconds for its end. The 15000 ms below leave it time to
    // report that itself.
    KChildProcess stop({"start-stop-daemon", "--stop", "--pidfile", PidFile(), "--retry",
                        "TERM/10", "--exec", PELMO_SAMPLE_SERVICE},
                       Options());
    EXPECT_EQ(stop.Wait(15000), 0) << stop.Err();
    EXPECT_EQ(reaper.Ended(), 0);
    EXPECT_EQ(fifo->ReadLine(), "stopping");
    EXPECT_FALSE(PidFileExists());
    EXPECT_THAT(SysLog(), HasSubstr(Line(daemon, "notice", "Exiting at stop request...")));
}

// In-process: the single instance and the base hooks.
TEST(KServiceBaseInstance, OneObjectPerProcess) {
    // With null the call only asks for the registered object and registers nothing.
    EXPECT_EQ(rozozi::service::KServiceBase::_Instance(nullptr), nullptr);
    {
        rozozi::service::KServiceBase first("one");
        EXPECT_EQ(first.GetDescription(), "one");
        EXPECT_FALSE(first.OnStart({}));
        try {
            rozozi::service::KServiceBase second("two", "Two");
            // Reached only if the constructor did not throw. It returns from the case, so the
            // checks below rely on the refusal having happened.
            FAIL() << "a second service object was built";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "Only one instance of KServiceBase class is permitted!");
        }
        // The refused second object must not have taken or cleared the registration of the first.
        EXPECT_EQ(rozozi::service::KServiceBase::_Instance(nullptr), &first);
        // Registering while an object is registered throws even for that same object.
        EXPECT_THROW(rozozi::service::KServiceBase::_Instance(&first), std::logic_error);
    }
    // Gone with its object, so that a later one may be built.
    EXPECT_EQ(rozozi::service::KServiceBase::_Instance(nullptr), nullptr);
}

}  // namespace
