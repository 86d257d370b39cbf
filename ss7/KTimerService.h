#pragma once
// The one-shot timers that the SS7 stack runs on, in the shape of the
// process timer service (startTimer/stopTimer with a context pointer).
// Process() is the process's timer thread on the process clock (KClock), so
// a virtual clock drives the stack's timers in tests; a test may install its
// own service instead.

#include <cstdint>

class KTimerService {
public:
    using Callback = void (*)(void*);
    static constexpr unsigned INVALID_TIMER_ID = 0;

    virtual ~KTimerService() = default;
    // Arms a one-shot timer; the callback runs once, on the timer thread,
    // outside the service's lock. Returns a nonzero id.
    virtual unsigned startTimer(unsigned ms, void* context, Callback callback) = 0;
    // Disarms a pending timer and hands back its context (the caller frees
    // it); null when the timer is no longer pending.
    virtual void* stopTimer(unsigned id) = 0;

    // The service in force: the installed one, else the process's own.
    static KTimerService& Process();
    // Installs a service (null: back to the process's own); returns the
    // one installed before.
    static KTimerService* Install(KTimerService* service);
};
