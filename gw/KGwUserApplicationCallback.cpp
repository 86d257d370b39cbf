#include "gw/KGwUserApplicationCallback.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "ROzozi/KContextMutex.h"
#include "ROzozi/KRunningLog.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipMessage.h"

void KGwUserApplicationInit() {}

int KGwUserApplicationCallback(message* msg) {
    voip::KGwManager& manager = *voip::KGwManager::Instance();
    rozozi::KContextMutex hold(manager.ManagerLock);
    bool kept = false;
    switch (msg->from) {
    case sipkit::kEntitySm:
        kept = manager.ReceiveFromSM(*msg);
        break;
    case sipkit::kEntitySsc:
        manager.ReceiveFromSSC(*msg);
        break;
    default:
        voip::GwLog().Notice("Invalid received message (from=%d, code=%d)", msg->from, msg->code);
    }
    if (!kept && msg->to_free == 1)
        free_msg(msg);
    return 2;
}

namespace {

// Lines of different threads never mix: the buffer is shared under a lock.
std::mutex traceLock;
std::string traceText;

void AppendTrace(const char* text) {
    std::lock_guard<std::mutex> hold(traceLock);
    traceText += text;
    for (size_t end; (end = traceText.find('\n')) != std::string::npos;) {
        if (end > 0)
            voip::GwLogInternal().Trace("*%s", traceText.substr(0, end).c_str());
        traceText.erase(0, end + 1);
    }
}

}  // namespace

void KGwUserApplicationLogTrace(const char* format, ...) {
    if (!format)
        return;
    va_list arguments;
    va_start(arguments, format);
    char* text = nullptr;
    const int length = vasprintf(&text, format, arguments);
    va_end(arguments);
    if (length < 0)
        return;
    AppendTrace(text);
    free(text);
}

int KGwUserApplicationLog(int level, const char* format, ...) {
    if (!format)
        return 0;
    va_list arguments;
    va_start(arguments, format);
    voip::GwLogInternal().vLog(static_cast<KLogLevel>(level), format, arguments);
    va_end(arguments);
    return 1;
}

void KGwNotifyThreadInit() {
    _NotifyThreadInit("gw/KGwUserApplicationCallback", __func__, __LINE__);
}

void process_trap_event(uint16_t code, const char* diagnostic) {
    printf("\n**\n**\n** %s, code: %d (0x%X), diagnostic: \"%.64s\". **\n**\n", "NetBricks Trap",
           code, code, diagnostic ? diagnostic : "<P_NIL>");
    fflush(stdout);
    abort();
}
