#include "VX9/KEventQueue.h"

#include <algorithm>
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
    {
        std::lock_guard<std::mutex> hold(mutex);
        events.emplace_back(object, std::move(event));
    }
    wake.notify_one();
}

void KEventQueue::Flush(const Delivery& deliver) {
    if (mode == Mode::Dispatcher) {
        // Only events that wait are worth a wake-up: the board flushes after
        // every buffer, and waking a drained dispatcher costs a context
        // switch for nothing. Checked under the lock the dispatcher waits
        // with, so no wake-up is lost.
        bool waiting;
        {
            std::lock_guard<std::mutex> hold(mutex);
            waiting = !events.empty();
        }
        if (waiting)
            wake.notify_all();
        return;
    }
    std::unique_lock<std::mutex> hold(mutex);
    while (ready && !events.empty() && !LibraryStopping()) {
        std::pair<int, KEventBlock> next = std::move(events.front());
        events.pop_front();
        hold.unlock();
        if (deliver)
            DeliverTo(deliver, next.first, next.second.get());
        else
            Deliver(next.first, next.second.get());
        next.second.reset();
        hold.lock();
    }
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
    return events.size();
}

bool KEventQueue::CanDeliver() const {
    // Events for the application wait until it has a callback.
    const bool hasReceiver = delivery || CallbackRegistered();
    return ready && hasReceiver && !events.empty() && !LibraryStopping();
}

bool KEventQueue::StillDelivering() const {
    const bool hasReceiver = delivery || CallbackRegistered();
    return !ending.load(std::memory_order_acquire) && ready.load(std::memory_order_acquire) &&
           hasReceiver && !LibraryStopping();
}

void KEventQueue::Dispatch() {
    // The events waiting are taken all at once, so that a busy queue costs
    // one lock (and, with a producer waiting on it, one wake-up) per batch
    // rather than per event; before each delivery the queue is asked again
    // whether it still delivers, and what it no longer may goes back in
    // front of the list, in its order.
    std::deque<std::pair<int, KEventBlock>> batch;
    std::unique_lock<std::mutex> hold(mutex);
    for (;;) {
        // The stopping flag is not signalled: a stopping library destroys
        // its devices next, which ends the wait.
        wake.wait(hold, [this] { return ending || CanDeliver(); });
        if (ending)
            return;
        batch.swap(events);
        hold.unlock();
        while (!batch.empty() && StillDelivering()) {
            Deliver(batch.front().first, batch.front().second.get());
            batch.pop_front();
        }
        hold.lock();
        if (!batch.empty()) {
            events.insert(events.begin(), std::make_move_iterator(batch.begin()),
                          std::make_move_iterator(batch.end()));
            batch.clear();
        }
    }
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
