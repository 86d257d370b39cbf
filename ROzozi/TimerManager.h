#pragma once
// The process's one-shot timer service: one thread wakes every 25 ms and
// calls, outside its lock, the callbacks of all timers that have come due.
// A timer is a callback with one opaque pointer, identified by a number.
//
// Time is read from the process clock (KClock), so a test that installs a
// virtual clock before the first use drives every timer in virtual time.

#include <cstdint>

#include "ROzozi/KLogger.h"

class TimerManager {
public:
    using Callback = void (*)(void*);
    static constexpr unsigned int INVALID_TIMER_ID = 0;
    // The period of the timer thread's passes.
    static constexpr unsigned int PassPeriodMs = 25;

    // The single object, created and started by the first call.
    static TimerManager* instance();
    // Starts the service, also after a stop; true when running.
    static bool start();
    // Ends the timer thread; true when it ended. Timers still armed never
    // fire; start() begins the service again with none armed, and stopTimer
    // still hands back the data of the ones left.
    static bool stop();
    // Forgets and deletes the single object; the thread and the armed
    // timers are not touched.
    static void destroy();
    static void Log(KLogLevel level, const char* fmt, ...) KPRINTF_FORMAT(2, 3);

    virtual ~TimerManager() = default;

    // Arms a one-shot timer; its id, or INVALID_TIMER_ID when the service is
    // not running.
    unsigned int startTimer(unsigned int ms, void* data, Callback callback);
    // Disarms a timer and hands back its data pointer, so that the caller
    // frees what it points to; null when no such timer is armed (it already
    // fired or was stopped). A callback that the thread already took runs
    // anyway, and then this returns null.
    void* stopTimer(unsigned int id);

    // The number of passes the timer thread has completed, and a bounded
    // wait (in real time) until it has completed more than the given number:
    // lets a program that moves a virtual clock know that the pass for the
    // new time is over.
    static uint64_t CompletedPasses();
    static bool WaitForPassAfter(uint64_t pass, unsigned int realTimeoutMs);
    // The number of timers armed, and a bounded wait (in real time) until
    // exactly n are: woken by every arming, stop and pass.
    static size_t ArmedTimers();
    static bool AwaitArmedTimers(size_t n, unsigned int realTimeoutMs);

    static void* timerThreadStarter(void* argument);
    void timerThread();

private:
    TimerManager() = default;
    unsigned int Arm(unsigned int ms, void* data, Callback callback);

    uint32_t nextId = 1;
};
