#pragma once
// A module system for tests: files under a folder of the test, and a journal
// of what the code under test asked of the system ("run insmod kgpio.ko",
// "sleep 666", "reboot", "exit 255") in place of doing it. Exit throws
// KModuleExit, so that code which ends the process returns to the test.
// Installs itself while it lives.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ROzozi/KClock.h"
#include "board/Common/ModuleSystem/KModuleSystem.h"

namespace board::test {

struct KModuleExit {
    int status;
};

// Lines recorded from any thread, in order.
class KJournal {
public:
    std::vector<std::string> Journal() const {
        std::lock_guard<std::mutex> hold(lock);
        return journal;
    }
    void ClearJournal() {
        std::lock_guard<std::mutex> hold(lock);
        journal.clear();
    }
    // Waits up to `limit` of real time until the journal holds n lines.
    bool AwaitJournal(size_t n, std::chrono::milliseconds limit) const {
        std::unique_lock<std::mutex> hold(lock);
        return recorded.wait_for(hold, limit, [&] { return journal.size() >= n; });
    }

protected:
    void Record(const std::string& line) {
        std::lock_guard<std::mutex> hold(lock);
        journal.push_back(line);
        recorded.notify_all();
    }

private:
    mutable std::mutex lock;
    mutable std::condition_variable recorded;
    std::vector<std::string> journal;
};

class KRecordingModuleSystem : public KModuleSystem, public KJournal {
public:
    // clock: when given, every sleep moves it on by its length.
    explicit KRecordingModuleSystem(std::string root, rozozi::KVirtualClock* clock = nullptr)
        : root(std::move(root)), clock(clock) {
        KModuleSystem::Install(this);
    }
    ~KRecordingModuleSystem() override { KModuleSystem::Install(nullptr); }

    const std::string& Root() override { return root; }
    int Run(const std::vector<std::string>& arguments, bool) override {
        std::string line = "run";
        for (const std::string& argument : arguments)
            line += " " + argument;
        Record(line);
        return runStatus;
    }
    void Reboot() override { Record("reboot"); }
    [[noreturn]] void Exit(int status) override {
        Record("exit " + std::to_string(status & 0xFF));
        throw KModuleExit{status};
    }
    void Sleep(uint32_t ms) override {
        Record("sleep " + std::to_string(ms));
        if (clock)
            clock->Advance(ms);
    }

    // The exit status every command reports.
    int runStatus = 0;

private:
    std::string root;
    rozozi::KVirtualClock* clock;
};

}  // namespace board::test
