#include "ROzozi/KClock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

namespace rozozi {

namespace {

// Never destroyed: detached threads (the timer thread) read the clock while
// the process exits.
KMonotonicClock& SystemClock() {
    static auto* clock = new KMonotonicClock();
    return *clock;
}
std::atomic<KClock*> installedClock{nullptr};

// How long a virtual-clock waiter sleeps in real time at most before it
// looks at the virtual time again. Advance() wakes waiters at once; this only
// bounds the cost of an Advance() that raced with a waiter going to sleep.
constexpr uint64_t kVirtualRecheckMs = 2;

uint64_t MonotonicMs() {
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return 0;
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

timespec MonotonicDeadline(uint64_t ms) {
    timespec ts{};
    ts.tv_sec = time_t(ms / 1000);
    ts.tv_nsec = long(ms % 1000) * 1000000;
    return ts;
}

}  // namespace

KClock& KClock::Current() {
    KClock* clock = installedClock.load();
    return clock ? *clock : SystemClock();
}

void KClock::Install(KClock* clock) {
    installedClock.store(clock ? clock->Installable() : nullptr);
}

int KClock::InitCondition(pthread_cond_t* cond) {
    pthread_condattr_t attr;
    int rc = pthread_condattr_init(&attr);
    if (rc != 0)
        return rc;
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    rc = pthread_cond_init(cond, &attr);
    pthread_condattr_destroy(&attr);
    return rc;
}

uint64_t KMonotonicClock::NowMs() {
    return MonotonicMs();
}

void KMonotonicClock::Sleep(uint32_t ms) {
    timespec want{time_t(ms / 1000), long(ms % 1000) * 1000000};
    timespec left{};
    // A signal interrupts the sleep; the remainder is slept again.
    while (nanosleep(&want, &left) != 0 && errno == EINTR)
        want = left;
}

bool KMonotonicClock::WaitUntil(pthread_cond_t* cond, pthread_mutex_t* mutex, uint64_t deadlineMs) {
    if (MonotonicMs() >= deadlineMs)
        return false;
    timespec ts = MonotonicDeadline(deadlineMs);
    int rc = pthread_cond_timedwait(cond, mutex, &ts);
    return rc != ETIMEDOUT && MonotonicMs() < deadlineMs;
}

// What a virtual clock installs: it forwards to the clock while the clock
// lives, and afterwards answers as an ended clock would. Never freed.
class KVirtualClock::Handle : public KClock {
public:
    explicit Handle(KVirtualClock* clock) : clock(clock), lastMs(clock->now.load()) {}

    uint64_t NowMs() override {
        uint64_t ms = lastMs.load();
        Forward([&](KVirtualClock& c) { ms = c.NowMs(); });
        return ms;
    }
    void Sleep(uint32_t ms) override {
        Forward([&](KVirtualClock& c) { c.Sleep(ms); });
    }
    bool WaitUntil(pthread_cond_t* cond, pthread_mutex_t* mutex, uint64_t deadlineMs) override {
        bool before = false;
        Forward([&](KVirtualClock& c) { before = c.WaitUntil(cond, mutex, deadlineMs); });
        return before;
    }
    bool Advance(uint64_t ms) {
        return Forward([&](KVirtualClock& c) { c.Advance(ms); });
    }

    // Called by the ending clock once no waiter is left in it: from now on
    // the handle answers alone, and no call is inside the clock any more.
    void Detach() {
        lastMs.store(clock.load()->now.load());
        clock.store(nullptr);
        while (inside.load() != 0)
            std::this_thread::yield();
    }

    Handle* nextKept = nullptr;

private:
    // False, calling nothing, once the clock has ended.
    template <typename Call>
    bool Forward(Call call) {
        inside.fetch_add(1);
        KVirtualClock* c = clock.load();
        if (c)
            call(*c);
        inside.fetch_sub(1);
        return c != nullptr;
    }

