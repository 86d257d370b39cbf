#include "VX9/Channels/KDisposedChannelInstancesThread.h"

#include <chrono>
#include <exception>

#include "ROzozi/KContextMutex.h"
#include "ROzozi/KRunningLog.h"
#include "VX9/Channels/KChannelInstance.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"

KDisposedChannelInstancesThread& KDisposedChannelInstancesThread::Instance() {
    // Never destroyed: the thread waits on it until the process ends.
    static KDisposedChannelInstancesThread* const thread = [] {
        auto* created = new KDisposedChannelInstancesThread();
        created->Start();
        return created;
    }();
    return *thread;
}

void KDisposedChannelInstancesThread::Add(KChannelInstance* instance) {
    rozozi::KContextMutex guard(lock);
    disposed.push_back(instance);
}

void KDisposedChannelInstancesThread::Execute() {
    _NotifyThreadInit("VX9/KChannelGroup", "Execute", 63);
    try {
        while (semaphore.Wait(4294967295u))
            FreeReleased();
    } catch (const std::exception& e) {
        if (Monitor)
            Monitor->Warning("%s exception [%s]", "Execute", e.what());
    } catch (...) {
        if (Monitor)
            Monitor->Warning("%s unknown exception", "Execute");
    }
}

void KDisposedChannelInstancesThread::FreeReleased() {
    uint64_t count = 0;
    {
        rozozi::KContextMutex guard(lock);
        for (auto it = disposed.begin(); it != disposed.end();) {
            if ((*it)->IsReleasable()) {
                delete *it;
                it = disposed.erase(it);
                ++count;
            } else {
                ++it;
            }
        }
    }
    if (count == 0)
        return;
    {
        std::lock_guard<std::mutex> hold(freedLock);
        freed += count;
    }
    freedChanged.notify_all();
}

uint64_t KDisposedChannelInstancesThread::GetFreedCount() {
    std::lock_guard<std::mutex> hold(freedLock);
    return freed;
}

bool KDisposedChannelInstancesThread::WaitFreedMoreThan(uint64_t count, unsigned int ms) {
    std::unique_lock<std::mutex> hold(freedLock);
    return freedChanged.wait_for(hold, std::chrono::milliseconds(ms),
                                 [&] { return freed > count; });
}

size_t KDisposedChannelInstancesThread::GetPendingCount() {
    rozozi::KContextMutex guard(lock);
    return disposed.size();
}
