#include "ss7/KTimerService.h"

#include <atomic>

#include "ROzozi/TimerManager.h"

namespace {

class KTimerManagerService : public KTimerService {
public:
    unsigned startTimer(unsigned ms, void* context, Callback callback) override {
        return TimerManager::instance()->startTimer(ms, context, callback);
    }
    void* stopTimer(unsigned id) override { return TimerManager::instance()->stopTimer(id); }
};

std::atomic<KTimerService*> installed{nullptr};

}  // namespace

KTimerService& KTimerService::Process() {
    // Never destroyed: timers may be stopped while the process exits.
    static KTimerService* processTimers = new KTimerManagerService();
    KTimerService* service = installed.load();
    return service ? *service : *processTimers;
}

KTimerService* KTimerService::Install(KTimerService* service) {
    return installed.exchange(service);
}
