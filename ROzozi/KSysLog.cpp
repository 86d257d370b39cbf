#include "ROzozi/KSysLog.h"

#include <syslog.h>

#include <atomic>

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
    syslog(priority, "%s", text ? text : "");
}

namespace rozozi {
KSysLogHook SetSysLogHook(KSysLogHook h) { return hook.exchange(h); }
}  // namespace rozozi
