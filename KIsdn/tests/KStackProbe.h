#pragma once
// Stands in for LAPD and the Q.931 side in the stack thread of the linked-in
// stack: every record routed to them is copied into one mailbox, in order.

#include "KIsdn/System/IsdnMsgQueue.h"
#include "KIsdn/System/IsdnMsgs.h"
#include "KIsdn/System/KIsdnThread.h"
#include "KMailbox.h"

#include <ostream>
#include <vector>

namespace isdntest {

struct KRouted {
    uint8_t destination;
    uint8_t type;
    int32_t nai;
    uint8_t source;
    int32_t callId = 0;   // Q.931 timers
    int32_t timerId = 0;  // LAPD index or Q.931 timer id
};

inline bool operator==(const KRouted& a, const KRouted& b) {
    return a.destination == b.destination && a.type == b.type && a.nai == b.nai &&
           a.source == b.source && a.callId == b.callId && a.timerId == b.timerId;
}
inline void PrintTo(const KRouted& r, std::ostream* os) {
    *os << "{dst " << int(r.destination) << " type " << int(r.type) << " nai " << r.nai << " src "
        << int(r.source) << " call " << r.callId << " timer " << r.timerId << "}";
}

// A record that only marks a point in the queue.
constexpr uint8_t kProbeType = 200;

class KStackProbe {
public:
    KStackProbe() {
        Current() = this;
        previousLapd = IsdnThread_setEntry(imLapd, &OnRecord);
        previousQ931 = IsdnThread_setEntry(imQ931, &OnRecord);
    }
    ~KStackProbe() {
        IsdnThread_setEntry(imLapd, previousLapd);
        IsdnThread_setEntry(imQ931, previousQ931);
        Current() = nullptr;
    }
    KStackProbe(const KStackProbe&) = delete;
    KStackProbe& operator=(const KStackProbe&) = delete;

    // Waits until the stack thread has handled everything queued before now;
    // the records routed meanwhile stay in the mailbox.
    bool Drain(unsigned int ms) {
        if (!IsdnQueue_post<IsdnEvent>(-1, kProbeType, imLinkManager, imLapd))
            return false;
        std::unique_lock<std::mutex> hold(mutex);
        const uint64_t wanted = ++probesPosted;
        return seen.wait_for(hold, std::chrono::milliseconds(ms),
                             [&] { return probesSeen >= wanted; });
    }
    // The records routed so far, probes left out.
    std::vector<KRouted> Taken() {
        std::vector<KRouted> all;
        while (auto r = routed.Wait(0))
            all.push_back(*r);
        return all;
    }

    KMailbox<KRouted> routed;

private:
    static KStackProbe*& Current() {
        static KStackProbe* current = nullptr;
        return current;
    }
    static void OnRecord(IsdnEvent& record) {
        KStackProbe& probe = *Current();
        if (record.msgType == kProbeType) {
            std::lock_guard<std::mutex> hold(probe.mutex);
            ++probe.probesSeen;
            probe.seen.notify_all();
            return;
        }
        KRouted copy{record.dstModule, record.msgType, record.nai, record.srcModule};
        if (record.msgType == ISDN_TIMER_EXPIRED && record.dstModule == imLapd)
            copy.timerId = static_cast<LapdTimerMsg&>(record).timerIndex;
        if (record.msgType == ISDN_TIMER_EXPIRED && record.dstModule == imQ931) {
            copy.callId = static_cast<Q931TimerMsg&>(record).callId;
            copy.timerId = static_cast<Q931TimerMsg&>(record).timerId;
        }
        probe.routed.Push(copy);
    }

    IsdnModuleEntry previousLapd;
    IsdnModuleEntry previousQ931;
    std::mutex mutex;
    std::condition_variable seen;
    uint64_t probesPosted = 0;
    uint64_t probesSeen = 0;
};

}  // namespace isdntest
