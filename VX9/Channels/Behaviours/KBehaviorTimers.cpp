#include "VX9/Channels/Behaviours/KBehaviorTimers.h"

#include "ROzozi/TimerManager.h"

namespace {

class KServiceTimers : public KBehaviorTimers {
public:
    unsigned Start(unsigned ms, void* data, Callback callback) override {
        return TimerManager::instance()->startTimer(ms, data, callback);
    }
    void* Stop(unsigned id) override { return TimerManager::instance()->stopTimer(id); }
};

// Never destroyed: a channel freed by the disposal thread while the process
// exits still stops its timers through it.
KBehaviorTimers& ServiceTimers() {
    static KServiceTimers* const timers = new KServiceTimers;
    return *timers;
}
std::atomic<KBehaviorTimers*> installed{nullptr};

// What a timer of StartFor carries.
struct KPendingAction {
    std::unique_ptr<KChannelLocator> channel;
    KBehaviorTimers::Action action;
    uint64_t ticket;
};

}  // namespace

std::atomic<uint64_t> KBehaviorTimers::tickets{0};

KBehaviorTimers& KBehaviorTimers::Current() {
    KBehaviorTimers* timers = installed.load();
    return timers ? *timers : ServiceTimers();
}

void KBehaviorTimers::Install(KBehaviorTimers* timers) {
    installed.store(timers);
}

unsigned KBehaviorTimers::StartFor(KBehaviorChannel& channel, unsigned ms, Action action,
                                   uint64_t& ticket) {
    ticket = ++tickets;
    auto pending =
        std::make_unique<KPendingAction>(KPendingAction{channel.Locate(), action, ticket});
    unsigned id = Current().Start(ms, pending.get(), &KBehaviorTimers::Fire);
    if (id != 0)
        pending.release();  // the timer owns it now
    return id;
}

void KBehaviorTimers::StopFor(unsigned id) {
    if (id != 0)
        delete static_cast<KPendingAction*>(Current().Stop(id));
}

void KBehaviorTimers::Fire(void* data) {
    std::unique_ptr<KPendingAction> pending(static_cast<KPendingAction*>(data));
    try {
        pending->channel->Visit(
            [&](KBehaviorChannel& channel) { pending->action(channel, pending->ticket); });
    } catch (const std::exception& e) {
        // The timer thread serves every channel: one channel's failure is
        // logged and stays with it.
        TimerManager::Log(klWarning, "Channel timer failed: %s", e.what());
    }
}

void KBehaviorTimer::Arm(KBehaviorChannel& channel, unsigned ms, KBehaviorTimers::Action action) {
    Disarm();
    id = KBehaviorTimers::StartFor(channel, ms, action, ticket);
}

void KBehaviorTimer::Disarm() {
    KBehaviorTimers::StopFor(id);
    id = 0;
    ticket = 0;
}

bool KBehaviorTimer::TakeFired(uint64_t firedTicket) {
    if (id == 0 || firedTicket != ticket)
        return false;
    id = 0;
    ticket = 0;
    return true;
}
