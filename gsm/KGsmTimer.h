#pragma once
// The context of a modem timer: the object and the member function to call.
// Every timer of one object shares one target; the object clears it before
// it goes away, and a callback holds the target's lock while it runs, so no
// callback runs on a destroyed object and the destruction waits for one
// that is running. Starting a timer takes only the ids lock, never the
// target's lock, so a thread that holds the object's own locks can start
// timers while a callback waits for those locks.
//
// A record also carries the object's timer epoch when it was started: the
// object refuses a callback of an older epoch (one that the timer thread
// had already taken when the object stopped its timers), and checks it
// under its own lock, so that nothing runs after a stop. Epoch 0 is
// accepted in every epoch.

#include <memory>
#include <mutex>

template <class T>
struct KGsmTimerTarget {
    explicit KGsmTimerTarget(T* owner) : object(owner) {}
    std::recursive_mutex lock;
    std::mutex ids;
    T* object;
};

template <class T>
struct KGsmTimer {
    using Member = void (T::*)();

    KGsmTimer(std::shared_ptr<KGsmTimerTarget<T>> owner, Member function, unsigned started)
        : target(std::move(owner)), member(function), epoch(started) {}

    // Frees the record, then calls the member on a live object.
    static void TimerCallback(void* context) {
        auto* self = static_cast<KGsmTimer*>(context);
        const std::shared_ptr<KGsmTimerTarget<T>> target = self->target;
        unsigned id;
        {
            std::lock_guard<std::mutex> idHold(target->ids);
            id = self->id;
        }
        const Member member = self->member;
        const unsigned started = self->epoch;
        delete self;
        std::lock_guard<std::recursive_mutex> hold(target->lock);
        T* object = target->object;
        if (object && object->BeginTimer(id, started)) {
            (object->*member)();
            object->EndTimer();
        }
    }

    std::shared_ptr<KGsmTimerTarget<T>> target;
    Member member;
    unsigned epoch;
    unsigned id = 0;  // written under the ids lock once started
};
