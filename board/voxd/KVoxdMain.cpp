#include "board/voxd/KVoxdMain.h"

#include <sched.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include "ROzozi/KHostSystem.h"
#include "ROzozi/KLogger.h"
#include "board/Common/ModuleSystem/KModuleSystem.h"
#include "board/voxd/KACtrl.h"
#include "board/voxd/KAudioGeometry.h"

namespace voxd {

namespace {

constexpr uint32_t kRebootDelayMs = 10000;
constexpr char kQuit = 0;

// The signal handler writes the signal's number here; the stop thread
// reads it and stops the controller outside the signal context.
int stopPipe[2] = {-1, -1};
// Between the stop thread and the end of the run, which deletes the
// controller.
std::mutex instanceLock;

KLogger& MainLogger() {
    static KLogger logger(klsMedia, 2, "VOXD-MAIN", "fw_voxd");
    return logger;
}

// A decimal number at the start of the text; 0 when it starts otherwise.
unsigned long Leading(const char* text) {
    return isdigit(static_cast<unsigned char>(*text)) ? strtoul(text, nullptr, 10) : 0;
}

void StopThread() {
    for (;;) {
        char signal = kQuit;
        const ssize_t got = read(stopPipe[0], &signal, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != 1 || signal == kQuit)
            return;
        std::lock_guard<std::mutex> hold(instanceLock);
        if (KACtrl::_Instance)
            KACtrl::_Instance->Stop();
        KHostSystem::PulseSystemEvent(VOXD_FinishEvent);
    }
}

}  // namespace

int ParseArguments(int argc, const char* const* argv, KVoxdArguments& arguments) {
    if (argc != 3 && argc != 4)
        return -1;
    arguments.serial = uint32_t(Leading(argv[1]));
    if (arguments.serial == 0) {
        printf("Error, invalid SERIAL NUMBER parameter\n");
        return -1;
    }
    const unsigned long channels = Leading(argv[2]);
    if (channels < 1 || channels > unsigned(KAudioGeometry::MaxChannels)) {
        printf("Error, invalid CHANNEL COUNT parameter\n");
        return -1;
    }
    arguments.channels = int(channels);
    arguments.bigPackets = argc == 4 && strcasecmp(argv[3], "bigpackets") == 0;
    return 0;
}

void SetFifoScheduling(uint32_t serial) {
    sched_param param{};
    if (sched_getparam(0, &param) != 0) {
        MainLogger().Warning("Warning, OBX-%d running without fifo scheduling", int(serial));
        return;
    }
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    // Refused without the privilege: the daemon runs on as it is.
    (void)sched_setscheduler(0, SCHED_FIFO, &param);
}

void OnSignal(int signal) {
    if (!VOXD_FinishEvent)
        _exit(-1);
    if (signal == SIGTERM || signal == SIGQUIT || signal == SIGINT) {
        const char number = char(signal);
        const int saved = errno;
        (void)!write(stopPipe[1], &number, 1);
        errno = saved;
    }
}

void InstallSignals() {
    struct sigaction stop {};
    stop.sa_handler = OnSignal;
    sigemptyset(&stop.sa_mask);
    for (int signal : {SIGTERM, SIGQUIT, SIGINT})
        sigaction(signal, &stop, nullptr);
    ::signal(SIGCHLD, SIG_DFL);
    for (int signal : {SIGUSR1, SIGTSTP, SIGTTIN, SIGTTOU, SIGHUP, SIGPIPE})
        ::signal(signal, SIG_IGN);
}

int RunDaemon(const KVoxdArguments& arguments) {
    int result = -1;
    if (pipe(stopPipe) != 0) {
        MainLogger().Error("OBX-%d rebooting with exception [%s]", int(arguments.serial),
                           "Error creating stop pipe");
        return result;
    }
    std::thread stopper(StopThread);
    try {
        VOXD_FinishEvent = KHostSystem::CreateSystemEvent(nullptr);
        if (!VOXD_FinishEvent)
            throw rozozi::KException("Error creating finish event");
        auto* controller = new KACtrl(arguments.serial, arguments.channels, arguments.bigPackets);
        {
            std::lock_guard<std::mutex> hold(instanceLock);
            KACtrl::_Instance = controller;
        }
        controller->Start();
        KHostSystem::WaitEvent(VOXD_FinishEvent, 0xFFFFFFFF);
        result = controller->FatalError() ? -2 : 0;
    } catch (const std::exception& e) {
        MainLogger().Error("OBX-%d rebooting with exception [%s]", int(arguments.serial), e.what());
        board::KModuleSystem::Current().Sleep(kRebootDelayMs);
        board::KModuleSystem::Current().Reboot();
        result = -1;
    } catch (...) {
        MainLogger().Error("OBX-%d rebooting with unknown exception!!!", int(arguments.serial));
        board::KModuleSystem::Current().Sleep(kRebootDelayMs);
        board::KModuleSystem::Current().Reboot();
        result = -1;
    }
    // The stop thread ends before the controller goes, so that a late stop
    // request never meets a deleted controller.
    (void)!write(stopPipe[1], &kQuit, 1);
    stopper.join();
    KACtrl* controller = nullptr;
    {
        std::lock_guard<std::mutex> hold(instanceLock);
        controller = KACtrl::_Instance;
        KACtrl::_Instance = nullptr;
    }
    delete controller;
    if (VOXD_FinishEvent)
        KHostSystem::CloseSystemEvent(VOXD_FinishEvent);
    VOXD_FinishEvent = nullptr;
    close(stopPipe[0]);
    close(stopPipe[1]);
    stopPipe[0] = stopPipe[1] = -1;
    return result;
}

}  // namespace voxd
