// The board application as a program: its exit status, its standard
// output and its log, across a real process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "board/Core/tests/KBoardTestSupport.h"
#include "tests/support/KFreeLogPort.h"
#include "tests/support/KTsharkCapture.h"

extern char** environ;

namespace board::test {
namespace {

using Lines = std::vector<std::string>;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr auto kWait = milliseconds(20000);

// One run of a program with its own log directory, standard input from
// /dev/null and standard output collected.
class KProgramRun {
public:
    // extra: environment entries "NAME=value" set for the program.
    KProgramRun(const std::string& path, std::vector<std::string> arguments,
                const std::string& name, const std::vector<std::string>& extra = {}) {
        logDir = rozozi::test::KTestEnvironment::Get().Root() + "/" + name + "/log";
        std::filesystem::remove_all(logDir);
        std::filesystem::create_directories(logDir);
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry)
            if (strncmp(*entry, "PELMO_LOG_DIR=", 14) != 0)
                environment.push_back(*entry);
        environment.push_back("PELMO_LOG_DIR=" + logDir);
        for (const std::string& entry : extra) {
            const std::string name = entry.substr(0, entry.find('=') + 1);
            std::erase_if(environment,
                          [&](const std::string& e) { return e.rfind(name, 0) == 0; });
            environment.push_back(entry);
        }
        // The work directory the program is given, or the test's own.
        std::string work = rozozi::test::KTestEnvironment::Get().WorkDir();
        for (const std::string& entry : environment)
            if (entry.rfind("PELMO_WORK_DIR=", 0) == 0)
                work = entry.substr(15);
        rozozi::test::UseFreeLogPort(work);
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);

        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        output = out[0];
    }
    ~KProgramRun() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (output >= 0)
            close(output);
    }

    pid_t Pid() const { return pid; }
    const std::string& LogDir() const { return logDir; }
    std::vector<std::string> LogTexts() const {
        std::vector<std::string> texts;
        for (const KBoardLine& line : BoardLogLines(logDir))
            texts.push_back(line.text);
        return texts;
    }

    // Bounded wait until the condition holds (checked every millisecond).
    template <typename Condition>
    static bool WaitFor(Condition condition) {
        const auto deadline = steady_clock::now() + kWait;
        while (!condition()) {
            if (steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(milliseconds(1));
        }
        return true;
    }

    // Whether the program has a handler of its own for the signal.
    bool Catches(int signalNumber) const {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("SigCgt:", 0) == 0)
                return (std::stoull(line.substr(7), nullptr, 16) >> (signalNumber - 1)) & 1;
        return false;
    }

    bool LogHas(const std::string& text) const {
        for (const std::string& line : LogTexts())
            if (line == text)
                return true;
        return false;
    }

    // Reads the standard output until it holds the text; false when it
    // did not come in time.
    bool WaitForOutput(const std::string& text) {
        const auto deadline = steady_clock::now() + kWait;
        char chunk[512];
        while (stdoutText.find(text) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
            pollfd ready{output, POLLIN, 0};
            if (left.count() <= 0 || poll(&ready, 1, int(left.count())) != 1)
                return false;
            const ssize_t got = read(output, chunk, sizeof chunk);
            if (got <= 0)
                return false;
            stdoutText.append(chunk, size_t(got));
        }
        return true;
    }

    // Reads the standard output to its end and waits for the exit; the raw
    // wait status, or -1 when the program did not end in time.
    int Finish() {
        const auto deadline = steady_clock::now() + kWait;
        char chunk[512];
        while (output >= 0) {
            const auto left =
                std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
            pollfd ready{output, POLLIN, 0};
            if (left.count() <= 0 || poll(&ready, 1, int(left.count())) != 1)
                return -1;
            const ssize_t got = read(output, chunk, sizeof chunk);
            if (got <= 0)
                break;
            stdoutText.append(chunk, size_t(got));
        }
        int status = 0;
        if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }))
            return -1;
        pid = -1;
        return status;
    }

    std::string stdoutText;

private:
    std::string logDir;
    pid_t pid = -1;
    int output = -1;
};

const Lines kStart = {
    "|D0| OBX module starting up (3.4.30680)",
    "|D0| * Checking for maintenance replacement...",
    "|D0| * Starting internal services...",
    "|D0| * Starting hardware components...",
    "|D0| * Starting peripherals...",
    "|D0| * Starting communication...",
    "|D0| OBX module ready",
};

