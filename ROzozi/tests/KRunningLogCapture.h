/*
 * Registers a static callback as the running-log tap for as long as an object lives and stores
 * each line it receives in one process-wide list. The waiting calls sleep on a condition variable
 * that the callback signals, and test the list again under the mutex that guards its writes. The
 * list and the tap belong to the process, so captures must not overlap: a second one would clear
 * the lines of the first, and the end of either would remove the tap for both.
 */
#pragma once
// Collects the running-log lines of one test case.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ROzozi/KRunningLogSink.h"

class KRunningLogCapture {
public:
    struct Line {
        KLogLevel level;
        std::string text;
    };

    KRunningLogCapture() {
        {
            std::lock_guard<std::mutex> hold(State().lock);
            State().lines.clear();  // those of an earlier case
        }
        KSetRunningLogTap(&Tap);
    }
    ~KRunningLogCapture() { KSetRunningLogTap(nullptr); }

    // Waits (real time) until a line with that level and text was written.
    bool Await(KLogLevel level, const std::string& text, unsigned int ms = 10000) {
        std::unique_lock<std::mutex> hold(State().lock);
        return State().changed.wait_for(hold, std::chrono::milliseconds(ms),
                                        [&] { return CountLocked(level, text) > 0; });
    }
    // Waits (real time) until the lines so far satisfy the test.
    template <typename Test>
    bool AwaitLines(Test test, unsigned int ms = 10000) {
        // The test runs with the lock held, so it must not call Count or Lines: they would lock
        // the same non-recursive mutex again.
        std::unique_lock<std::mutex> hold(State().lock);
        return State().changed.wait_for(hold, std::chrono::milliseconds(ms),
                                        [&] { return test(State().lines); });
    }
    int Count(KLogLevel level, const std::string& text) {
        std::lock_guard<std::mutex> hold(State().lock);
        return CountLocked(level, text);
    }
    std::vector<Line> Lines() {
        std::lock_guard<std::mutex> hold(State().lock);
        return State().lines;
    }

private:
    struct Shared {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<Line> lines;
    };
    static Shared& State() {
        static Shared shared;
        return shared;
    }
    static void Tap(KLogLevel level, const char* text) {
        std::lock_guard<std::mutex> hold(State().lock);
        State().lines.push_back({level, text});
        State().changed.notify_all();
    }
    static int CountLocked(KLogLevel level, const std::string& text) {
        int n = 0;
        for (const Line& line : State().lines)
            n += line.level == level && line.text == text;
        return n;
    }
};
