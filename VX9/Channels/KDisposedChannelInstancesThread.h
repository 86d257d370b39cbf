#pragma once
// Frees the channel instances that their group has replaced, once the last
// reference to each is gone. One thread for the process, started at first
// use; it runs until the process ends.

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>

#include "ROzozi/KSemaphore.h"
#include "ROzozi/KThread.h"
#include "ROzozi/KThreadMutex.h"

class KChannelInstance;

class KDisposedChannelInstancesThread : public rozozi::KThread {
public:
    static constexpr unsigned int MaxWakes = 1048576;

    static KDisposedChannelInstancesThread& Instance();

    // The instance is freed once it holds no reference.
    void Add(KChannelInstance* instance);
    // A reference to a disposed instance was dropped.
    void Wake() { semaphore.Release(); }

    // Instances freed so far, and a bounded wait until more than count are.
    uint64_t GetFreedCount();
    bool WaitFreedMoreThan(uint64_t count, unsigned int ms);
    size_t GetPendingCount();

    void Execute() override;

private:
    KDisposedChannelInstancesThread() : semaphore(MaxWakes) {}
    void FreeReleased();

    rozozi::KSemaphore semaphore;
    std::list<KChannelInstance*> disposed;
    rozozi::KThreadMutex lock;
    std::mutex freedLock;
    std::condition_variable freedChanged;
    uint64_t freed = 0;
};
