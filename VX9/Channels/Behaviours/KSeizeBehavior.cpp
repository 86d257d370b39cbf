/*
 * Starts an outgoing seize through the channel's InternalSeize and takes its outcome in
 * OnSeizeResult, which may run on another thread or before InternalSeize returns. The outcome is
 * kept in reason and state; the mode decides whether it is also raised as a channel event or only
 * read by the waiting SyncSeize.
 */
#include "VX9/Channels/Behaviours/KSeizeBehavior.h"

#include "ROzozi/KHostSystem.h"
#include "VX9/vx9api.h"

namespace {

// The answer of a failed synchronous seize, by failure reason.
struct KSeizeFailure {
    int32_t reason;
    int result;
};
constexpr KSeizeFailure SeizeFailures[] = {
    {1, ksLocked},
    {2, ksInvalidState},
    {3, ksBusy},
    {4, ksLocked},
};

// What KHostSystem::WaitEvent answers.
enum KWaited { kwSignalled = 0, kwError = 1, kwTimedOut = 2 };

}  // namespace

KSeizeBehavior::~KSeizeBehavior() {
    CloseEvent();
}

const char* KSeizeBehavior::StateName(State value) {
    switch (value) {
        case Waiting:
            return "Waiting";
        case Seized:
            return "Seized";
        case Failed:
            return "Failed";
    }
    return "unknown";
}

void KSeizeBehavior::Seize(const char* params) {
    mode.store(Asynchronous);
    channel.InternalSeize(params);
    channel.OnCallBegin(kcsOutgoing);
}

int KSeizeBehavior::SyncSeize(const char* params) {
    // Mode, state and event must be ready before InternalSeize, since the result may arrive while
    // it runs; the wait below is then skipped.
    mode.store(Synchronous);
    state.store(Waiting);
    OpenEvent();
    try {
        channel.InternalSeize(params);
        channel.OnCallBegin(kcsOutgoing);
    } catch (...) {
        CloseEvent();
        throw;
    }
    if (state.load() == Waiting) {
        void* waitOn;
        {
            std::lock_guard<std::mutex> hold(eventLock);
            waitOn = event;
        }
        // The handle stays open until CloseEvent below: only this thread closes it.
        int waited = KHostSystem::WaitEvent(waitOn, timeout.load());
        CloseEvent();
        if (waited == kwError)
            return ksFail;
        // A result stored just as the wait runs out still counts: the time-out is reported only
        // while the state is Waiting.
        if (waited != kwSignalled && state.load() == Waiting)
            return ksTimeOut;
    } else {
        CloseEvent();
    }
    return state.load() == Seized ? ksSuccess : FailureResult();
}

int KSeizeBehavior::FailureResult() const {
    int32_t why = reason.load();
    for (const KSeizeFailure& failure : SeizeFailures)
        if (failure.reason == why)
            return failure.result;
    // A failure of another reason is still a failure.
    return ksFail;
}

void KSeizeBehavior::SetTimeout(uint32_t ms) {
    // 60000 is accepted; 60001 gives 7000, not the value set before. A wait already running keeps
    // the time-out it started with.
    if (ms > MaxTimeoutMs) {
        channel.Log(klWarning, "\"SeizeTimeout\"=%d, invalid value (>60s), using default(7s)",
                    static_cast<int>(ms));
        ms = DefaultTimeoutMs;
    }
    timeout.store(ms);
}

void KSeizeBehavior::OnSeizeResult(bool seized, int why) {
    // Stored before the state, because SyncSeize reads the state first and then the reason.
    reason.store(why);
    state.store(seized ? Seized : Failed);
    {
        std::lock_guard<std::mutex> hold(eventLock);
        // The lock is held while signalling so that CloseEvent cannot close the handle in between.
        // After a timed-out SyncSeize the handle is null and the mode still Synchronous, so a late
        // result is stored without raising an event.
        if (event)
            KHostSystem::PulseSystemEvent(event);
    }
    if (mode.load() == Asynchronous)
        channel.RaiseEvent(seized ? EvSeizeSuccess : EvSeizeFail, why);
}

void KSeizeBehavior::OpenEvent() {
    void* created = KHostSystem::CreateSystemEvent(nullptr);
    std::lock_guard<std::mutex> hold(eventLock);
    // Replaces a handle that is still open, so at most one belongs to the behaviour.
    if (event)
        KHostSystem::CloseSystemEvent(event);
    event = created;
}

void KSeizeBehavior::CloseEvent() {
    void* closing;
    {
        std::lock_guard<std::mutex> hold(eventLock);
        closing = event;
        event = nullptr;
    }
    if (closing)
        KHostSystem::CloseSystemEvent(closing);
}
