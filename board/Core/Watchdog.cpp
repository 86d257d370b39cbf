#include "board/Core/Watchdog.h"

#include <fcntl.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "ROzozi/KHostSystem.h"
#include "ROzozi/KSemaphore.h"
#include "ROzozi/TimerManager.h"
#include "board/Arch/DaVinci/KDeviceNode.h"
#include "board/Core/HardwareInit.h"
#include "board/Core/KPacedLoop.h"
#include "board/Core/Peripherals.h"
#include "board/Core/PravikEnv.h"

namespace {

constexpr unsigned kSemaphoreMaximum = 1048576;
constexpr const char* kWatchdogNode = "/dev/watchdog";

// The device record; the supervisor and a stop on the start-up thread may
// both close it.
std::mutex recordLock;
int descriptor = -1;
bool opened = false;

// Released by the supervisor when it leaves its loop.
rozozi::KSemaphore supervisorFinished(kSemaphoreMaximum);
// Set by the start, taken by the first stop after it: a stop without a
// start before it does not wait. A supervisor that ended by itself has
// released its semaphore, so the stop after it does not wait either.
std::atomic<bool> supervisorStarted{false};

void Drain(rozozi::KSemaphore& semaphore) {
    while (semaphore.Wait(0)) {
    }
}

// The supervisor stops the watchdog without waiting for its own end: no
// more pings, the device closed, the hardware resets the module after its
// time-out.
void StopFromSupervisor() {
    PravikEnv::StopWatchdogPulses();
    Watchdog::Close();
}

// The state letter of /proc/<pid>/stat: the field after the command name,
// which is in parentheses and may itself hold any character. 0 when the
// text has no such field.
char ProcessState(const char* stat) {
    const char* close = strrchr(stat, ')');
    if (!close || close[1] != ' ' || close[2] == '\0')
        return 0;
    return close[2];
}

}  // namespace

KPacedLoop& WatchdogSupervisorPace() {
    static KPacedLoop pace(kWatchdogPeriodMs);
    return pace;
}

bool Watchdog::Open() {
    std::lock_guard<std::mutex> hold(recordLock);
    if (opened)
        return true;
    const int result = board::KDeviceNode::Current().Open(kWatchdogNode, O_WRONLY);
    if (result < 0)
        return false;
    descriptor = result;
    opened = true;
    return true;
}

bool Watchdog::Ping() {
    std::lock_guard<std::mutex> hold(recordLock);
    if (!opened)
        return false;
    const unsigned char zero = 0;
    return board::KDeviceNode::Current().Write(descriptor, &zero, 1) == 1;
}

void Watchdog::Close() {
    std::lock_guard<std::mutex> hold(recordLock);
    if (!opened)
        return;
    board::KDeviceNode::Current().Close(descriptor);
    descriptor = -1;
    opened = false;
}

bool Watchdog::IsOpen() {
    std::lock_guard<std::mutex> hold(recordLock);
    return opened;
}

void StartWatchdogSupervisor() {
    Drain(supervisorFinished);
    WatchdogSupervisorPace().Arm();
    PravikEnv::WatchdogRunState = 1;
    supervisorStarted = true;
    KHostSystem::StartThread(reinterpret_cast<void*>(&PravikEnv::WatchdogSupervisor), nullptr);
}

void StopWatchdog() {
    PravikEnv::StopWatchdogPulses();
    // A supervisor that does not end in time is left behind; the stop goes on.
    if (supervisorStarted.exchange(false))
        supervisorFinished.Wait(kWatchdogStopWaitMs);
    Watchdog::Close();
}

void WakeWatchdogSupervisor() {
    WatchdogSupervisorPace().Wake();
}

void* PravikEnv::WatchdogSupervisor(void*) {
    LogThreadStart("WatchdogSupervisor");
    if (!Watchdog::Open()) {
        DeviceLog(HardwareInit::error, "error starting watchdog.");
    } else {
        while (WatchdogRunState != 0) {
            if (!Watchdog::Ping()) {
                DeviceLog(HardwareInit::error, "watchdog ping error!");
                StopFromSupervisor();
            }
            CheckAudioDaemon(AudiodPid);
            if (WatchdogRunState == 0)
                break;
            WatchdogSupervisorPace().Pause();
        }
    }
    // Also without a device: a stop then need not wait its 10000 ms.
    WatchdogRunState = -1;
    supervisorFinished.Release();
    return nullptr;
}

void CheckAudioDaemon(int32_t pid) {
    if (pid == 0)
        return;
    // The daemon is a process of this system: its /proc, not a file of the
    // module root.
    char path[32];
    snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE* stat = pid > 0 ? fopen(path, "re") : nullptr;
    if (!stat) {
        DeviceLogFormat(HardwareInit::error, "error loading pidfile: %d", int(pid));
        return;
    }
    char text[1024] = {};
    const size_t got = fread(text, 1, sizeof text - 1, stat);
    text[got] = '\0';
    fclose(stat);
    if (ProcessState(text) == 'Z') {
        DeviceLogFormat(HardwareInit::error, "This pid becomes a zombie process: %d", int(pid));
        StopFromSupervisor();
    }
    if (kill(pid, 0) != 0) {
        DeviceLogFormat(HardwareInit::error, "this pid is no longer running: %d", int(pid));
        StopFromSupervisor();
    }
}

void PravikEnv::GenericRebootTimerCallback(void*) {
    // The reset never returns on a module; a test's module system ends it
    // with an exception, which must not end the timer thread.
    try {
        SystemResetNow();
    } catch (...) {
    }
}

void PravikEnv::RebootCommand(unsigned) {
    DeviceLog(HardwareInit::warn, "System reboot requested by remote administration");
    StopWatchdogPulses();
    TimerManager::instance()->startTimer(RemoteRebootDelayMs, nullptr, &GenericRebootTimerCallback);
    ShutdownPeripherals();
}
