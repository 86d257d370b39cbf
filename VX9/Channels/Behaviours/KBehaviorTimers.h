#pragma once
// The one-shot timers of the channel behaviours. Every timer refers to its
// channel through a locator, never through the channel object, so a timer
// that fires after its channel was replaced or freed reaches the channel
// serving the timeslot now, or nothing.
//
// The timers run on the process timer service; a program or test may
// install another timer source (for example one driven by hand).

#include <atomic>
#include <cstdint>
#include <memory>

#include "VX9/Channels/Behaviours/KBehaviorChannel.h"

class KBehaviorTimers {
public:
    using Callback = void (*)(void*);
    virtual ~KBehaviorTimers() = default;

    // Arms a one-shot timer; its id, 0 when it could not be armed.
    virtual unsigned Start(unsigned ms, void* data, Callback callback) = 0;
    // Disarms a timer; its data, or null when it already fired or is unknown.
    virtual void* Stop(unsigned id) = 0;

    // The timer source in force: the process timer service unless one was
    // installed.
    static KBehaviorTimers& Current();
    // Installs a timer source (null: back to the timer service).
    static void Install(KBehaviorTimers* timers);

    // What a timer does on the channel it finds; the ticket is the one the
    // timer was armed with.
    using Action = void (*)(KBehaviorChannel& channel, uint64_t ticket);
    // Arms a timer that runs the action on the channel of the timeslot; its
    // id (0 when it could not be armed) and its ticket, unique in the process.
    static unsigned StartFor(KBehaviorChannel& channel, unsigned ms, Action action,
                             uint64_t& ticket);
    // Disarms a timer of StartFor and frees what it carried.
    static void StopFor(unsigned id);

private:
    static void Fire(void* data);
    static std::atomic<uint64_t> tickets;
};

// The one pending timer of a behaviour: arming again disarms the previous
// one, and a timer is current only until it is disarmed or re-armed, so a
// late timer of an earlier run cannot step a later one. Callers serialise
// the calls.
class KBehaviorTimer {
public:
    KBehaviorTimer() = default;
    ~KBehaviorTimer() { Disarm(); }
    KBehaviorTimer(const KBehaviorTimer&) = delete;
    KBehaviorTimer& operator=(const KBehaviorTimer&) = delete;

    void Arm(KBehaviorChannel& channel, unsigned ms, KBehaviorTimers::Action action);
    void Disarm();
    // Called by the action: true when the firing timer is the pending one,
    // which is then no longer pending.
    bool TakeFired(uint64_t firedTicket);
    bool IsArmed() const { return id != 0; }

private:
    unsigned id = 0;
    uint64_t ticket = 0;
};
