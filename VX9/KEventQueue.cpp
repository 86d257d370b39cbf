#include "VX9/KEventQueue.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <vector>

#include "ROzozi/KCrashLogger.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"

namespace {
bool LibraryStopping() {
    return Monitor && Monitor->IsStopping();
}

bool CallbackRegistered() {
    return Monitor && Monitor->GetEventCallback();
}

// Every live queue, for the wake-up at the callback's registration.
std::mutex& QueuesMutex() {
    static std::mutex mutex;
    return mutex;
}
std::vector<KEventQueue*>& Queues() {
    static std::vector<KEventQueue*> queues;
    return queues;
}
}  // namespace

void KEventQueue::WakeAll() {
    std::lock_guard<std::mutex> hold(QueuesMutex());
    for (KEventQueue* queue : Queues())
        queue->Wake();
}

void KEventQueue::Wake() {
    {
        // Taken so that a dispatcher between its check and its wait sees it.
        std::lock_guard<std::mutex> hold(mutex);
    }
    wake.notify_all();
}

KEventQueue::KEventQueue(const rozozi::kstring& queueName, Delivery deliveryTo, bool isReady,
                         Mode queueMode)
    : name(queueName), delivery(std::move(deliveryTo)), ready(isReady), mode(queueMode) {
    if (mode == Mode::Polled)
        return;
    {
        std::lock_guard<std::mutex> hold(QueuesMutex());
        Queues().push_back(this);
    }
    thread = std::thread([this] { Dispatch(); });
}

