#pragma once
// Waits for the stack thread of the linked-in stack, for tests and the fuzz
// target alike.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "KIsdn/System/IsdnMsgQueue.h"
#include "KIsdn/System/KIsdnThread.h"
#include "KIsdnHarness.h"

namespace isdntest {

// Waits until the stack thread has handled everything queued before: a
// marker record goes to the link manager, whose handler is wrapped.
class KStackDrain {
public:
    KStackDrain() {
        Current() = this;
        previous = IsdnThread_setEntry(imLinkManager, &OnRecord);
    }
    ~KStackDrain() {
        IsdnThread_setEntry(imLinkManager, previous);
        Current() = nullptr;
    }
    KStackDrain(const KStackDrain&) = delete;
    KStackDrain& operator=(const KStackDrain&) = delete;

    bool Drain(unsigned int ms = kPatienceMs) {
        std::unique_lock<std::mutex> hold(mutex);
        const uint64_t wanted = ++posted;
        hold.unlock();
        if (!IsdnQueue_post<IsdnEvent>(-1, kMarker, imLinkManager, imLinkManager))
            return false;
        hold.lock();
        return seen.wait_for(hold, std::chrono::milliseconds(ms), [&] { return done >= wanted; });
    }

private:
    static constexpr uint8_t kMarker = 201;
    static KStackDrain*& Current() {
        static KStackDrain* current = nullptr;
        return current;
    }
    static void OnRecord(IsdnEvent& record) {
        KStackDrain& self = *Current();
        if (record.msgType != kMarker)
            return self.previous(record);
        std::lock_guard<std::mutex> hold(self.mutex);
        ++self.done;
        self.seen.notify_all();
    }
    IsdnModuleEntry previous = nullptr;
    std::mutex mutex;
    std::condition_variable seen;
    uint64_t posted = 0;
    uint64_t done = 0;
};

}  // namespace isdntest
