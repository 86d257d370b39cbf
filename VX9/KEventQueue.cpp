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

// Spins, awake and without a lock, until done() or the span is over. The
// clock is read once in a while: the loop itself is the wait.
template <typename Done>
void SpinFor(std::chrono::nanoseconds span, Done done) {
    const auto until = std::chrono::steady_clock::now() + span;
    for (unsigned n = 1; !done(); ++n) {
        if (n % 32 == 0 && std::chrono::steady_clock::now() >= until)
            return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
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
    // What was queued and never delivered is freed with the queue.
    std::lock_guard<std::mutex> hold(mutex);
    Gather();
}

void KEventQueue::Enqueue(int object, KEventBlock event) {
    if (!event)
        return;
    // Guessed empty: a dispatcher that keeps up has taken the list, and the
    // push costs one exchange on the list's line, no read before it.
    KEventLink* link = LinkEvent(std::move(event), object);
    while (!incoming.compare_exchange_weak(link->next, link, std::memory_order_seq_cst,
                                           std::memory_order_relaxed)) {
    }
    // A dispatcher that is awake takes this event, after those before it,
    // before it waits again: only a sleeping one is woken, once. It says
    // it sleeps before it looks at the list a last time, and this looks
    // after the push: one of the two sees the other.
    if (!sleeping.load(std::memory_order_seq_cst) || !sleeping.exchange(false))
        return;
    {
        // Taken so that a dispatcher between its last look and its wait
        // gets the notification.
        std::lock_guard<std::mutex> hold(mutex);
    }
    wake.notify_one();
}

void KEventQueue::Gather() {
    KEventLink* newest = incoming.exchange(nullptr, std::memory_order_acquire);
    if (!newest)
        return;
    // Turned round in place: the oldest first.
    KEventLink* oldest = nullptr;
    while (newest) {
        KEventLink* next = newest->next;
        newest->next = oldest;
        oldest = newest;
        newest = next;
    }
    while (oldest) {
        KEventLink* next = oldest->next;
        const int object = oldest->object;
        events.emplace_back(object, UnlinkEvent(oldest));
        oldest = next;
    }
}

size_t KEventQueue::IncomingCount() const {
    // Only a holder of the lock takes links off the list, and a pushed
    // link's successor never changes: the walk is safe beside Enqueue.
    size_t count = 0;
    for (const KEventLink* link = incoming.load(std::memory_order_acquire); link;
         link = link->next)
        ++count;
    return count;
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
            waiting = sleeping.load() && !IsEmpty();
        }
        if (waiting)
            wake.notify_all();
        return;
    }
    std::unique_lock<std::mutex> hold(mutex);
    while (ready && !LibraryStopping()) {
        if (head == events.size()) {
            // All taken: the room is reused for what was queued since.
            events.clear();
            head = 0;
            Gather();
            if (events.empty())
                break;
        }
        Entry next = std::move(events[head++]);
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
    return events.size() - head + IncomingCount();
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
            // Said before the last look at the list (in CanDeliver): an
            // Enqueue that pushed before it sees it and wakes this wait.
            sleeping.store(true, std::memory_order_seq_cst);
            if (!CanDeliver())
                wake.wait(hold);
            sleeping.store(false, std::memory_order_relaxed);
        }
        if (ending)
            return;
        Gather();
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
        const size_t taken = batch.size();
        batch.clear();
        LetEventsGather(taken);
    }
}

void KEventQueue::LetEventsGather(size_t taken) const {
    // A dispatcher that takes every event as soon as it is pushed pulls the
    // list's line away from the queuer at each event, and the queuer's next
    // push waits for it. While events come one by one the dispatcher leaves
    // the list alone for a moment after each batch, so that the queuer
    // pushes several on a line it holds and the dispatcher takes them in one
    // go; a batch as long as a busy one means the queuer is ahead, and the
    // dispatcher looks again at once.
    constexpr size_t kBusyBatch = 32;
    constexpr auto kGather = std::chrono::microseconds(2);
    if (taken == 0 || taken >= kBusyBatch)
        return;
    SpinFor(kGather, [this] { return ending.load(std::memory_order_relaxed); });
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
    hold.unlock();
    SpinFor(kAwake, [this] {
        return incoming.load(std::memory_order_relaxed) || ending.load(std::memory_order_relaxed);
    });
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
