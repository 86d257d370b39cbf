#include "ROzozi/TimerManager.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "ROzozi/KClock.h"
#include "ROzozi/KCrashLogger.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KRunningLog.h"

namespace {

struct TimerCell {
    uint32_t id;
    uint64_t expiry;  // on the clock's time line, which never wraps
    void* data;
    TimerManager::Callback callback;
    uint64_t order;  // arming order among equal expiries
};

struct TimerCellCompare {
    bool operator()(const TimerCell& a, const TimerCell& b) const {
        return a.expiry != b.expiry ? a.expiry < b.expiry : a.order < b.order;
    }
};

using TimerList = std::multiset<TimerCell, TimerCellCompare>;

constexpr int kTimerThreadPriorityClass = 3;
constexpr auto kStopWait = std::chrono::milliseconds(1000);

// Class-wide state. It is never destroyed: the detached timer thread may
// still run while the process exits.
struct TimerState {
    TimerState() {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutex_init(&mutex, &attr);
        pthread_mutexattr_destroy(&attr);
        rozozi::KClock::InitCondition(&wake);
    }

    pthread_mutex_t mutex;  // guards everything down to nextPass
    pthread_cond_t wake;
    TimerList timerList;
    std::unordered_map<uint32_t, TimerList::iterator> timerIdList;
    // The data of timers a stopped service left armed: they never fire, but
    // their owners may still stop them and get their data back to free.
    std::unordered_map<uint32_t, void*> retired;
    uint64_t order = 0;
    bool flag = false;  // the era of the 32-bit tick, flipped at each wrap
    uint32_t lastTick = 0;
    uint64_t nextPass = 0;
    bool started = false;
    std::atomic<bool> shuttingDown{false};

    std::mutex progressMutex;  // guards passes, armChanges and ended
    std::condition_variable progress;
    uint64_t passes = 0;
    uint64_t armChanges = 0;  // timers armed or stopped by their owners
    bool ended = false;

