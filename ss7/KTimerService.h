#pragma once
// The one-shot timers that the SS7 stack runs on, in the shape of the
// process timer service (startTimer/stopTimer with a context pointer). The
// service in force is the process's TimerManager, on the process clock
// (KClock), so a virtual clock drives the stack's timers in tests; a unit
// test may install a service of its own that it fires by hand.

#include <cstdint>

class KTimerService {
public:
    using Callback = void (*)(void*);
    static constexpr unsigned INVALID_TIMER_ID = 0;

    virtual ~KTimerService() = default;
    // Arms a one-shot timer; the callback runs once, on the timer thread,
    // outside the service's lock. Returns the timer's id, INVALID_TIMER_ID
    // when the service does not run.
    virtual unsigned startTimer(unsigned ms, void* context, Callback callback) = 0;
    // Disarms a pending timer and hands back its context (the caller frees
    // it); null when the timer is no longer pending.
    virtual void* stopTimer(unsigned id) = 0;

    // The service in force: the installed one, else the process's
    // TimerManager.
    static KTimerService& Process();
    // Installs a service (null: back to the TimerManager); returns the one
    // installed before.
    static KTimerService* Install(KTimerService* service);
};
