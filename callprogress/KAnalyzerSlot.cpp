/*
 * Counts nested holds of the recursive lock, so that only the outermost release takes the queued
 * actions and runs them, on the releasing thread.
 */
#include "callprogress/KAnalyzerSlot.h"

KAnalyzerSlot::KHold::KHold(KAnalyzerSlot& owner) : slot(owner) {
    slot.lock.lock();
    if (slot.depth++ == 0)
        slot.holder = std::this_thread::get_id();
}

KAnalyzerSlot::KHold::~KHold() {
    std::vector<std::function<void()>> actions;
    if (--slot.depth == 0) {
        // Taken while still locked, because another thread may queue its own actions after the
        // unlock.
        actions.swap(slot.deferred);
        slot.holder = std::thread::id();
    }
    slot.lock.unlock();
    for (const auto& action : actions)
        action();
}

void KAnalyzerSlot::Replace(std::unique_ptr<IAnalyzer> next) {
    KHold hold(*this);
    analyzer.swap(next);
    // `next` now holds the previous analyser and ends with this scope, still
    // under the lock.
    next.reset();
}

void KAnalyzerSlot::Defer(std::function<void()> action) {
    deferred.push_back(std::move(action));
}

void KAnalyzerSlot::RunOutside(std::function<void()> action) {
    // Readable without the lock: only this thread ever stores its own id here.
    if (holder.load() == std::this_thread::get_id())
        deferred.push_back(std::move(action));
    else
        action();
}
