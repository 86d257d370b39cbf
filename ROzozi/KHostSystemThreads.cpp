// Threads of the operating-system layer: creation, identity, priority and
// cancellation.
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "ROzozi/KHostSystem.h"
#include "ROzozi/KRunningLogSink.h"
#include "ROzozi/KThreadScheduling.h"

namespace {

// Threads started here ask for real-time scheduling at the lowest priority.
constexpr int kThreadPolicy = SCHED_FIFO;
constexpr int kThreadPriority = 1;

void* ToHandle(pthread_t thread) {
    return reinterpret_cast<void*>(thread);
}
pthread_t FromHandle(void* handle) {
    return reinterpret_cast<pthread_t>(handle);
}

void WarnOnceRealTimeRefused(int error) {
    static std::atomic<bool> warned{false};
    if (warned.exchange(true))
        return;
    KRunningLogLine(klWarning,
                    "Real-time scheduling refused (%d) %s, starting threads with default scheduler",
                    error, strerror(error));
}

std::atomic<bool> priorityRefused{false};

}  // namespace

void* KHostSystem::StartThread(void* function, void* argument, int) {
    auto entry = reinterpret_cast<rozozi::scheduling::KThreadEntry>(function);
    auto result =
        rozozi::scheduling::StartDetached(entry, argument, kThreadPolicy, kThreadPriority);
    if (result.policyRefused)
        WarnOnceRealTimeRefused(result.error);
    return result.started ? ToHandle(result.thread) : nullptr;
}

void* KHostSystem::ThreadId() {
    return ToHandle(pthread_self());
}

void* KHostSystem::ThreadSelf() {
    thread_local pthread_t self = pthread_self();
    return &self;
}

void KHostSystem::ThreadSetPriority(void* thread, int priorityClass, int) {
    pthread_t id = *static_cast<pthread_t*>(thread);
    auto [policy, previous, max] = rozozi::scheduling::ReadPriority(id);
    int wanted = rozozi::scheduling::PriorityOfClass(priorityClass, max, previous);
    sched_param param{};
    param.sched_priority = wanted;
    int rc = pthread_setschedparam(id, policy, &param);
    if (rc == 0) {
        KRunningLogLine(klNotice, "Thread %10u priority changed %d -> %d", unsigned(id), previous,
                        priorityClass);
    } else if (rc != EPERM || !priorityRefused.exchange(true)) {
        // A process that may not change scheduling says so once, not for
        // every thread that asks.
        KRunningLogLine(klWarning,
                        "Unable to set priority [%d -> %d], policy [%d] to thread [%10u]. Error: "
                        "(%d) %s",
                        priorityClass, wanted, policy, unsigned(id), rc, strerror(rc));
    }
}

void KHostSystem::ThreadSetPriority(int priorityClass) {
    ThreadSetPriority(ThreadSelf(), priorityClass, 0);
}

int KHostSystem::ThreadGetPriority(void* thread) {
    auto [policy, p, max] = rozozi::scheduling::ReadPriority(*static_cast<pthread_t*>(thread));
    return rozozi::scheduling::ClassOfPriority(p, max, 3, 1);
}

int KHostSystem::ThreadGetPriority() {
    return ThreadGetPriority(ThreadSelf());
}

bool KHostSystem::TerminateThread(void* thread) {
    int rc = pthread_cancel(FromHandle(thread));
    return rc == 0 || rc == ESRCH;
}

void KHostSystem::TerminateThreadAsync(bool async) {
    int old = 0;
    pthread_setcanceltype(async ? PTHREAD_CANCEL_ASYNCHRONOUS : PTHREAD_CANCEL_DEFERRED, &old);
}

void KHostSystem::TerminateThreadEnable(bool enable) {
    int old = 0;
    pthread_setcancelstate(enable ? PTHREAD_CANCEL_ENABLE : PTHREAD_CANCEL_DISABLE, &old);
}
