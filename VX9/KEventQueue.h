#pragma once
// A device's event list and its dispatcher thread: events are delivered one
// by one in the order in which they were queued, each block freed as soon
// as its delivery returns. A polled list has no thread of its own: the
// device's own event thread flushes it. Nothing is delivered while the device is not
// ready, while the application has no event callback (for a queue that
// delivers to the API monitor) or once the library is stopping; such events
// wait, and are freed with the queue.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "ROzozi/kstring.h"
#include "VX9/KEventBlock.h"

class KEventQueue {
public:
    // Where an event goes; the API monitor's delivery when not given.
    using Delivery = std::function<void(int object, VX9_EVENT* event)>;

    enum class Mode { Dispatcher, Polled };

    explicit KEventQueue(const rozozi::kstring& name, Delivery delivery = {}, bool ready = true,
                         Mode mode = Mode::Dispatcher);
    // Ends the dispatcher thread (after the delivery under way) and frees
    // what is still queued.
    ~KEventQueue();
    KEventQueue(const KEventQueue&) = delete;
    KEventQueue& operator=(const KEventQueue&) = delete;

    void Enqueue(int object, KEventBlock event);
    // Polled list: delivers, in the caller's thread, every event queued,
    // including those queued meanwhile, until the list is empty or the
    // library stops; to deliver when given, else to the list's delivery.
    // The lock is not held while an event is delivered. A dispatcher list
    // is only woken.
    void Flush(const Delivery& deliver = {});
    // Board devices deliver only once they are ready.
    void SetReady(bool ready);
    size_t Pending() const;
    // Wakes every queue of the process: the application registered its
    // event callback, events that waited for it may go.
    static void WakeAll();

private:
    using Entry = std::pair<int, KEventBlock>;
    static constexpr size_t kCacheLine = 64;

    void Dispatch();
    bool CanDeliver() const;
    // CanDeliver for an event already taken from the list, without the lock.
    bool StillDelivering() const;
    void Deliver(int object, VX9_EVENT* event);
    void DeliverTo(const Delivery& to, int object, VX9_EVENT* event);
    void ReportFailure(const char* what);
    void Wake();
    // Callers hold the lock. The look at the incoming list is ordered with
    // the dispatcher's word that it sleeps and with Enqueue's push and its
    // look at that word.
    bool IsEmpty() const {
        return head == events.size() && !incoming.load(std::memory_order_seq_cst);
    }
    // Under the lock: what was queued since moves, oldest first, behind the
    // events waiting.
    void Gather();
    size_t IncomingCount() const;
    void PutBack(std::vector<Entry>& batch, size_t from);
    // With the lock held and the list merely empty: looks for more events
    // for a short while, without the lock, before the dispatcher sleeps.
    void AwaitMoreAwake(std::unique_lock<std::mutex>& hold);
    // Without the lock, after a batch of taken events: a short pause while
    // events come one by one.
    void LetEventsGather(size_t taken) const;

    // Read by the dispatcher before each delivery: kept off the cache line
    // that every Enqueue writes.
    rozozi::kstring name;
    Delivery delivery;
    // Written under the lock; read without it between the deliveries of a
    // batch.
    std::atomic<bool> ready;
    const Mode mode;
    std::atomic<bool> ending{false};

    alignas(kCacheLine) mutable std::mutex mutex;
    // The events taken from the incoming list and waiting are events[head..]:
    // a polled list takes them one by one from the front, a dispatcher all at
    // once (head stays 0 there). The room is kept, so a queue in service
    // allocates nothing per event.
    std::vector<Entry> events;
    size_t head = 0;
    alignas(kCacheLine) std::condition_variable wake;
    // Whether the dispatcher waits for a wake-up: set by the dispatcher
    // under the lock, cleared by the Enqueue that wakes it, read by Flush,
    // which only nudges; off the lock's line, which the dispatcher writes
    // at every batch.
    alignas(kCacheLine) std::atomic<bool> sleeping{false};
    // Enqueue takes no lock: each event is pushed on this list, newest
    // first, through its block's link; whoever holds the lock takes the
    // whole list at once and turns it round.
    alignas(kCacheLine) std::atomic<KEventLink*> incoming{nullptr};
    std::thread thread;
};