TEST(BoardAppProcessTest, AnInvalidOptionPrintsTheUsageAndEndsWith255) {
    KProgramRun run(PELMO_BOARDAPP, {"boardapp", "cli", "foo"}, "invalid");
    const pid_t pid = run.Pid();
    ASSERT_GT(pid, 0);
    const int status = run.Finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_EQ(run.stdoutText,
              "boardapp: invalid option -- 'foo'\n"
              "Usage: boardapp [[cli][no_audiod][no_reboot][nowdt][debug]]\n");
    // Nothing was started: the process line is the only one.
    EXPECT_EQ(run.LogTexts(), (Lines{"PID: " + std::to_string(pid) + " main"}));
}

TEST(BoardAppProcessTest, SigtermStopsTheDaemonInReverseOrder) {
    KProgramRun run(PELMO_BOARD_SPINE, {"boardapp", "no_reboot"}, "daemon");
    const pid_t pid = run.Pid();
    ASSERT_GT(pid, 0);
    // Ready, and the stop signals routed (before that they still end it).
    ASSERT_TRUE(KProgramRun::WaitFor(
        [&] { return run.LogHas("|D0| OBX module ready") && run.Catches(SIGTERM); }));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const int status = run.Finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(run.stdoutText, "clean exit()\n");
    Lines expected = {"PID: " + std::to_string(pid) + " main"};
    expected.insert(expected.end(), kStart.begin(), kStart.end());
    for (const char* line :
         {"PID: %d CatchSystemSignal : 15", "|D0| * Stopping peripherals...",
          "|D0| * Stopping hardware components...", "|D0| * Stopping internal services..."})
        expected.push_back(rozozi::fstring(line, pid));
    EXPECT_EQ(run.LogTexts(), expected);
}

TEST(BoardAppProcessTest, SigintAndSigquitStopTheDaemonToo) {
    for (int signalNumber : {SIGINT, SIGQUIT}) {
        SCOPED_TRACE(signalNumber);
        KProgramRun run(PELMO_BOARD_SPINE, {"boardapp"}, "daemon" + std::to_string(signalNumber));
        const pid_t pid = run.Pid();
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(KProgramRun::WaitFor(
            [&] { return run.LogHas("|D0| OBX module ready") && run.Catches(signalNumber); }));
        ASSERT_EQ(kill(pid, signalNumber), 0);
        const int status = run.Finish();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(run.stdoutText, "clean exit()\n");
        const Lines texts = run.LogTexts();
        EXPECT_EQ(texts.back(), "|D0| * Stopping internal services...");
        EXPECT_EQ(std::count(texts.begin(), texts.end(),
                             rozozi::fstring("PID: %d CatchSystemSignal : %d", pid, signalNumber)),
                  1);
    }
}

TEST(BoardAppProcessTest, ConsoleModeAtTheEndOfItsInputStopsRightAfterTheStart) {
    KProgramRun run(PELMO_BOARD_SPINE, {"boardapp", "DEBUG"}, "console");
    const pid_t pid = run.Pid();
    ASSERT_GT(pid, 0);
    const int status = run.Finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(run.stdoutText, "clean exit()\n");
    // The mark thread has written its line before the console runs, even
    // when the console stops at once.
    Lines expected = {"PID: " + std::to_string(pid) + " main"};
    expected.insert(expected.end(), kStart.begin(), kStart.end());
    expected.push_back("PID: " + std::to_string(pid) + " MonitorThread");
    for (const char* line : {"|D0| * Stopping communication...", "|D0| * Stopping peripherals...",
                             "|D0| * Stopping hardware components...",
                             "|D0| * Stopping internal services...", "|D0| OBX module stopped"})
        expected.push_back(line);
    EXPECT_EQ(run.LogTexts(), expected);
}

// Whether this host lets an unprivileged user make a PID namespace whose
// first process is the program.
bool PidNamespacesWork() {
    KProgramRun probe("/usr/bin/unshare",
                      {"unshare", "-rpf", "--mount-proc", "sh", "-c", "test $$ -eq 1"}, "probe");
    if (probe.Pid() <= 0)
        return false;
    const int status = probe.Finish();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(BoardAppProcessTest, AFatalErrorRebootsThePidNamespaceAfterItsLine) {
    if (access("/usr/bin/unshare", X_OK) != 0 || !PidNamespacesWork())
        GTEST_SKIP() << "no PID namespaces for this user";
    KProgramRun run(
        "/usr/bin/unshare",
        {"unshare", "-rpf", "--mount-proc", PELMO_FATAL_ERROR_PEER, "Invalid %s layout"}, "fatal");
    ASSERT_GT(run.Pid(), 0);
    const int status = run.Finish();
    // reboot(2) with the restart command in a PID namespace ends it by
    // SIGHUP (a shell shows 129); unshare passes that on.
    const bool hangup = (WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) ||
                        (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGHUP);
    EXPECT_TRUE(hangup) << status;
    std::vector<KBoardLine> lines = BoardLogLines(run.LogDir());
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const KBoardLine& l) { return l.level == 'T'; }),
                lines.end());
    EXPECT_EQ(lines, (std::vector<KBoardLine>{{'E', "|D0| Invalid %s layout"},
                                              {'W', "|D0| OBX reboot in progress!"},
                                              {'I', "|D0| SystemResetNow"}}));
    // The 666 ms between the error line and the reset are checked on the
    // test clock by StartUpTest.AFatalErrorRebootsAfter666Ms.
}

