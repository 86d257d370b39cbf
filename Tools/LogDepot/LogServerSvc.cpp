#include "Tools/LogDepot/LogServerSvc.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "ROzozi/KLogManager.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/KRemoteLogSpecs.h"
#include "Tools/LogDepot/KSystem.h"

namespace logdepot {

namespace {

// Idle I/O class (3) at level 7.
constexpr int IdleIoPriority = (3 << 13) | 7;

void LowerPriorities() {
    if (setpriority(PRIO_PROCESS, 0, 19) != 0)
        perror("setpriority(2) failed");
#ifdef SYS_ioprio_set
    if (syscall(SYS_ioprio_set, 1 /* IOPRIO_WHO_PROCESS */, getpid(), IdleIoPriority) != 0)
        perror("syscall[SYS_ioprio_set] failed");
#endif
}

void Pause100ms() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// The server's greeting: the filter it sends once it has checked who is at
// the other end of the reload link.
std::mutex greetingMutex;
std::condition_variable greetingCame;
bool greeted = false;
constexpr auto kGreetingWait = std::chrono::seconds(5);

void Greeted(bool remote) {
    if (!remote)
        return;
    std::lock_guard<std::mutex> hold(greetingMutex);
    greeted = true;
    greetingCame.notify_all();
}

}  // namespace

LogServerSvc::LogServerSvc() : KServiceBase("logdepot", "Pelmo Log Server") {}

bool LogServerSvc::OnStart(const std::vector<rozozi::kstring>&) {
    printf("Starting Pelmo Log Server... ");
    fflush(stdout);
    try {
        rozozi::Initialize();
        KSystem::Start();
        printf("OK\n");
        fflush(stdout);
        return true;
    } catch (const std::exception& e) {
        printf("FAIL\nERROR: %s\n", e.what());
        fflush(stdout);
        errorText = e.what();
        return false;
    }
}

void LogServerSvc::OnStop() {
    printf("Stopping Pelmo Log Server... ");
    fflush(stdout);
    try {
        KSystem::Stop();
        rozozi::Finalize();
        printf("OK\n");
    } catch (const std::exception& e) {
        printf("FAIL\nERROR: %s\n", e.what());
        errorText = e.what();
    }
    fflush(stdout);
}

// The server checks the peer when its session starts: a request sent and
// closed before that check would come from a socket that no process holds
// any more, whose owner is unknown, and be refused. The request goes once
// the server has greeted.
int RequestReload() {
    KLogger::SetFilterConfigCallback(&Greeted);
    rozozi::Initialize();
    {
        std::unique_lock<std::mutex> hold(greetingMutex);
        greetingCame.wait_for(hold, kGreetingWait, [] { return greeted; });
    }
    const bool sent = KLogger::ReloadConfig();
    Pause100ms();
    rozozi::Finalize();
    if (!sent)
        fprintf(stderr, "No log server took the reload request\n");
    return sent ? 0 : 1;
}

int LogDepotMain(int argc, char** argv) {
    try {
        // The server logs locally, whatever klog.cfg names as remote host:
        // it would otherwise forward the records it receives. So does the
        // reload command, whose request goes over the local reload link,
        // which a remotely logging process does not have.
        rozozi::KRemoteLogSpecs::Instance().LoadForLocalLogging();
        if (argc > 1 && strcmp(argv[1], "reload") == 0)
            return RequestReload();
        LowerPriorities();
        LogServerSvc service;
        return service.Main(argc, argv);
    } catch (...) {
        fputs("\nSomething wrong happened!\n", stderr);
        return -1;
    }
}

}  // namespace logdepot
