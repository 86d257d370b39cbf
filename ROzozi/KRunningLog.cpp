#include "ROzozi/KRunningLog.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KLogBuilder.h"

namespace {
KLogger& RunningLogger() {
    // Created once, also when several threads log for the first time at once,
    // and never destroyed: detached threads report to it while the process exits.
    static KLogger* logger = new KLogger(klsSystem, -1, "SWALKER", "running", 17);
    return *logger;
}
}  // namespace

void KRunningLog::Log(KLogLevel level, const char* fmt, ...) {
    KLogger& logger = RunningLogger();
    if (!logger.IsActive(level)) return;
    KLogBuilder entry(logger, level);
    entry.Log("|PID=%05d LWP=%05d TRD=%10u| ", KHostSystem::GetCurrentProcId(),
              static_cast<int>(syscall(SYS_gettid)),
              static_cast<unsigned int>(pthread_self()));
    va_list args;
    va_start(args, fmt);
    try {
        entry.vLog(fmt, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}

void _NotifyThreadInit(const char* file, const char* function, int line) {
    KRunningLog::Log(klNotice, "Thread started at file %s function %s line %d", rozozi::RepositoryPath(file),
                    function, line);
}
