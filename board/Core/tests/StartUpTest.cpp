#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "ROzozi/TimerManager.h"
#include "board/Core/KHostCommandGate.h"
#include "board/Core/PravikEnv.h"
#include "board/Core/tests/KBoardTestSupport.h"

namespace board::test {
namespace {

using Lines = std::vector<std::string>;

const Lines kStartLines = {
    "OBX module starting up (3.4.30680)",
    "* Checking for maintenance replacement...",
    "* Starting internal services...",
    "* Starting hardware components...",
    "* Starting peripherals...",
    "* Starting communication...",
    "OBX module ready",
};

class StartUpTest : public KBoardTest {};

struct OptionCase {
    std::vector<std::string> words;
    bool console, watchdog, audiod, neverReboot;
};

TEST_F(StartUpTest, OptionsSetTheFlagsInAnyCase) {
    const OptionCase cases[] = {
        {{}, false, true, true, false},
        {{"cli"}, true, true, true, false},
        {{"NOWDT"}, false, false, true, false},
        {{"No_Watchdog"}, false, false, true, false},
        {{"no_audiod", "no_audiod"}, false, true, false, false},
        {{"No_Reboot"}, false, true, true, true},
        // Console mode, no audio daemon, no reboot; the watchdog stays.
        {{"Debug"}, true, true, false, true},
        {{"nowdt", "CLI", "no_reboot"}, true, false, true, true},
    };
    for (const OptionCase& c : cases) {
        using namespace HardwareInit;
        WatchdogRequired = AudiodRequired = true;
        NeverReboot = false;
        std::vector<char*> argv{const_cast<char*>("boardapp")};
        for (const std::string& word : c.words)
            argv.push_back(const_cast<char*>(word.c_str()));
        bool console = false;
        std::ostringstream out;
        ASSERT_TRUE(ReadOptions(int(argv.size()), argv.data(), console, out));
        const std::string words = testing::PrintToString(c.words);
        EXPECT_EQ(console, c.console) << words;
        EXPECT_EQ(WatchdogRequired, c.watchdog) << words;
        EXPECT_EQ(AudiodRequired, c.audiod) << words;
        EXPECT_EQ(NeverReboot, c.neverReboot) << words;
        EXPECT_TRUE(RebootServer) << words;
        EXPECT_EQ(out.str(), "") << words;
    }
}

TEST_F(StartUpTest, AWordThatIsNoOptionStopsTheParsingWithTheUsage) {
    char* argv[] = {const_cast<char*>("boardapp"), const_cast<char*>("nowdt"),
                    const_cast<char*>("foo"), const_cast<char*>("no_reboot")};
    bool console = false;
    std::ostringstream out;
    EXPECT_FALSE(ReadOptions(4, argv, console, out));
    EXPECT_EQ(out.str(),
              "boardapp: invalid option -- 'foo'\n"
              "Usage: boardapp [[cli][no_audiod][no_reboot][nowdt][debug]]\n");
    EXPECT_FALSE(HardwareInit::NeverReboot);
}

TEST_F(StartUpTest, StartRunsTheStepsInOrderAndMarksEachDone) {
    SystemInfo::Ref().LinkCount = 2;
    StartModule();
    EXPECT_EQ(NewTexts(), kStartLines);
    EXPECT_EQ(components.Journal(),
              (Lines{"ApplyReplacements", "StartInternalServices", "StartHardware", "FramerInit 2",
                     "VoicePathStart 0 0 0", "ModemStart 0", "CreateR2Engine 60", "ConnectClient",
                     "ReportSyncReference"}));
    for (uint8_t step : HardwareInit::InitSteps)
        EXPECT_EQ(step, 1);
}

TEST_F(StartUpTest, ConsoleStopUndoesTheStepsInReverseOrder) {
    EXPECT_EQ(RunBoardApplication(true), 0);
    Lines expected = kStartLines;
    for (const char* line : {"* Stopping communication...", "* Stopping peripherals...",
                             "* Stopping hardware components...", "* Stopping internal services...",
                             "OBX module stopped"})
        expected.push_back(line);
    EXPECT_EQ(NewTexts(), expected);
    EXPECT_EQ(components.Journal(),
              (Lines{"ApplyReplacements", "StartInternalServices", "StartHardware", "FramerInit 0",
                     "VoicePathStart 0 0 0", "ModemStart 0", "ConnectClient", "StartMonitorThread",
                     "RunConsole", "DisconnectClient", "FramerTerminate", "VoicePathRelease",
                     "ModemStop", "StopHardware", "StopInternalServices"}));
}

TEST_F(StartUpTest, AFatalErrorWithoutRebootStopsOnlyTheCompletedSteps) {
    HardwareInit::NeverReboot = true;
    components.hook = [](const std::string& call) {
        if (call == "StartHardware")
            RebootOnFatalError("Invalid slot layout %s");
    };
    EXPECT_EQ(RunBoardApplication(true), 1);
    const Lines texts = NewTexts();
    EXPECT_EQ(
        texts,
        (Lines{"OBX module starting up (3.4.30680)", "* Checking for maintenance replacement...",
               "* Starting internal services...", "* Starting hardware components...",
               "Invalid slot layout %s", "* Stopping peripherals...",
               "* Stopping hardware components...", "* Stopping internal services..."}));
    EXPECT_EQ(components.Journal(), (Lines{"ApplyReplacements", "StartInternalServices",
                                           "StartHardware", "StopInternalServices"}));
    EXPECT_EQ(system.Journal(), (Lines{"sleep 666"}));
}

// Makes the connection take the given time on the test clock; the timer
// thread's pass for the new time is over when it returns.
void ConnectTaking(KRecordingComponents& components, uint64_t ms) {
    components.hook = [ms](const std::string& call) {
        if (call != "ConnectClient")
            return;
        ASSERT_TRUE(TestClock().AwaitWaiters(1, 5000));
        const uint64_t pass = TimerManager::CompletedPasses();
        TestClock().Advance(ms);
        ASSERT_TRUE(TimerManager::WaitForPassAfter(pass, 5000));
    };
}

TEST_F(StartUpTest, ASlowConnectionIsAnnouncedOnce) {
    ConnectTaking(components, 1001);
    StartModule();
    // A later pass finds the timer gone.
    ConnectTaking(components, 5000);
    components.ConnectClient();
    const Lines texts = NewTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "OBX module waiting for control server"), 1);
    EXPECT_EQ(texts.back(), "OBX module ready");
}

