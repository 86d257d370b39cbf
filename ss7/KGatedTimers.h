#pragma once
// The one-shot timers of one protocol object (a level-2 or a level-3 link),
// indexed by the protocol's timer number. An expiry reaches the owner only
// while the owner lives (the gate closes in the owner's destructor and waits
// for a callback in flight) and only when the timer is still the one armed:
// an expiry that the timer thread took before the timer was stopped or
// restarted is recognised as stale by Claim and changes nothing.

#include <memory>
#include <mutex>
#include <vector>

#include "ss7/KTimerService.h"

class KGatedTimers {
public:
    // What an expiry calls, with the gate open; the owner takes its own
    // locks and then asks Claim whether the expiry is still current.
    class Owner {
    public:
        virtual ~Owner() = default;
        virtual void TimerDue(int timer, const void* record) = 0;
    };

    KGatedTimers(Owner& owner, int count);
    // Closes the gate and stops every timer.
    ~KGatedTimers();
    KGatedTimers(const KGatedTimers&) = delete;
    KGatedTimers& operator=(const KGatedTimers&) = delete;

    // Arms the timer (stopping it first when it runs); returns its handle.
    unsigned Start(int timer, unsigned ms);
    void Stop(int timer);
    // From now on no expiry reaches the owner; waits for one in flight.
    void Close();
    // True once for the expiry of the timer that is armed; the timer then
    // counts as no longer running.
    bool Claim(int timer, const void* record);

    bool Running(int timer) const { return slots[timer].handle != 0; }
    unsigned Handle(int timer) const { return slots[timer].handle; }

private:
    struct Gate {
        std::mutex mutex;
        Owner* owner;
    };
    struct Record {
        std::shared_ptr<Gate> gate;
        int timer;
    };
    struct Slot {
        unsigned handle = 0;
        Record* record = nullptr;
    };

    static void Expired(void* context);

    // The service the timers run on, fixed for the owner's life.
    KTimerService& service;
    std::shared_ptr<Gate> gate;
    std::vector<Slot> slots;
};
