#pragma once
// The engine's timers: one heap of one-shot entries ordered by due time,
// which the host's worker polls. Callbacks run in the polling thread, one at
// a time and without the heap's own lock, so a callback may schedule or
// cancel entries (its own retransmission, a refresh).

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace icekit {

class KTimerHeap {
public:
    // Receives the entry's own due time, so a chain of timers keeps its
    // schedule whatever the polling granularity.
    using Callback = std::function<void(uint64_t dueMs)>;
    using Handle = uint64_t;
    static constexpr Handle kNone = 0;

    Handle Schedule(uint64_t dueMs, Callback callback);
    // False when the entry already ran or was cancelled.
    bool Cancel(Handle handle);
    // Runs every entry due at nowMs, earliest first (equal times in the
    // order scheduled); entries that become due by running others run too.
    size_t Poll(uint64_t nowMs);
    size_t Size() const;
    // The earliest due time, or UINT64_MAX when empty.
    uint64_t NextDue() const;

private:
    struct Entry {
        Handle handle;
        Callback callback;
    };
    mutable std::mutex lock;
    std::multimap<uint64_t, Entry> byDue;
    std::map<Handle, std::multimap<uint64_t, Entry>::iterator> byHandle;
    Handle lastHandle = kNone;
};

}  // namespace icekit
