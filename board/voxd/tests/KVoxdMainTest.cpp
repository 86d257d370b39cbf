// The daemon's command line, its run and its ends: a stop signal, a fatal
// audio-thread error and the reboot after a failed start.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>

#include <future>

#include "board/voxd/KVoxdMain.h"
#include "board/voxd/tests/KVoxdTestSupport.h"

namespace voxd::test {
namespace {

// The rows fix the parser's limits: 128 channels pass and 129 fail, serial 0 is invalid, and too
// few or too many arguments fail without a message. The third word matches in either case, while
// another word such as "big" is accepted and leaves bigPackets false.
TEST(KVoxdArguments, TheCommandLineGivesSerialChannelsAndBigPackets) {
    struct Case {
        std::vector<const char*> arguments;
        int result;
        const char* output;
        uint32_t serial;
        int channels;
        bool big;
    };
    const Case cases[] = {
        {{"1234", "32"}, 0, "", 1234, 32, false},
        {{"1234", "32", "BIGPACKETS"}, 0, "", 1234, 32, true},
        {{"1234", "32", "bigpackets"}, 0, "", 1234, 32, true},
        {{"1234", "32", "big"}, 0, "", 1234, 32, false},
        {{"1234", "128"}, 0, "", 1234, 128, false},
        {{"0", "32"}, -1, "Error, invalid SERIAL NUMBER parameter\n", 0, 0, false},
        {{"x", "32"}, -1, "Error, invalid SERIAL NUMBER parameter\n", 0, 0, false},
        {{"1234", "0"}, -1, "Error, invalid CHANNEL COUNT parameter\n", 0, 0, false},
        {{"1234", "129"}, -1, "Error, invalid CHANNEL COUNT parameter\n", 0, 0, false},
        {{"1234", "x"}, -1, "Error, invalid CHANNEL COUNT parameter\n", 0, 0, false},
        {{"1234"}, -1, "", 0, 0, false},
        {{"1234", "32", "bigpackets", "more"}, -1, "", 0, 0, false}};
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"voxd"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(argv.size() > 1 ? argv[1] : "");
        KVoxdArguments parsed;
        testing::internal::CaptureStdout();
        const int result = ParseArguments(int(argv.size()), argv.data(), parsed);
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
        EXPECT_EQ(result, c.result);
        if (result == 0) {
            EXPECT_EQ(parsed.serial, c.serial);
            EXPECT_EQ(parsed.channels, c.channels);
            EXPECT_EQ(parsed.bigPackets, c.big);
        }
    }
}

TEST(KVoxdProgram, BadArgumentsEndTheProgramWithMinusOne) {
    struct Case {
        const char* arguments;
        const char* output;
    };
    const Case cases[] = {{"1234 129", "Error, invalid CHANNEL COUNT parameter\n"},
                          {"x 32", "Error, invalid SERIAL NUMBER parameter\n"},
                          {"1234", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        std::string output;
        // The shell sees only the low eight bits of main's -1, hence 255; RunCommand's own -1, for
        // a program that did not exit normally, cannot be mistaken for it.
        EXPECT_EQ(RunCommand(std::string(VOXD_PROGRAM) + " " + c.arguments, output), 255);
        EXPECT_EQ(output, c.output);
    }
}

TEST_F(KControllerTest, TheLocalAddressIsTheFirstFieldOfTheKernelsIpParameter) {
    struct Case {
        const char* line;  // null: no command line at all
        const char* address;
    };
    const Case cases[] = {
        {"console=ttyS0 ip=10.0.0.7:10.0.0.1:10.0.0.254:255.255.255.0:obx", "10.0.0.7"},
        {"ip=10.0.0.7", ""},
        {"console=ttyS0 root=/dev/mtdblock3", ""},
        {"", ""},
        {nullptr, ""}};
    KACtrl& ctrl = Make(32);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line ? c.line : "none");
        const std::string path = Environment().ModuleRoot() + "/proc/cmdline";
        if (c.line)
            WriteCommandLine(c.line);
        else
            unlink(path.c_str());
        // Made before the call, it marks the present end of the log, so a line logged for an
        // earlier row is not counted for this one.
        const KVoxdLog caseLog;
        EXPECT_EQ(ctrl.ReadLocalIp(), c.address);
        if (*c.address)
            EXPECT_TRUE(caseLog.Await(Device() + "Using local IP: " + c.address));
        else
            EXPECT_FALSE(caseLog.Has("Using local IP"));
    }
}

// Joins the logs in the folder whose names end in mediacontrol.log, whatever program name stands
// before that. A folder that cannot be opened gives an empty string, which the waiting test takes
// as text not there yet.
std::string MediaControlLog() {
    DIR* folder = opendir(Environment().LogDir().c_str());
    std::string text;
    while (dirent* entry = folder ? readdir(folder) : nullptr) {
        const std::string name = entry->d_name;
        // The length test comes first: for a shorter name, size() - 16 would wrap around and
        // compare would throw out_of_range.
        if (name.size() >= 16 && name.compare(name.size() - 16, 16, "mediacontrol.log") == 0)
            text += rozozi::test::KTestEnvironment::ReadFile(Environment().LogDir() + "/" + name);
    }
    if (folder)
        closedir(folder);
    return text;
}