// A UDP port of loopback that is free now.
uint16_t FreeUdpPort() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof local;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0)
        port = ntohs(local.sin_port);
    close(fd);
    return port;
}

TEST(BoardAppProcessTest, TheManagementToolRebootsTheModuleOverTheServiceChannel) {
    if (access("/usr/bin/unshare", X_OK) != 0 || !PidNamespacesWork())
        GTEST_SKIP() << "no PID namespaces for this user";
    // The module's work folder and the tool's, the module (serial 1234) in
    // the tool's Devices list, and the module's kernel command line with its
    // address. The tool makes the module's keys as the README says, its
    // half straight into the module's configuration folder.
    const std::string base = rozozi::test::KTestEnvironment::Get().Root() + "/service-channel";
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base + "/work/config");
    std::filesystem::create_directories(base + "/module/proc");
    rozozi::test::KTestEnvironment::WriteFile(base + "/host/config/devices.yaml",
                                              "---\nDevices:\n- 1234:\n    IP: 127.0.0.1\n");
    rozozi::test::KTestEnvironment::WriteFile(base + "/module/proc/cmdline",
                                              "ip=127.0.0.1:127.0.0.1:127.0.0.1:255.0.0.0:obx\n");
    const uint16_t providerPort = FreeUdpPort();
    const std::vector<std::string> environment = {
        "PELMO_WORK_DIR=" + base + "/work", "PELMO_MODULE_ROOT=" + base + "/module",
        "PELMO_SERVICE_PROVIDER_PORT=" + std::to_string(providerPort),
        "PELMO_SERVICE_REQUESTER_PORT=" + std::to_string(FreeUdpPort())};
    std::vector<std::string> host = environment;
    host[0] = "PELMO_WORK_DIR=" + base + "/host";
    KProgramRun provision(PELMO_BOARDCTL_PROGRAM,
                          {"boardctl", "modulekeys", "1234", base + "/work/config"},
                          "service-keys", host);
    ASSERT_EQ(provision.Finish(), 0);

    std::unique_ptr<rozozi::test::KTsharkCapture> capture;
    if (rozozi::test::KTsharkCapture::Available())
        capture = std::make_unique<rozozi::test::KTsharkCapture>(
            "udp port " + std::to_string(providerPort), base + "/service.pcap");

    KProgramRun board("/usr/bin/unshare", {"unshare", "-rpf", "--mount-proc", PELMO_SERVICE_PEER},
                      "service-module", environment);
    ASSERT_GT(board.Pid(), 0);
    ASSERT_TRUE(board.WaitForOutput("ready"));
    KProgramRun boardctl(PELMO_BOARDCTL_PROGRAM, {"boardctl", "resetmodule", "127.0.0.1"},
                         "service-tool", host);
    const int toolStatus = boardctl.Finish();
    EXPECT_TRUE(WIFEXITED(toolStatus) && WEXITSTATUS(toolStatus) == 0) << toolStatus;

    // reboot(2) ends the module's namespace by SIGHUP, 5000 ms after the
    // request.
    const int status = board.Finish();
    const bool hangup = (WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) ||
                        (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGHUP);
    EXPECT_TRUE(hangup) << status;
    // The request, then the reset; the 5000 ms between them are checked on
    // the test clock by WatchdogTest and ServiceServerTest.
    const Lines raw = rozozi::test::SplitLines(
        rozozi::test::KTestEnvironment::ReadFile(board.LogDir() + "/fw_obx.log"));
    const auto lineWith = [&](const char* text) {
        return std::find_if(raw.begin(), raw.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    };
    const auto requested = lineWith("System reboot requested by remote administration");
    const auto reset = lineWith("SystemResetNow");
    ASSERT_NE(requested, raw.end());
    ASSERT_NE(reset, raw.end());
    EXPECT_LT(requested - raw.begin(), reset - raw.begin());

    // The datagrams' sizes from their UDP headers (8 bytes with the payload):
    // the payloads are random to tshark, whose heuristic dissectors take
    // about one in two hundred for RTCP and the like, which have no data.len.
    // An empty datagram after the exchange carries none of it.
    if (capture && capture->ready) {
        EXPECT_EQ(capture->Fields("udp.port==" + std::to_string(providerPort) + " && udp.length > 8",
                                  "udp.length"),
                  (Lines{"136", "136", "104", "40", "40", "40"}));
    }
    std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace board::test