TEST_F(StartUpTest, AConnectionWithinOneSecondIsNotAnnounced) {
    ConnectTaking(components, 999);
    StartModule();
    ConnectTaking(components, 5000);
    components.ConnectClient();
    EXPECT_EQ(NewTexts(), kStartLines);
}

TEST_F(StartUpTest, StepResultLinesAreAlignedAtThirteenCharacters) {
    KLogger::LOG_DEVICE_WIDTH = 5;
    SystemInfo::Ref().MacBoardNumber = 1234;
    ReportInitStep("VPD", true);
    ReportInitStep("Framer[0]", false);
    ReportInitStep("Thirteen_char", true);
    ReportInitStep("Longer than thirteen", false);
    // A replacement's board number takes over the prefix.
    SystemInfo::Ref().ReplacedBoardNumber = 77;
    ReportInitStep("DSP", true);
    EXPECT_EQ(NewLines(), (std::vector<KBoardLine>{
                              {'N', "|D01234| * VPD..........[ ok ]"},
                              {'W', "|D01234| * Framer[0]....[fail]"},
                              {'N', "|D01234| * Thirteen_char[ ok ]"},
                              {'W', "|D01234| * Longer than thirteen[fail]"},
                              {'N', "|D00077| * DSP..........[ ok ]"},
                          }));
}

struct CountdownCase {
    uint32_t ms;
    std::string text;
    Lines warnings;
    Lines system;
};

TEST_F(StartUpTest, RebootCountdownAnnouncesWaitsAndResets) {
    const CountdownCase cases[] = {
        {999, "", {"OBX reboot in progress!"}, {"sleep 999", "reboot", "exit 255"}},
        {5000, "", {"OBX reboot in 5seconds"}, {"sleep 5000", "reboot", "exit 255"}},
        {1500,
         "Restarting due to disconnected time %s%n",
         {"Restarting due to disconnected time %s%n"},
         {"sleep 1500", "reboot", "exit 255"}},
        {0, "", {}, {"reboot", "exit 255"}},
    };
    for (const CountdownCase& c : cases) {
        SCOPED_TRACE(c.ms);
        logStart = BoardLogLines(LogDir()).size();
        system.ClearJournal();
        PravikEnv::WatchdogRunState = 1;
        EXPECT_THROW(RebootCountdown(c.ms, c.text), KModuleExit);
        Lines warnings;
        for (const KBoardLine& line : NewLines())
            if (line.level == 'W')
                warnings.push_back(line.text.substr(5));
        EXPECT_EQ(warnings, c.warnings);
        EXPECT_EQ(NewTexts().back(), "SystemResetNow");
        EXPECT_EQ(system.Journal(), c.system);
        // The pulses stop before the wait, so the hardware watchdog resets a
        // module whose reboot hangs; an immediate reset leaves them alone.
        EXPECT_EQ(PravikEnv::WatchdogRunState, c.ms ? 0 : 1);
    }
}