    std::atomic<KVirtualClock*> clock;
    std::atomic<uint64_t> lastMs;
    std::atomic<int> inside{0};
};

namespace {
// Every handle made, reachable for a leak check.
std::atomic<KVirtualClock::Handle*> keptHandles{nullptr};
std::mutex handleMaking;
}  // namespace

KClock* KVirtualClock::Installable() {
    std::lock_guard<std::mutex> hold(handleMaking);
    if (!handle.load()) {
        auto* made = new Handle(this);
        made->nextKept = keptHandles.load();
        keptHandles.store(made);
        handle.store(made);
    }
    return handle.load();
}

bool KVirtualClock::AdvanceInstalled(uint64_t ms) {
    auto* installed = dynamic_cast<Handle*>(&KClock::Current());
    return installed && installed->Advance(ms);
}

KVirtualClock::~KVirtualClock() {
    KClock* self = handle.load();
    if (self)
        installedClock.compare_exchange_strong(self, nullptr);
    {
        std::unique_lock<std::mutex> hold(waitersLock);
        ending = true;
        // A waiter rechecks on its own every few milliseconds; the broadcast
        // only makes it sooner.
        while (!waiters.empty()) {
            for (const Waiter& waiter : waiters)
                pthread_cond_broadcast(waiter.cond);
            waitersChanged.wait_for(hold, std::chrono::milliseconds(kVirtualRecheckMs));
        }
    }
    // A call that came in through the handle meanwhile finds the clock
    // ending and returns at once.
    if (Handle* h = handle.load())
        h->Detach();
}

bool KVirtualClock::Register(const Waiter& waiter) {
    std::lock_guard<std::mutex> hold(waitersLock);
    if (ending)
        return false;
    waiters.push_back(waiter);
    waitersChanged.notify_all();
    return true;
}

void KVirtualClock::Unregister(const Waiter& waiter) {
    std::lock_guard<std::mutex> hold(waitersLock);
    // Waiters on one condition with one deadline are alike: any of them goes.
    auto it = std::find(waiters.begin(), waiters.end(), waiter);
    if (it != waiters.end())
        waiters.erase(it);
    waitersChanged.notify_all();
}

void KVirtualClock::WakeAll() {
    std::lock_guard<std::mutex> hold(waitersLock);
    for (const Waiter& waiter : waiters)
        pthread_cond_broadcast(waiter.cond);
}

int KVirtualClock::BlockedWaiters() const {
    const uint64_t at = now.load();
    return int(std::count_if(waiters.begin(), waiters.end(),
                             [at](const Waiter& waiter) { return waiter.deadlineMs > at; }));
}

bool KVirtualClock::WaitUntil(pthread_cond_t* cond, pthread_mutex_t* mutex, uint64_t deadlineMs) {
    const Waiter self{cond, deadlineMs};
    if (!Register(self))
        return false;
    bool before = NowMs() < deadlineMs;
    if (before) {
        timespec ts = MonotonicDeadline(MonotonicMs() + kVirtualRecheckMs);
        pthread_cond_timedwait(cond, mutex, &ts);
        before = NowMs() < deadlineMs;
    }
    // Read before the waiter leaves: once it has, the clock may be gone.
    {
        std::lock_guard<std::mutex> hold(waitersLock);
        before = before && !ending;
    }
    Unregister(self);
    return before;
}

void KVirtualClock::Sleep(uint32_t ms) {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond;
    InitCondition(&cond);
    pthread_mutex_lock(&mutex);
    uint64_t deadline = NowMs() + ms;
    while (WaitUntil(&cond, &mutex, deadline)) {
    }
    pthread_mutex_unlock(&mutex);
    pthread_cond_destroy(&cond);
    pthread_mutex_destroy(&mutex);
}

void KVirtualClock::Advance(uint64_t ms) {
    now.fetch_add(ms);
    WakeAll();
}

int KVirtualClock::Waiters() {
    std::lock_guard<std::mutex> hold(waitersLock);
    return BlockedWaiters();
}

bool KVirtualClock::AwaitWaiters(int n, uint32_t realTimeoutMs) {
    std::unique_lock<std::mutex> hold(waitersLock);
    return waitersChanged.wait_for(hold, std::chrono::milliseconds(realTimeoutMs),
                                   [&] { return BlockedWaiters() >= n; });
}

}  // namespace rozozi
