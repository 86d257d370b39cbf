#include "KIsdn/System/IsdnTimer.h"

#include <memory>
#include <mutex>
#include <map>

#include "KIsdn/System/IsdnConfig.h"
#include "KIsdn/System/IsdnLog.h"
#include "KIsdn/System/IsdnMsgQueue.h"
#include "KIsdn/System/IsdnMsgs.h"
#include "ROzozi/TimerManager.h"

namespace {
// The records of the timers armed and not yet fired, with their ids, so that
// shutdown can take back those that never fired.
std::mutex gArmedMutex;
std::map<IsdnEvent*, unsigned int> gArmed;

void Forget(IsdnEvent* record) {
    std::lock_guard<std::mutex> hold(gArmedMutex);
    gArmed.erase(record);
}

// In the timer thread: the record goes to the stack thread, nothing else.
void OnExpiry(void* data) {
    std::unique_ptr<IsdnEvent> record(static_cast<IsdnEvent*>(data));
    Forget(record.get());
    IsdnQueue_insert(std::move(record));
}

// The id of the timer armed for the record, 0 (record deleted) when the
// service refuses it.
unsigned int Arm(std::unique_ptr<IsdnEvent> record, uint32_t ms) {
    std::lock_guard<std::mutex> hold(gArmedMutex);
    unsigned int id = TimerManager::instance()->startTimer(ms, record.get(), &OnExpiry);
    if (id == TimerManager::INVALID_TIMER_ID) {
        IsdnLog_general().Error("Failed to start timer (type=%d, nai=%d)", record->msgType,
                                record->nai);
        return 0;
    }
    gArmed[record.release()] = id;
    return id;
}
}  // namespace

void IsdnTimer_stop(unsigned int& timerId) {
    if (timerId == 0)
        return;
    auto* record = static_cast<IsdnEvent*>(TimerManager::instance()->stopTimer(timerId));
    timerId = 0;
    if (!record)
        return;  // fired already: its record is on its way
    Forget(record);
    delete record;
}

void IsdnTimer_startLapd(unsigned int& timerId, int index, int nai) {
    IsdnTimer_stop(timerId);
    if (!IsdnNai_valid(nai) || index < 0 || index >= kLapdTimerCount) {
        IsdnLog_lapd().Notice("Invalid LAPD timer %d (nai=%d)", index, nai);
        return;
    }
    timerId = Arm(std::make_unique<LapdTimerMsg>(nai, index), IsdnConfig_lapdTimerMs(nai, index));
}

void IsdnTimer_startQ931(unsigned int& timerId, int id, int nai, int callId) {
    IsdnTimer_stop(timerId);
    if (!IsdnNai_valid(nai) || id < 0 || id >= kQ931TimerCount) {
        IsdnLog_q931().Notice("Invalid Q931 timer %d (nai=%d)", id, nai);
        return;
    }
    timerId = Arm(std::make_unique<Q931TimerMsg>(nai, callId, id), IsdnConfig_q931TimerMs(nai, id));
}

bool IsdnTimer_startService() {
    if (TimerManager::instance() && TimerManager::start())
        return true;
    IsdnLog_general().Error("IsdnMgr_init() failed to start TimerManager");
    return false;
}

bool IsdnTimer_stopService() {
    std::map<IsdnEvent*, unsigned int> armed;
    {
        std::lock_guard<std::mutex> hold(gArmedMutex);
        armed.swap(gArmed);
    }
    for (const auto& [record, id] : armed) {
        // Null when the timer thread took it just now: then it is queued.
        if (TimerManager::instance()->stopTimer(id))
            delete record;
    }
    if (TimerManager::stop())
        return true;
    IsdnLog_general().Error("Failed to stop TimerManager");
    return false;
}
