#include "ROzozi/KSysLog.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>

#include "ROzozi/KHostSystem.h"

namespace {
std::atomic<rozozi::KSysLogHook> hook{nullptr};

int PriorityOf(KLogLevel level) {
    switch (level) {
        case klError:
            return LOG_ERR;
        case klWarning:
            return LOG_WARNING;
        default:
            return LOG_NOTICE;
    }
}
}  // namespace

void SysLog(KLogLevel level, const char* text) {
    const int priority = PriorityOf(level);
    if (auto h = hook.load()) {
        h(priority, text ? text : "");
        return;
    }
    // Where the process's system-log lines are redirected to a file, these
    // go there too, in the same form as the services' own.
    const char* file = KHostSystem::GetSysLogFile();
    if (file && *file) {
        const char* level = priority == LOG_ERR       ? "error"
                            : priority == LOG_WARNING ? "warning"
                                                      : "notice";
        char line[2300];
        const int length = snprintf(line, sizeof line, "%s[%d]: %s: %s\n",
                                    program_invocation_short_name, int(getpid()), level,
                                    text ? text : "");
        const int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            return;
        if (length > 0)
            (void)!write(fd, line, std::min(size_t(length), sizeof line - 1));
        close(fd);
        return;
    }
    syslog(priority, "%s", text ? text : "");
}

namespace rozozi {
KSysLogHook SetSysLogHook(KSysLogHook h) { return hook.exchange(h); }
}  // namespace rozozi