KEventQueue::~KEventQueue() {
    {
        std::lock_guard<std::mutex> hold(QueuesMutex());
        auto& queues = Queues();
        queues.erase(std::remove(queues.begin(), queues.end(), this), queues.end());
    }
    {
        std::lock_guard<std::mutex> hold(mutex);
        ending = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

void KEventQueue::Enqueue(int object, KEventBlock event) {
    if (!event)
        return;
    bool asleep;
    {
        std::lock_guard<std::mutex> hold(mutex);
        events.emplace_back(object, std::move(event));
        enqueued.store(enqueued.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        // A dispatcher that is awake takes this event, after those before
        // it, before it waits again: only a sleeping one is woken, once.
        asleep = sleeping.load(std::memory_order_relaxed);
        if (asleep)
            sleeping.store(false, std::memory_order_relaxed);
    }
    if (asleep)
        wake.notify_one();
}

void KEventQueue::Flush(const Delivery& deliver) {
    if (mode == Mode::Dispatcher) {
        // The board flushes after every buffer. A dispatcher that is awake
        // needs no nudge, and one asleep with events waiting was woken by
        // their Enqueue unless it may not deliver them: this only makes it
        // look again, without the lock while it is awake.
        if (!sleeping.load(std::memory_order_acquire))
            return;
        bool waiting;
        {
            std::lock_guard<std::mutex> hold(mutex);
            waiting = sleeping && !IsEmpty();
        }
        if (waiting)
            wake.notify_all();
        return;
    }
    std::unique_lock<std::mutex> hold(mutex);
    while (ready && !IsEmpty() && !LibraryStopping()) {
        Entry next = std::move(events[head++]);
        if (IsEmpty()) {
            events.clear();
            head = 0;
        }
        hold.unlock();
        if (deliver)
            DeliverTo(deliver, next.first, next.second.get());
        else
            Deliver(next.first, next.second.get());
        next.second.reset();
        hold.lock();
    }
    // Delivery stopped with events left: the taken ones leave the front.
    events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(head));
    head = 0;
}

void KEventQueue::SetReady(bool isReady) {
    {
        std::lock_guard<std::mutex> hold(mutex);
        ready = isReady;
    }
    wake.notify_one();
}

size_t KEventQueue::Pending() const {
    std::lock_guard<std::mutex> hold(mutex);
    return events.size() - head;
}

bool KEventQueue::CanDeliver() const {
    // Events for the application wait until it has a callback.
    const bool hasReceiver = delivery || CallbackRegistered();
    return ready && hasReceiver && !IsEmpty() && !LibraryStopping();
}

bool KEventQueue::StillDelivering() const {
    const bool hasReceiver = delivery || CallbackRegistered();
    return !ending.load(std::memory_order_acquire) && ready.load(std::memory_order_acquire) &&
           hasReceiver && !LibraryStopping();
}

void KEventQueue::Dispatch() {
    // The events waiting are taken all at once, so that a busy queue costs
    // one lock per batch rather than per event; the two lists trade places,
    // each keeping its room. Before each delivery the queue is asked again
    // whether it still delivers, and what it no longer may goes back in
    // front of the list, in its order.
    std::vector<Entry> batch;
    std::unique_lock<std::mutex> hold(mutex, std::defer_lock);
    for (;;) {
        hold.lock();
        if (!ending && !CanDeliver())
            AwaitMoreAwake(hold);
        // The stopping flag is not signalled: a stopping library destroys
        // its devices next, which ends the wait.
        while (!ending && !CanDeliver()) {
            sleeping.store(true, std::memory_order_release);
            wake.wait(hold);
            sleeping.store(false, std::memory_order_relaxed);
        }
        if (ending)
            return;
        batch.swap(events);
        hold.unlock();
        size_t next = 0;
        for (; next < batch.size() && StillDelivering(); ++next) {
            Deliver(batch[next].first, batch[next].second.get());
            batch[next].second.reset();
        }
        if (next < batch.size()) {
            hold.lock();
            PutBack(batch, next);
            hold.unlock();
        }
        batch.clear();
    }
}

void KEventQueue::AwaitMoreAwake(std::unique_lock<std::mutex>& hold) {
    // Events of a busy device come every few hundred nanoseconds: met awake,
    // they cost neither the dispatcher's sleep nor the queuer's wake-up. A
    // queue held back for another reason (not ready, no callback) sleeps at
    // once.
    constexpr auto kAwake = std::chrono::microseconds(20);
    if (!ready.load(std::memory_order_relaxed) || !IsEmpty() ||
        !(delivery || CallbackRegistered()) || LibraryStopping())
        return;
    const uint64_t seen = enqueued.load(std::memory_order_relaxed);
    hold.unlock();
    const auto until = std::chrono::steady_clock::now() + kAwake;
    for (unsigned n = 1;; ++n) {
        if (enqueued.load(std::memory_order_acquire) != seen ||
            ending.load(std::memory_order_relaxed))
            break;
        // The clock is read once in a while: the loop itself is the wait.
        if (n % 64 == 0 && std::chrono::steady_clock::now() >= until)
            break;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    hold.lock();
}

void KEventQueue::PutBack(std::vector<Entry>& batch, size_t from) {
    const auto left = batch.begin() + static_cast<std::ptrdiff_t>(from);
    events.insert(events.begin() + static_cast<std::ptrdiff_t>(head),
                  std::make_move_iterator(left), std::make_move_iterator(batch.end()));
}

void KEventQueue::Deliver(int object, VX9_EVENT* event) {
    DeliverTo(delivery, object, event);
}

void KEventQueue::DeliverTo(const Delivery& to, int object, VX9_EVENT* event) {
    try {
        if (to)
            to(object, event);
        else if (Monitor)
            Monitor->ExternEventHandler(object, event);
    } catch (const std::exception& e) {
        ReportFailure(e.what());
    } catch (...) {
        ReportFailure("unknown exception");
    }
}

// The dispatcher never takes the application down: the failure goes to
// crash.log and to the API log, and the next event is delivered.
void KEventQueue::ReportFailure(const char* what) {
    try {
        {
            KCrashLogger crash;
            crash.Log("Exception on event dispatcher %s: %s", name.c_str(), what);
        }
        if (Monitor)
            Monitor->Warning("Exception on event dispatcher %s [%s]", name.c_str(), what);
    } catch (...) {
    }
}
