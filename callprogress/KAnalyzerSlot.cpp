#include "callprogress/KAnalyzerSlot.h"

KAnalyzerSlot::KHold::KHold(KAnalyzerSlot& owner) : slot(owner) {
    slot.lock.lock();
    ++slot.depth;
}

KAnalyzerSlot::KHold::~KHold() {
    std::vector<std::function<void()>> actions;
    if (--slot.depth == 0)
        actions.swap(slot.deferred);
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
