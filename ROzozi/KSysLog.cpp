/*
 * Gives a report to the first receiver present: the installed hook, the file that stands in for
 * the system log, or syslog. The file is opened for one line and closed again. Hook changes are
 * atomic, so they may happen while other threads report.
 */
#include "ROzozi/KSysLog.h"

#include <fcntl.h>
#include <sys/stat.h>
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
    // Loaded once, so the pointer tested is the pointer called even if the hook is replaced
    // meanwhile.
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
        // snprintf returns the length the whole line needs, not what it stored: for 3000 bytes,
        // 2299 are written.
        if (length > 0)
            rozozi::AppendSysLogFile(file, line, std::min(size_t(length), sizeof line - 1), 0666);
        return;
    }
    syslog(priority, "%s", text ? text : "");
}

namespace rozozi {
KSysLogHook SetSysLogHook(KSysLogHook h) { return hook.exchange(h); }

int OpenSysLogFile(const char* file, mode_t mode) {
    // Non-blocking: a FIFO planted there must not hold the writer.
    const int fd =
        open(file, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    const int error = errno;
    struct stat about {};
    const char* refusal = nullptr;
    // O_NOFOLLOW turns a link into ELOOP, and a FIFO without a reader gives ENXIO. Other open
    // failures leave refusal null and return -1 without a report.
    if (fd < 0)
        refusal = error == ELOOP ? "a link" : error == ENXIO ? "not a regular file" : nullptr;
    else if (fstat(fd, &about) != 0 || !S_ISREG(about.st_mode))
        refusal = "not a regular file";
    if (refusal) {
        char text[512];
        snprintf(text, sizeof text, "System log file %s refused: %s", file, refusal);
        // Reported directly, because SysLog would come back to this same file and recurse.
        if (auto h = hook.load())
            h(LOG_WARNING, text);
        else
            syslog(LOG_WARNING, "%s", text);
        if (fd >= 0)
            close(fd);
        return -1;
    }
    // Non-blocking mode served the open and is cleared for the writes.
    if (fd >= 0)
        (void)fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
    return fd;
}

bool AppendSysLogFile(const char* file, const char* line, size_t length, mode_t mode) {
    const int fd = OpenSysLogFile(file, mode);
    if (fd < 0)
        return false;
    (void)!write(fd, line, length);
    close(fd);
    return true;
}
}  // namespace rozozi