// The daemon's run in process, with its stop signals on the stop thread.
class KVoxdRunTest : public KControllerTest {
protected:
    KVoxdRunTest() {
        for (int signal : {SIGTERM, SIGQUIT, SIGINT})
            sigaction(signal, nullptr, &saved[signal]);
        // Only after the old actions are saved, or the destructor would put the daemon's handling
        // back instead of the test process's own.
        InstallSignals();
    }
    ~KVoxdRunTest() override {
        for (int signal : {SIGTERM, SIGQUIT, SIGINT})
            sigaction(signal, &saved[signal], nullptr);
        // SIGCHLD is not among the saved actions, so it goes to the default; were it ignored,
        // pclose in RunCommand could not collect a child's status.
        signal(SIGCHLD, SIG_DFL);
    }
    // launch::async forces a separate thread; a deferred run would start only at get() and never
    // turn ready in wait_for. The future's destructor blocks until RunDaemon returns, so a test
    // must bring the daemon to its end before letting go of the future.
    std::future<int> Run(int channels = 32) {
        return std::async(std::launch::async, [channels] {
            return RunDaemon(KVoxdArguments{Serial(), channels, false});
        });
    }
    struct sigaction saved[NSIG] {};
};

TEST_F(KVoxdRunTest, AStopSignalEndsTheDaemonWithZero) {
    for (int signal : {SIGQUIT, SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        std::future<int> run = Run();
        // Running: the session is open and the port is read.
        ASSERT_NE(server.WaitForTdmSession(sessionIndex, kWait), nullptr);
        const int reads = nodes.reads;
        ASSERT_TRUE(nodes.Await([&] { return nodes.reads > reads; }));
        raise(signal);
        ASSERT_EQ(run.wait_for(kWait), std::future_status::ready);
        EXPECT_EQ(run.get(), 0);
        EXPECT_EQ(KACtrl::_Instance, nullptr);
        // Each run opens a new session, so the next round must wait for the next index and not
        // find the old session again.
        ++sessionIndex;
    }
    EXPECT_EQ(system.Journal(), std::vector<std::string>{}) << "no reboot";
}

TEST_F(KVoxdRunTest, AStopSignalWhileTheMediaServerIsAwayEndsTheDaemonWithZero) {
    const uint16_t away = rozozi::test::KLoopbackServer::FreePort();
    WriteNetwork(away);
    std::future<int> run = Run();
    // The media connection's log (named after the program) shows the first
    // attempt: waited for with a bound.
    const std::string attempt = "Connecting to [127.0.0.1:" + std::to_string(away) + "]";
    const auto until = std::chrono::steady_clock::now() + kWait;
    while (MediaControlLog().find(attempt) == std::string::npos &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    EXPECT_NE(MediaControlLog().find(attempt), std::string::npos);
    raise(SIGQUIT);
    ASSERT_EQ(run.wait_for(kWait), std::future_status::ready);
    EXPECT_EQ(run.get(), 0);
    EXPECT_EQ(server.WaitForTdmSession(0, 0ms), nullptr);
    EXPECT_EQ(system.Journal(), std::vector<std::string>{});
}

TEST_F(KVoxdRunTest, AFatalAudioThreadErrorEndsTheDaemonWithMinusTwo) {
    // Read returns -ESRCH for this entry, which the daemon reports as a missing FPGA clock. An
    // error once running ends it with -2 and no reboot, unlike a failed start.
    nodes.Push({{}, ESRCH});
    std::future<int> run = Run();
    ASSERT_EQ(run.wait_for(kWait), std::future_status::ready);
    EXPECT_EQ(run.get(), -2);
    EXPECT_TRUE(log.Await(Device() + "Audio thread error: [FPGA CLOCK NOT PRESENT]")) << log.New();
    EXPECT_EQ(system.Journal(), std::vector<std::string>{});
}

TEST_F(KVoxdRunTest, AFailedStartRebootsTheModuleTenSecondsAfterTheMessage) {
    struct Case {
        bool port;
        long pruStart;
        std::string line;
    };
    const std::string obx = "OBX-" + std::to_string(Serial());
    const Case cases[] = {
        {false, 0, obx + " rebooting with exception [Error openning audio device]"},
        {true, -ESRCH, obx + " rebooting with exception [FPGA CLOCK NOT PRESENT]"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const KVoxdLog caseLog;
        system.ClearJournal();
        nodes.hasPort = c.port;
        nodes.hasEngine = c.port;
        // Answers KPOL_CONFIG so that the start goes on to KMCASP_PRU_START, where the second
        // row's -ESRCH makes it fail; in the first row Open already fails with -ENOENT.
        nodes.polResult = KPOL_OFFLOAD_IN_KMCASP;
        nodes.pruStartResult = c.pruStart;
        std::future<int> run = Run();
        ASSERT_EQ(run.wait_for(kWait), std::future_status::ready);
        EXPECT_EQ(run.get(), -1);
        EXPECT_TRUE(caseLog.Await(c.line)) << caseLog.New();
        // The recording module system notes the sleep and the reboot instead of doing them; a real
        // sleep of 10000 ms would use up all of kWait.
        EXPECT_EQ(system.Journal(), (std::vector<std::string>{"sleep 10000", "reboot"}));
        sessionIndex += c.port;
    }
}

}  // namespace
}  // namespace voxd::test
