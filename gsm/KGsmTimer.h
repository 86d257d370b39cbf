#pragma once
// The context of a modem timer: the object and the member function to call.
// Every timer of one object shares one target; the object clears it before
// it goes away, and a callback holds the target's lock while it runs, so no
// callback runs on a destroyed object and the destruction waits for one
// that is running. Starting a timer takes only the ids lock, never the
// target's lock, so a thread that holds the object's own locks can start
// timers while a callback waits for those locks.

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

    KGsmTimer(std::shared_ptr<KGsmTimerTarget<T>> owner, Member function)
        : target(std::move(owner)), member(function) {}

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
        delete self;
        std::lock_guard<std::recursive_mutex> hold(target->lock);
        if (target->object) {
            target->object->TimerFired(id);
            (target->object->*member)();
        }
    }

    std::shared_ptr<KGsmTimerTarget<T>> target;
    Member member;
    unsigned id = 0;  // written under the ids lock once started
};