TEST_F(StartUpTest, RebootCountdownWithNeverRebootWaitsAndReturns) {
    HardwareInit::NeverReboot = true;
    const CountdownCase cases[] = {
        {999, "", {"OBX reboot in progress!"}, {"sleep 999"}},
        {5000, "", {"OBX reboot in 5seconds"}, {"sleep 5000"}},
        {1500, "text", {"text"}, {"sleep 1500"}},
        {0, "", {}, {}},
    };
    for (const CountdownCase& c : cases) {
        SCOPED_TRACE(c.ms);
        logStart = BoardLogLines(LogDir()).size();
        system.ClearJournal();
        RebootCountdown(c.ms, c.text);
        Lines expected = c.warnings;
        expected.push_back("OBX reboot aborted: 'NeverReboot' flag is active");
        Lines warnings;
        for (const KBoardLine& line : NewLines())
            if (line.level == 'W')
                warnings.push_back(line.text.substr(5));
        EXPECT_EQ(warnings, expected);
        EXPECT_EQ(system.Journal(), c.system);
    }
}

TEST_F(StartUpTest, AFatalErrorRebootsAfter666Ms) {
    EXPECT_THROW(RebootOnFatalError("Could not fetch %s"), KModuleExit);
    EXPECT_EQ(NewLinesAboveTrace(), (std::vector<KBoardLine>{{'E', "|D0| Could not fetch %s"},
                                                             {'W', "|D0| OBX reboot in progress!"},
                                                             {'I', "|D0| SystemResetNow"}}));
    EXPECT_EQ(system.Journal(), (Lines{"sleep 666", "reboot", "exit 255"}));
}

TEST_F(StartUpTest, AFatalErrorWithNeverRebootThrowsItsTextAfter666Ms) {
    HardwareInit::NeverReboot = true;
    const uint64_t before = TestClock().NowMs();
    try {
        RebootOnFatalError("Could not fetch %s");
        FAIL() << "no exception";
    } catch (const KTemplateException<KRivizEmbeddedError>& e) {
        EXPECT_STREQ(e.what(), "Could not fetch %s");
    }
    EXPECT_EQ(TestClock().NowMs() - before, 666u);
    EXPECT_EQ(NewLines(), (std::vector<KBoardLine>{{'E', "|D0| Could not fetch %s"}}));
    EXPECT_EQ(system.Journal(), (Lines{"sleep 666"}));
}

TEST_F(StartUpTest, OnlyTheStopSignalsReleaseTheStop) {
    for (int signalNumber : {SIGUSR1, SIGHUP, SIGCHLD})
        CatchSystemSignal(signalNumber);
    EXPECT_FALSE(HardwareInit::StopEvent.Wait(0));
    for (int signalNumber : {SIGINT, SIGQUIT, SIGTERM}) {
        CatchSystemSignal(signalNumber);
        EXPECT_TRUE(HardwareInit::StopEvent.Wait(0)) << signalNumber;
        EXPECT_FALSE(HardwareInit::StopEvent.Wait(0)) << signalNumber;
    }
    const std::string pid = std::to_string(getpid());
    Lines texts = NewTexts("");
    EXPECT_EQ(texts.front(), "PID: " + pid + " CatchSystemSignal : " + std::to_string(SIGUSR1));
    EXPECT_EQ(texts.back(), "PID: " + pid + " CatchSystemSignal : 15");
    EXPECT_EQ(texts.size(), 6u);
}

TEST_F(StartUpTest, TheDaemonStopClosesTheHostCommandsFirst) {
    StartModule();
    KRiviz::KRivizClient::CommunicationReady = true;
    components.ClearJournal();
    // A command in flight when the stop signal comes holds the stop back
    // until it has left the components.
    std::atomic<bool> commandRunning{true};
    components.hook = [&](const std::string&) { EXPECT_FALSE(commandRunning); };
    std::optional<KHostCommandGate::Pass> inFlight;
    inFlight.emplace(HardwareInit::HostCommands);
    ASSERT_TRUE(*inFlight);
    std::thread stopper([] { WaitForStop(); });
    CatchSystemSignal(SIGTERM);
    // The stop has begun: events no longer leave for the host.
    for (int i = 0; i < 5000 && KRiviz::KRivizClient::CommunicationReady; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(KRiviz::KRivizClient::CommunicationReady);
    commandRunning = false;
    inFlight.reset();
    stopper.join();
    // Commands that arrive from now on are refused.
    inFlight.emplace(HardwareInit::HostCommands);
    EXPECT_FALSE(*inFlight);
    EXPECT_EQ(components.Journal(), (Lines{"FramerTerminate", "VoicePathRelease", "ModemStop",
                                           "StopHardware", "StopInternalServices"}));
}

}  // namespace
}  // namespace board::test
