#include "ROzozi/KThread.h"

#include <cxxabi.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <typeinfo>

#include "ROzozi/KHostSystem.h"
#include "ROzozi/KRunningLogSink.h"
#include "ROzozi/KThreadScheduling.h"
#include "ROzozi/KTypeName.h"

namespace rozozi {

namespace {

constexpr unsigned int kInfinite = 4294967295u;
constexpr unsigned int kJoinPollMs = 100;
constexpr unsigned int kMaxScheduler = 4;

// Real-time policies run at their lowest priority; the others have only 0.
int PriorityOf(unsigned int policy) {
    return policy == SCHED_FIFO || policy == SCHED_RR ? 1 : 0;
}

void WarnNotRoot(unsigned int scheduler) {
    KRunningLogLine(klWarning,
                    "Unable to start thread using scheduler %d -- need to be running as root to "
                    "change scheduler, creating with default scheduler",
                    int(scheduler));
}

void WarnInvalid(unsigned int scheduler) {
    KRunningLogLine(klWarning,
                    "Invalid thread scheduler %d, refusing to set thread scheduler and creating "
                    "with default scheduler",
                    int(scheduler));
}

// The policy that will be asked for; 0 (with the warning) when not allowed.
int AllowedPolicy(unsigned int scheduler) {
    if (scheduler == 0)
        return 0;
    if (geteuid() != 0) {
        WarnNotRoot(scheduler);
        return 0;
    }
    if (scheduler > kMaxScheduler) {
        WarnInvalid(scheduler);
        return 0;
    }
    return int(scheduler);
}

std::string TypeName(const KThread& thread) { return rozozi::TypeName(typeid(thread)); }

}  // namespace

KThread::~KThread() {
    CloseThreadHandle(handle);
}

void* KThread::StartThread(void* function, void* argument, int, bool, bool freeHandle,
                           unsigned int scheduler) {
    int policy = AllowedPolicy(scheduler);
    auto entry = reinterpret_cast<scheduling::KThreadEntry>(function);
    auto result = scheduling::StartDetached(entry, argument, policy, PriorityOf(policy));
    if (result.policyRefused)
        (result.error == EPERM ? WarnNotRoot : WarnInvalid)(scheduler);
    if (!result.started || freeHandle)
        return nullptr;
    return new (std::nothrow) pthread_t(result.thread);
}

void KThread::Start() {
    starting = true;
    handle = StartThread(reinterpret_cast<void*>(&Starter), this, 0, false, false, scheduler);
    // A thread that never came to be is not starting any more.
    if (!handle)
        starting = false;
}

// The unwinding of Exit() or of a cancellation carries no object, so the
// reference of its handler is bound to null: the check is off here alone.
__attribute__((no_sanitize("null"))) void KThread::Run() {
    const std::string name = TypeName(*this);
    KRunningLogLine(klNotice, "Thread started: %s", name.c_str());
    running = true;
    starting = false;
    try {
        Execute();
        stopped = true;
        terminated = true;
        KRunningLogLine(klNotice, "Thread stopped: %s", name.c_str());
    } catch (abi::__forced_unwind&) {
        // The thread ends without its body returning; the unwinding goes on.
        gone = true;
        throw;
    } catch (const std::exception& e) {
        KRunningLogLine(klError, "Thread %s stopped due to unhandled exception %s", name.c_str(),
                        e.what());
        stopped = true;
        terminated = true;
    } catch (...) {
        KRunningLogLine(klError, "Thread %s stopped due to unknown unhandled exception",
                        name.c_str());
        stopped = true;
        terminated = true;
    }
}

void* KThread::Starter(void* object) {
    static_cast<KThread*>(object)->Run();
    return nullptr;
}

bool KThread::Join(unsigned int ms) {
    while (starting)
        KHostSystem::Delay(kJoinPollMs);
    if (!handle)
        return false;
    unsigned int start = KHostSystem::GetTick();
    while (ms == kInfinite || KHostSystem::diffTime(start) < ms) {
        if (gone)
            return true;
        if (!running || terminated) {
            KRunningLogLine(klTrace, "Unable to join %10u, thread already terminated",
                            unsigned(*static_cast<pthread_t*>(handle)));
            return false;
        }
        KHostSystem::Delay(kJoinPollMs);
    }
    return false;
}

int KThread::GetPriority(void* thread) {
    pthread_t id = thread ? *static_cast<pthread_t*>(thread) : pthread_self();
    auto [policy, p, max] = scheduling::ReadPriority(id);
    return scheduling::ClassOfPriority(p, max, 4, 0);
}

bool KThread::SetPriority(void* thread, int priorityClass, int unused) {
    KHostSystem::ThreadSetPriority(thread, priorityClass, unused);
    return true;
}

bool KThread::SetPriority(int priorityClass) {
    KHostSystem::ThreadSetPriority(priorityClass);
    return true;
}

void KThread::CloseThreadHandle(void* cell) {
    delete static_cast<pthread_t*>(cell);
}

void KThread::Exit() {
    pthread_exit(nullptr);
}

}  // namespace rozozi
