#include "board/Core/HardwareInit.h"

#include <signal.h>
#include <strings.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "ROzozi/KCommClient.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KLogBuilder.h"
#include "ROzozi/KLogManager.h"
#include "ROzozi/KThread.h"
#include "ROzozi/TimerManager.h"
#include "board/Common/ModuleSystem/KModuleSystem.h"
#include "board/Core/KBoardComponents.h"
#include "board/Core/KRivizClient.h"
#include "board/Core/KSignalRelay.h"
#include "board/Core/Peripherals.h"
#include "board/Core/PravikEnv.h"

namespace HardwareInit {

uint8_t InitSteps[4] = {0, 0, 0, 0};
rozozi::KSemaphore StopEvent(1048576);
rozozi::KSemaphore MonitorStarted(1);
bool WatchdogRequired = true;
bool AudiodRequired = true;
bool RebootServer = true;
bool NeverReboot = false;
bool ConsoleCommandsAllowed = false;
KHostCommandGate HostCommands;

const KLogChannel error{&Monitor::MonitorLogger, klError};
const KLogChannel warn{&Monitor::MonitorLogger, klWarning};
const KLogChannel info{&Monitor::MonitorLogger, klInfo};
const KLogChannel note{&Monitor::MonitorLogger, klNotice};
const KLogChannel trace{&Monitor::MonitorLogger, klTrace};

}  // namespace HardwareInit

namespace {

constexpr int kVersionMajor = 3;
constexpr int kVersionMinor = 4;
constexpr int kVersionBuild = 30680;
constexpr unsigned int kWaitingCommunicationMs = 1000;
constexpr uint32_t kFatalErrorDelayMs = 666;
constexpr uint32_t kMarkPeriodMs = 300000;
constexpr size_t kStepNameWidth = 13;

enum Step { kInternalServices = 0, kHardwareComponents = 1, kPeripherals = 2, kCommunication = 3 };

void LeaveLogging() {
    if (KLogManager* manager = KLogManager::Instance())
        manager->LeaveReloadThread();
    comm::KCommClient::NotifyAppTermination();
}

void RaiseCoreLimit() {
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    if (setrlimit(RLIMIT_CORE, &unlimited) != 0) {
        KLogBuilder line(*Monitor::Note.logger, Monitor::Note.level);
        line.Log("unable to enable core generation: %s", strerror(errno));
    }
}

void SetDisposition(int signalNumber, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
}

void InstallDaemonSignals() {
    SetDisposition(SIGUSR1, SIG_IGN);
    KSignalRelay::Route({SIGTERM, SIGQUIT, SIGINT}, &CatchSystemSignal);
    SetDisposition(SIGCHLD, SIG_DFL);
    for (int ignored : {SIGTSTP, SIGTTOU, SIGTTIN, SIGHUP, SIGPIPE})
        SetDisposition(ignored, SIG_IGN);
}

}  // namespace

bool ReadOptions(int argc, char** argv, bool& consoleMode, std::ostream& out) {
    using namespace HardwareInit;
    const char* program = argc > 0 && argv[0] ? argv[0] : "boardapp";
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (strcasecmp(word, "cli") == 0) {
            consoleMode = true;
            ConsoleCommandsAllowed = true;
        } else if (strcasecmp(word, "nowdt") == 0 || strcasecmp(word, "no_watchdog") == 0) {
            WatchdogRequired = false;
        } else if (strcasecmp(word, "no_audiod") == 0) {
            AudiodRequired = false;
        } else if (strcasecmp(word, "no_reboot") == 0) {
            NeverReboot = true;
        } else if (strcasecmp(word, "debug") == 0) {
            consoleMode = true;
            ConsoleCommandsAllowed = true;
            AudiodRequired = false;
            NeverReboot = true;
        } else {
            out << program << ": invalid option -- '" << word << "'\n"
                << "Usage: " << program << " [[cli][no_audiod][no_reboot][nowdt][debug]]\n";
            out.flush();
            return false;
        }
    }
    return true;
}

int BoardApplicationMain(int argc, char** argv) {
    if (KLogManager* manager = KLogManager::GetMe())
        manager->StartReloadConfigThread();
    LogThreadStart("main");
    bool consoleMode = false;
    if (!ReadOptions(argc, argv, consoleMode, std::cout)) {
        LeaveLogging();
        return -1;
    }
    RaiseCoreLimit();
    const int result = RunBoardApplication(consoleMode);
    if (result == 0)
        std::cout << "clean exit()" << std::endl;
    LeaveLogging();
    return result;
}

int RunBoardApplication(bool consoleMode) {
    try {
        StartModule();
    } catch (const KTemplateException<KRivizEmbeddedError>&) {
        // Only while rebooting is disabled: the error line is written; the
        // steps that completed are taken down again so that their threads
        // end before the process does.
        StopComponents();
        return 1;
    }
    if (consoleMode) {
        KBoardComponents& components = KBoardComponents::Current();
        components.StartMonitorThread();
        components.RunConsole();
        StopModule();
    } else {
        InstallDaemonSignals();
        WaitForStop();
    }
    return 0;
}

