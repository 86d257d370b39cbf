#pragma once
// The one clock of the process.
//
// Every time-driven piece of the common library reads and waits through the
// clock installed here: the millisecond tick (KHostSystem::GetTick), the
// sleeps (KHostSystem::Delay, rozozi::time::Delay) and every timed wait of
// events, semaphores and conditions. Production runs on CLOCK_MONOTONIC, so a
// change of the wall-clock time neither shortens nor lengthens a wait.
//
// Tests install a KVirtualClock before starting the threads under test and
// move time by hand with Advance(): every sleep and timed wait whose deadline
// the new time reaches wakes at once, so protocol timers of seconds or
// minutes run in milliseconds. The timer service runs on the same seam: its
// periodic wait and its reading of the tick both follow the virtual time.
//
// A timed wait is written as a loop over WaitUntil():
//
//     pthread_mutex_lock(&m);
//     uint64_t deadline = KClock::Current().NowMs() + ms;
//     while (!ready)
//         if (!KClock::Current().WaitUntil(&cond, &m, deadline)) break;
//     bool ok = ready;
//     pthread_mutex_unlock(&m);
//
// The condition must come from KClock::InitCondition (it is bound to the
// monotonic clock). WaitUntil may return early without a signal; callers
// always re-check their own state.

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace rozozi {

class KClock {
public:
    virtual ~KClock() = default;

    // Milliseconds on a time line that only moves forward.
    virtual uint64_t NowMs() = 0;
    // Blocks the calling thread for ms of this clock's time.
    virtual void Sleep(uint32_t ms) = 0;
    // Waits on cond (mutex held by the caller) until it is signalled or the
    // clock reaches deadlineMs. False once the deadline has been reached.
    virtual bool WaitUntil(pthread_cond_t* cond, pthread_mutex_t* mutex, uint64_t deadlineMs) = 0;
    // True for the system's own clock: waits on objects that only the
    // kernel can wake (named semaphores) then use the kernel's timed waits.
    virtual bool IsSystemClock() const { return false; }
    // What Install() makes current for this clock: the clock itself, unless
    // threads must be able to reach it safely after it ends.
    virtual KClock* Installable() { return this; }

    // The clock in force; the monotonic clock unless one was installed.
    static KClock& Current();
    // Installs a clock (null: back to the monotonic clock). Done before the
    // threads that use it start and undone after they end.
    static void Install(KClock* clock);
    // Initialises a condition variable usable with every clock.
    static int InitCondition(pthread_cond_t* cond);
};

class KMonotonicClock : public KClock {
public:
    uint64_t NowMs() override;
    void Sleep(uint32_t ms) override;
    bool WaitUntil(pthread_cond_t* cond, pthread_mutex_t* mutex, uint64_t deadlineMs) override;
    bool IsSystemClock() const override { return true; }
};

// Time that moves only when told to.
//
// Install() makes current not the clock itself but a handle to it that is
// never freed: a thread may still hold the installed clock when the test
// that made it ends (one of the process's own services, or a thread that
// read the installed clock just before it was removed), and between two of
// its waits it is inside none of them.
class KVirtualClock : public KClock {
public:
    explicit KVirtualClock(uint64_t startMs = 0) : now(startMs) {}
    // A thread that still waits on the clock has its wait ended, and the
    // clock goes only once no thread is inside one of its waits; a wait
    // begun later through its handle ends at once, as at its deadline.
    ~KVirtualClock() override;
    KVirtualClock(const KVirtualClock&) = delete;
    KVirtualClock& operator=(const KVirtualClock&) = delete;

    uint64_t NowMs() override { return now.load(); }
    void Sleep(uint32_t ms) override;
    bool WaitUntil(pthread_cond_t* cond, pthread_mutex_t* mutex, uint64_t deadlineMs) override;

    // Moves time forward and wakes every waiter so that it re-checks.
    void Advance(uint64_t ms);
    // The number of threads blocked in a sleep or timed wait right now. A
    // thread whose deadline the clock has reached is on its way out of the
    // wait and no longer counts, even before it has left it.
    int Waiters();
    // Blocks (in real time, at most realTimeoutMs) until at least n threads
    // are blocked on this clock; false on time-out. Lets a test advance time
    // only once the thread under test has reached its wait, also its next
    // wait after an Advance() that ended the previous one.
    bool AwaitWaiters(int n, uint32_t realTimeoutMs);

    // Moves the installed clock forward when it is a virtual one; false,
    // changing nothing, when the process runs on another clock.
    static bool AdvanceInstalled(uint64_t ms);

    KClock* Installable() override;

    class Handle;

private:
    struct Waiter {
        pthread_cond_t* cond;
        uint64_t deadlineMs;
        bool operator==(const Waiter&) const = default;
    };

    // False, registering nothing, once the clock is ending.
    bool Register(const Waiter& waiter);
    void Unregister(const Waiter& waiter);
    void WakeAll();
    // Callers hold waitersLock.
    int BlockedWaiters() const;

    std::atomic<uint64_t> now;
    std::mutex waitersLock;
    std::vector<Waiter> waiters;
    std::condition_variable waitersChanged;
    bool ending = false;  // under waitersLock
    std::atomic<Handle*> handle{nullptr};
};

}  // namespace rozozi
