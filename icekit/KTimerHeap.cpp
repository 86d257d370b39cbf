/*
 * Keeps one-shot timers in a multimap ordered by due time, with a second map from handle to
 * multimap iterator so Cancel finds its entry without a scan; one mutex keeps the two in step.
 */
#include "icekit/KTimerHeap.h"

namespace icekit {

KTimerHeap::Handle KTimerHeap::Schedule(uint64_t dueMs, Callback callback) {
    std::lock_guard hold(lock);
    // Counting up before use makes the first handle 1, which leaves 0 for kNone.
    const Handle handle = ++lastHandle;
    // upper_bound keeps equal due times in scheduling order.
    auto at = byDue.emplace_hint(byDue.upper_bound(dueMs), dueMs, Entry{handle, std::move(callback)});
    byHandle.emplace(handle, at);
    return handle;
}

bool KTimerHeap::Cancel(Handle handle) {
    std::lock_guard hold(lock);
    auto found = byHandle.find(handle);
    if (found == byHandle.end())
        return false;
    byDue.erase(found->second);
    byHandle.erase(found);
    return true;
}

size_t KTimerHeap::Poll(uint64_t nowMs) {
    size_t ran = 0;
    for (;;) {
        uint64_t due;
        Callback callback;
        {
            std::lock_guard hold(lock);
            if (byDue.empty() || byDue.begin()->first > nowMs)
                return ran;
            auto first = byDue.begin();
            due = first->first;
            // The entry leaves both maps before its callback runs, so a Cancel of its own handle
            // from inside returns false.
            callback = std::move(first->second.callback);
            byHandle.erase(first->second.handle);
            byDue.erase(first);
        }
        callback(due);
        ++ran;
    }
}

size_t KTimerHeap::Size() const {
    std::lock_guard hold(lock);
    return byDue.size();
}

uint64_t KTimerHeap::NextDue() const {
    std::lock_guard hold(lock);
    return byDue.empty() ? UINT64_MAX : byDue.begin()->first;
}

}  // namespace icekit
