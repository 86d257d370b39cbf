#pragma once
// The place of a channel's answer analyser, which the application may swap
// (answer analysis or media-server analytics) while tone reports, ticks and
// analytics timers reach it from other threads. Every use and every swap
// holds one recursive lock, so no report runs in a destroyed analyser.
// What an analyser must do outside that lock (a disconnection, which takes
// the channel's call locks) it defers: the outermost holder runs it after
// releasing the lock.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "callprogress/IAnalyzer.h"

class KAnalyzerSlot {
public:
    explicit KAnalyzerSlot(std::unique_ptr<IAnalyzer> first) : analyzer(std::move(first)) {}

    // Runs use(analyzer) under the lock; the deferred actions follow.
    template <typename Use>
    decltype(auto) With(Use use) {
        KHold hold(*this);
        return use(*analyzer);
    }
    // The previous analyser is destroyed under the lock.
    void Replace(std::unique_ptr<IAnalyzer> next);
    // Only while the lock is held by the caller's thread.
    void Defer(std::function<void()> action);
    // Deferred when the caller's thread holds the lock, else run now.
    void RunOutside(std::function<void()> action);
    // The analyser in place, for queries that know no report is running.
    IAnalyzer& Current() const { return *analyzer; }

private:
    class KHold {
    public:
        explicit KHold(KAnalyzerSlot& slot);
        ~KHold();

    private:
        KAnalyzerSlot& slot;
    };

    std::recursive_mutex lock;
    int depth = 0;  // holds of the owning thread
    std::atomic<std::thread::id> holder{};
    std::vector<std::function<void()>> deferred;
    std::unique_ptr<IAnalyzer> analyzer;
};
