#pragma once
// One queued AT command with what the modem needs when it writes it, and the
// bounded two-lane queue of such commands: the high lane (call control) is
// always served before the normal lane.

#include <cstddef>
#include <cstdint>
#include <deque>

#include "ROzozi/kstring.h"
#include "gsm/ModemStates.h"

class KGsmModem;

// Called by the modem with the final result that ended its command.
using ModemResponseHandler = bool (KGsmModem::*)(ModemEvents);

enum ATCommandPriority : int32_t { acpNormal = 0, acpHigh = 1 };

// A state of 0 means "unchanged" when the command is written, so a queued
// command never moves the modem to Ready nor the SMS states back to Idle.
struct ATFifoElement {
    ATFifoElement() = default;
    ATFifoElement(const rozozi::kstring& text, ModemResponseHandler handler,
                  ModemSmsWriteState write, ATCommandPriority priority, uint32_t timeout)
        : command(text), smsWriteState(write), handler(handler), priority(priority),
          timeout(timeout) {}
    ATFifoElement(const rozozi::kstring& text, ModemResponseHandler handler,
                  ModemSmsReadState read, ATCommandPriority priority, uint32_t timeout)
        : command(text), smsReadState(read), handler(handler), priority(priority),
          timeout(timeout) {}
    ATFifoElement(const rozozi::kstring& text, ModemResponseHandler handler, ModemState state,
                  ATCommandPriority priority, uint32_t timeout)
        : command(text), modemState(state), handler(handler), priority(priority),
          timeout(timeout) {}
    ATFifoElement(const rozozi::kstring& text, ModemResponseHandler handler,
                  ATCommandPriority priority, uint32_t timeout)
        : command(text), handler(handler), priority(priority), timeout(timeout) {}
    ATFifoElement(const rozozi::kstring& text, ModemState state, ModemSmsReadState read,
                  ModemSmsWriteState write, ModemResponseHandler handler,
                  ATCommandPriority priority, uint32_t timeout)
        : command(text), modemState(state), smsReadState(read), smsWriteState(write),
          handler(handler), priority(priority), timeout(timeout) {}

    rozozi::kstring command;  // without line terminator
    ModemState modemState = mdsReady;
    ModemSmsReadState smsReadState = msrIdle;
    ModemSmsWriteState smsWriteState = mswIdle;
    ModemResponseHandler handler = nullptr;
    ATCommandPriority priority = acpNormal;
    uint32_t timeout = 0;  // ms until the recovery begins
    // The command carries a secret (the SIM PIN): logs show it masked.
    bool secret = false;

    // The command as log lines may show it.
    rozozi::kstring LogText() const;
};

class KATCommandQueue {
public:
    static constexpr size_t Capacity = 64;

    KATCommandQueue() = default;
    // The copy starts with an empty last-popped slot: the modem drains a copy
    // of a model's list and the model's own list stays as it was.
    KATCommandQueue(const KATCommandQueue& other) : high(other.high), normal(other.normal) {}
    KATCommandQueue& operator=(const KATCommandQueue& other) {
        high = other.high;
        normal = other.normal;
        return *this;
    }

    // A full queue drops the element; callers that must know test IsFull.
    void Enqueue(ATFifoElement element);
    // Moves the next element (high lane first) into the last-popped slot and
    // returns it; valid until the next Pop. The queue must not be empty.
    ATFifoElement& Pop();

    bool IsEmpty() const { return high.empty() && normal.empty(); }
    size_t Size() const { return high.size() + normal.size(); }
    bool IsFull() const { return Size() >= Capacity; }
    // Empties both lanes; the last-popped slot is kept.
    void Clear();

private:
    std::deque<ATFifoElement> high;
    std::deque<ATFifoElement> normal;
    ATFifoElement lastPopped;
};