void StartModule() {
    StartUp();
    StartCommunication();
    DeviceLog(HardwareInit::info, "OBX module ready");
}

void StartUp() {
    using HardwareInit::InitSteps;
    KBoardComponents& components = KBoardComponents::Current();
    DeviceLogFormat(HardwareInit::info, "OBX module starting up (%d.%d.%d)", kVersionMajor,
                    kVersionMinor, kVersionBuild);
    LogStartStep("Checking for maintenance replacement");
    components.ApplyReplacements();
    LogStartStep("Starting internal services");
    components.StartInternalServices();
    InitSteps[kInternalServices] = 1;
    LogStartStep("Starting hardware components");
    components.StartHardware();
    InitSteps[kHardwareComponents] = 1;
    LogStartStep("Starting peripherals");
    StartPeripherals();
    InitSteps[kPeripherals] = 1;
}

void StartCommunication() {
    TimerManager* timers = TimerManager::instance();
    const unsigned int waiting =
        timers->startTimer(kWaitingCommunicationMs, nullptr, &WaitingCommunication);
    LogStartStep("Starting communication");
    KBoardComponents::Current().ConnectClient();
    ResumePeripherals();
    HardwareInit::InitSteps[kCommunication] = 1;
    timers->stopTimer(waiting);
}

void WaitingCommunication(void*) {
    DeviceLog(HardwareInit::info, "OBX module waiting for control server");
}

void StopModule() {
    LogStartStep("Stopping communication");
    if (HardwareInit::InitSteps[kCommunication])
        KBoardComponents::Current().DisconnectClient();
    StopComponents();
    DeviceLog(HardwareInit::info, "OBX module stopped");
}

void StopComponents() {
    using HardwareInit::InitSteps;
    KBoardComponents& components = KBoardComponents::Current();
    LogStartStep("Stopping peripherals");
    if (InitSteps[kPeripherals])
        StopPeripherals();
    LogStartStep("Stopping hardware components");
    if (InitSteps[kHardwareComponents])
        components.StopHardware();
    LogStartStep("Stopping internal services");
    if (InitSteps[kInternalServices])
        components.StopInternalServices();
}

void WaitForStop() {
    HardwareInit::StopEvent.Wait(4294967295u);
    // The client stays connected while the components stop: from here on no
    // host command reaches them, and no event leaves for the host.
    KRiviz::KRivizClient::CommunicationReady = false;
    HardwareInit::HostCommands.Close();
    StopComponents();
}

void CatchSystemSignal(int signalNumber) {
    {
        KLogBuilder line(*Monitor::Note.logger, Monitor::Note.level);
        line.Log("PID: %d CatchSystemSignal : %d", KHostSystem::GetCurrentProcId(), signalNumber);
    }
    if (signalNumber == SIGINT || signalNumber == SIGQUIT || signalNumber == SIGTERM)
        HardwareInit::StopEvent.Release();
}

void* MonitorThread(void*) {
    LogThreadStart("MonitorThread");
    HardwareInit::MonitorStarted.Release();
    board::KModuleSystem& system = board::KModuleSystem::Current();
    unsigned int deadline = KHostSystem::GetTick() + kMarkPeriodMs;
    for (;;) {
        system.Sleep(1000);
        // Reached when the tick has passed the deadline, across its wrap.
        if (static_cast<int32_t>(KHostSystem::GetTick() - deadline) < 0)
            continue;
        std::cout << "  -- MARK --" << std::endl;
        system.Run({"date"}, false);
        deadline += kMarkPeriodMs;
    }
    return nullptr;
}

void LogStartStep(const rozozi::kstring& text) {
    DeviceLog(HardwareInit::note, "* " + text + "...");
}

void ReportInitStep(const rozozi::kstring& name, bool success) {
    rozozi::kstring line = "* " + name;
    if (name.size() < kStepNameWidth)
        line.append(kStepNameWidth - name.size(), '.');
    line += success ? "[ ok ]" : "[fail]";
    DeviceLog(success ? HardwareInit::note : HardwareInit::warn, line);
}

void RebootCountdown(uint32_t ms, const rozozi::kstring& text) {
    board::KModuleSystem& system = board::KModuleSystem::Current();
    if (ms != 0) {
        if (!text.empty())
            DeviceLog(HardwareInit::warn, text);
        else if (ms < 1000)
            DeviceLog(HardwareInit::warn, "OBX reboot in progress!");
        else
            DeviceLogFormat(HardwareInit::warn, "OBX reboot in %useconds", ms / 1000);
        PravikEnv::StopWatchdogPulses();
        system.Sleep(ms);
    }
    if (HardwareInit::NeverReboot) {
        DeviceLog(HardwareInit::warn, "OBX reboot aborted: 'NeverReboot' flag is active");
        return;
    }
    PravikEnv::SystemResetNow();
}

void RebootOnFatalError(const rozozi::kstring& text) {
    DeviceLog(HardwareInit::error, text);
    if (HardwareInit::NeverReboot) {
        board::KModuleSystem::Current().Sleep(kFatalErrorDelayMs);
        throw KTemplateException<KRivizEmbeddedError>("%s", text.c_str());
    }
    RebootCountdown(kFatalErrorDelayMs, "");
}