    std::mutex instanceMutex;
    TimerManager* instance = nullptr;
};

TimerState& S() {
    static TimerState* state = new TimerState();
    return *state;
}

class Hold {
public:
    explicit Hold(pthread_mutex_t& m) : mutex(m) { pthread_mutex_lock(&mutex); }
    ~Hold() { pthread_mutex_unlock(&mutex); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    pthread_mutex_t& mutex;
};

uint64_t Now() { return rozozi::KClock::Current().NowMs(); }

KLogger& TimerLog() {
    // Made on first use and kept for the life of the process: the timer
    // thread may log while the process exits.
    static KLogger* logger = new KLogger(klsTimer, -1, "TIMER", "rozozi", 17);
    return *logger;
}

// Called under the mutex with the time of a pass.
void NoteTick(uint64_t now) {
    TimerState& s = S();
    const uint32_t tick = static_cast<uint32_t>(now);
    if (tick < s.lastTick) {
        s.flag = !s.flag;
        TimerManager::Log(klInfo, "TimerManager flag inversion. now(%u) < last(%u).", tick,
                          s.lastTick);
    }
    s.lastTick = tick;
}

// Waits for the next pass; false when the service shuts down.
bool WaitForNextPass() {
    TimerState& s = S();
    Hold hold(s.mutex);
    while (!s.shuttingDown && rozozi::KClock::Current().WaitUntil(&s.wake, &s.mutex, s.nextPass)) {
    }
    if (s.shuttingDown) return false;
    const uint64_t now = Now();
    s.nextPass += TimerManager::PassPeriodMs;
    if (s.nextPass <= now) s.nextPass = now + TimerManager::PassPeriodMs;
    return true;
}

std::vector<TimerCell> TakeDueTimers() {
    TimerState& s = S();
    std::vector<TimerCell> due;
    Hold hold(s.mutex);
    const uint64_t now = Now();
    NoteTick(now);
    while (!s.timerList.empty() && s.timerList.begin()->expiry <= now) {
        due.push_back(*s.timerList.begin());
        s.timerIdList.erase(due.back().id);
        s.timerList.erase(s.timerList.begin());
    }
    return due;
}

void RunCallback(const TimerCell& cell) {
    try {
        cell.callback(cell.data);
    } catch (const std::exception& e) {
        TimerManager::Log(klError, "TimerManager callback exception: %s", e.what());
    } catch (...) {
        TimerManager::Log(klError, "TimerManager callback unknown error.");
    }
}

// Told after the timer mutex is released: a waiter reads the armed timers
// under that mutex, which start() takes before this one.
void NoteArmChange() {
    TimerState& s = S();
    std::lock_guard<std::mutex> hold(s.progressMutex);
    ++s.armChanges;
    s.progress.notify_all();
}

void RunPass() {
    // Callbacks run with the mutex released: they may arm and stop timers.
    for (const TimerCell& cell : TakeDueTimers()) RunCallback(cell);
    TimerState& s = S();
    std::lock_guard<std::mutex> hold(s.progressMutex);
    ++s.passes;
    s.progress.notify_all();
}

// A failure outside the callbacks: reported to crash.log, and the thread
// serves on after one period.
void ReportLoopFailure(const char* what) {
    try {
        {
            KCrashLogger crash;
            crash.Log("Exception on timer thread: %s", what);
            crash.Log("The timer thread goes on serving");
        }
        TimerManager::Log(klError, "Exception on timer thread, serving on: %s", what);
        rozozi::KClock::Current().Sleep(TimerManager::PassPeriodMs);
    } catch (...) {
    }
}

void TimerLoop() {
    for (;;) {
        try {
            if (!WaitForNextPass()) break;
            RunPass();
        } catch (const std::exception& e) {
            ReportLoopFailure(e.what());
        } catch (...) {
            ReportLoopFailure("unknown exception");
        }
    }
    TimerState& s = S();
    std::lock_guard<std::mutex> hold(s.progressMutex);
    s.ended = true;
    s.progress.notify_all();
}

}  // namespace

TimerManager* TimerManager::instance() {
    TimerState& s = S();
    std::lock_guard<std::mutex> hold(s.instanceMutex);
    if (!s.instance) {
        s.instance = new TimerManager();
        start();
    }
    return s.instance;
}

bool TimerManager::start() {
    TimerState& s = S();
    Hold hold(s.mutex);
    if (s.shuttingDown) {
        // Starts again only once the thread of the stopped service has
        // ended; the timers it left behind belong to no one and never fire.
        {
            std::lock_guard<std::mutex> progress(s.progressMutex);
            if (!s.ended) return false;
            s.ended = false;
        }
        for (const TimerCell& cell : s.timerList)
            s.retired[cell.id] = cell.data;
        s.timerList.clear();
        s.timerIdList.clear();
        s.flag = false;
        s.started = false;
        s.shuttingDown = false;
    }
    if (s.started) return true;
    s.nextPass = Now() + PassPeriodMs;
    s.lastTick = static_cast<uint32_t>(Now());
    void* thread = KHostSystem::StartThread(reinterpret_cast<void*>(&timerThreadStarter), nullptr);
    if (!thread) return false;
    s.started = true;
    Log(klNotice, "TimerManager starting with tick=%u", KHostSystem::GetTick());
    return true;
}

bool TimerManager::stop() {
    TimerState& s = S();
    {
        Hold hold(s.mutex);
        if (s.shuttingDown || !s.started) return false;
        s.shuttingDown = true;
        pthread_cond_broadcast(&s.wake);
    }
    {
        std::unique_lock<std::mutex> hold(s.progressMutex);
        if (!s.progress.wait_for(hold, kStopWait, [&] { return s.ended; })) return false;
    }
    Hold hold(s.mutex);
    if (!s.timerList.empty())
        Log(klNotice, "Timer manager stopped with %d timers.", static_cast<int>(s.timerList.size()));
    return true;
}

void TimerManager::destroy() {
    TimerState& s = S();
    std::lock_guard<std::mutex> hold(s.instanceMutex);
    delete s.instance;
    s.instance = nullptr;
}

void TimerManager::Log(KLogLevel level, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    try {
        TimerLog().vLog(level, fmt, args);
    } catch (...) {
    }
    va_end(args);
}

unsigned int TimerManager::startTimer(unsigned int ms, void* data, Callback callback) {
    const unsigned int id = Arm(ms, data, callback);
    if (id != INVALID_TIMER_ID) NoteArmChange();
    return id;
}

unsigned int TimerManager::Arm(unsigned int ms, void* data, Callback callback) {
    TimerState& s = S();
    if (s.shuttingDown) return INVALID_TIMER_ID;
    Hold hold(s.mutex);
    if (!s.started || s.shuttingDown) return INVALID_TIMER_ID;
    const uint64_t now = Now();
    // Ids wrap; one still armed is never given out twice.
    uint32_t id;
    do {
        id = nextId++;
        if (id == INVALID_TIMER_ID) id = nextId++;
    } while (s.timerIdList.count(id) || s.retired.count(id));
    auto at = s.timerList.insert(TimerCell{id, now + ms, data, callback, s.order++});
    s.timerIdList[id] = at;
    return id;
}

void* TimerManager::stopTimer(unsigned int id) {
    TimerState& s = S();
    if (id == INVALID_TIMER_ID || s.shuttingDown) return nullptr;
    void* data = nullptr;
    {
        Hold hold(s.mutex);
        auto found = s.timerIdList.find(id);
        if (found == s.timerIdList.end()) {
            auto left = s.retired.find(id);
            if (left == s.retired.end()) return nullptr;
            data = left->second;
            s.retired.erase(left);
            return data;
        }
        data = found->second->data;
        s.timerList.erase(found->second);
        s.timerIdList.erase(found);
    }
    NoteArmChange();
    return data;
}

uint64_t TimerManager::CompletedPasses() {
    TimerState& s = S();
    std::lock_guard<std::mutex> hold(s.progressMutex);
    return s.passes;
}

bool TimerManager::WaitForPassAfter(uint64_t pass, unsigned int realTimeoutMs) {
    TimerState& s = S();
    std::unique_lock<std::mutex> hold(s.progressMutex);
    return s.progress.wait_for(hold, std::chrono::milliseconds(realTimeoutMs),
                               [&] { return s.passes > pass; });
}

bool TimerManager::AwaitArmedTimers(size_t n, unsigned int realTimeoutMs) {
    TimerState& s = S();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realTimeoutMs);
    for (;;) {
        uint64_t seen;
        {
            std::lock_guard<std::mutex> hold(s.progressMutex);
            seen = s.passes + s.armChanges;
        }
        // Read outside the progress mutex, then waited for a change after it.
        if (ArmedTimers() == n) return true;
        std::unique_lock<std::mutex> hold(s.progressMutex);
        if (!s.progress.wait_until(hold, end, [&] { return s.passes + s.armChanges != seen; })) {
            hold.unlock();
            return ArmedTimers() == n;
        }
    }
}

size_t TimerManager::ArmedTimers() {
    TimerState& s = S();
    Hold hold(s.mutex);
    return s.timerList.size();
}

void* TimerManager::timerThreadStarter(void*) {
    _NotifyThreadInit("ROzozi/TimerManager", "timerThreadStarter", __LINE__);
    KHostSystem::ThreadSetPriority(kTimerThreadPriorityClass);
    TimerLoop();
    return nullptr;
}

void TimerManager::timerThread() { TimerLoop(); }
