#include "ss7/KGatedTimers.h"

KGatedTimers::KGatedTimers(Owner& owner, int count)
    : service(KTimerService::Process()),
      gate(std::make_shared<Gate>()),
      slots(static_cast<size_t>(count)) {
    gate->owner = &owner;
}

KGatedTimers::~KGatedTimers() {
    Close();
    for (int t = 0; t < int(slots.size()); ++t)
        Stop(t);
}

void KGatedTimers::Close() {
    std::lock_guard<std::mutex> closing(gate->mutex);
    gate->owner = nullptr;
}

unsigned KGatedTimers::Start(int timer, unsigned ms) {
    Stop(timer);
    auto* record = new Record{gate, timer};
    Slot& slot = slots[timer];
    slot.record = record;
    slot.handle = service.startTimer(ms, record, &KGatedTimers::Expired);
    if (slot.handle == KTimerService::INVALID_TIMER_ID) {
        delete record;
        slot.record = nullptr;
    }
    return slot.handle;
}

void KGatedTimers::Stop(int timer) {
    Slot& slot = slots[timer];
    // A pending timer hands its record back; one already taken by the timer
    // thread frees its own after finding itself stale.
    if (slot.handle != 0)
        delete static_cast<Record*>(service.stopTimer(slot.handle));
    slot.handle = 0;
    slot.record = nullptr;
}

bool KGatedTimers::Claim(int timer, const void* record) {
    Slot& slot = slots[timer];
    if (slot.record != record)
        return false;  // stopped or restarted meanwhile
    slot.handle = 0;
    slot.record = nullptr;
    return true;
}

void KGatedTimers::Expired(void* context) {
    auto* record = static_cast<Record*>(context);
    {
        std::lock_guard<std::mutex> open(record->gate->mutex);
        if (Owner* owner = record->gate->owner)
            owner->TimerDue(record->timer, record);
    }
    delete record;
}
