#include "KIsdn/System/IsdnMsgQueue.h"

#include <deque>

#include "KIsdn/System/IsdnLog.h"
#include "KIsdn/System/IsdnLock.h"
#include "ROzozi/KHostSystem.h"

namespace {
constexpr int kSemaphoreMaximum = 100000;

struct Queue {
    void* semaphore = nullptr;
    void* mutex = nullptr;
    std::deque<std::unique_ptr<IsdnEvent>> records;
};
Queue gQueue;

std::unique_ptr<IsdnEvent> PopFront() {
    IsdnLock hold(gQueue.mutex);
    if (gQueue.records.empty())
        return nullptr;
    std::unique_ptr<IsdnEvent> record = std::move(gQueue.records.front());
    gQueue.records.pop_front();
    return record;
}

bool IsEmpty() {
    IsdnLock hold(gQueue.mutex);
    return gQueue.records.empty();
}
}  // namespace

bool IsdnQueue_create() {
    gQueue.semaphore = KHostSystem::CreateCountSemaphore(0, kSemaphoreMaximum, nullptr);
    if (!gQueue.semaphore) {
        IsdnLog_general().Error("Failed to create msg queue semaphore");
        return false;
    }
    gQueue.mutex = KHostSystem::CreateLocalMutex();
    if (!gQueue.mutex) {
        IsdnLog_general().Error("Failed to create msg queue mutex");
        KHostSystem::DeleteSemaphore(gQueue.semaphore);
        gQueue.semaphore = nullptr;
        return false;
    }
    return true;
}

void IsdnQueue_destroy() {
    if (!gQueue.mutex)
        return;
    {
        IsdnLock hold(gQueue.mutex);
        gQueue.records.clear();
    }
    KHostSystem::DeleteLocalMutex(gQueue.mutex);
    KHostSystem::DeleteSemaphore(gQueue.semaphore);
    gQueue.mutex = nullptr;
    gQueue.semaphore = nullptr;
}

bool IsdnQueue_insert(std::unique_ptr<IsdnEvent> record) {
    if (!record)
        return false;
    if (!gQueue.mutex) {
        IsdnLog_general().Warning("Message queue not running, dropping message %d for module %d",
                                  record->msgType, record->dstModule);
        return false;
    }
    {
        IsdnLock hold(gQueue.mutex);
        gQueue.records.push_back(std::move(record));
    }
    KHostSystem::ReleaseSemaphore(gQueue.semaphore, 1);
    return true;
}

std::unique_ptr<IsdnEvent> IsdnQueue_take(unsigned int ms) {
    if (!gQueue.mutex)
        return nullptr;
    if (IsEmpty())
        KHostSystem::WaitOnSemaphore(gQueue.semaphore, ms);
    return PopFront();
}
