/*
 * The fake installs itself as the process's KDeviceNode, so code that opens the watchdog through
 * that interface reaches it for as long as the object lives. Open, Write and Close change counters
 * under one mutex and signal a condition variable. A test thread reads the counters or blocks in a
 * wait until the code under test, on another thread, has moved them far enough.
 */
#pragma once
// A /dev/watchdog for the board application's tests: it counts the pings
// (one byte each), can be missing or fail its writes, and lets a test wait
// for a count of pings or for the device's close. Any other node is absent.

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "board/Arch/DaVinci/KDeviceNode.h"

namespace board::test {

class KTestWatchdogNode : public KDeviceNode {
public:
    static constexpr int kDescriptor = 41;

    KTestWatchdogNode() { KDeviceNode::Install(this); }
    ~KTestWatchdogNode() override { KDeviceNode::Install(nullptr); }

    int Open(const std::string& path, int flags) override {
        std::lock_guard<std::mutex> hold(lock);
        if (path != "/dev/watchdog" || missing)
            return -ENOENT;
        openFlags = flags;
        isOpen = true;
        changed.notify_all();
        return kDescriptor;
    }
    int Close(int descriptor) override {
        std::lock_guard<std::mutex> hold(lock);
        // Closing twice gives -EBADF and leaves the count alone, so Closes() counts real
        // open-to-closed changes.
        if (descriptor != kDescriptor || !isOpen)
            return -EBADF;
        isOpen = false;
        ++closes;
        changed.notify_all();
        return 0;
    }
    long Write(int descriptor, const void* data, size_t size) override {
        std::lock_guard<std::mutex> hold(lock);
        if (descriptor != kDescriptor || !isOpen)
            return -EBADF;
        // A write is counted before failing is looked at, so WaitForWrites also sees pings that
        // return -EIO.
        ++writes;
        if (size != 1 || *static_cast<const unsigned char*>(data) != 0)
            ++badPings;
        changed.notify_all();
        return failing ? -EIO : long(size);
    }

    int Writes() {
        std::lock_guard<std::mutex> hold(lock);
        return writes;
    }
    int Closes() {
        std::lock_guard<std::mutex> hold(lock);
        return closes;
    }
    bool IsOpen() {
        std::lock_guard<std::mutex> hold(lock);
        return isOpen;
    }
    bool WaitForWrites(int count) {
        return WaitFor([&] { return writes >= count; });
    }
    bool WaitForClose() {
        // closes is not reset by a later Open, so one past close satisfies this wait.
        return WaitFor([&] { return closes > 0; });
    }

    bool missing = false;
    bool failing = false;
    int openFlags = -1;
    int badPings = 0;

private:
    template <typename Predicate>
    bool WaitFor(Predicate predicate) {
        // The predicate runs with the mutex held, so it must read the fields directly; calling
        // Writes() there would lock the mutex twice.
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(20), predicate);
    }

    std::mutex lock;
    std::condition_variable changed;
    bool isOpen = false;
    int writes = 0;
    int closes = 0;
};

}  // namespace board::test
