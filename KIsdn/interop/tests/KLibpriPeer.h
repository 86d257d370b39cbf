#pragma once
// libpri, a Q.921/Q.931 stack of its own, as the far end of one D channel.
// It runs in the test's thread only: frames for it are handed over with
// Receive(), frames it writes go to the sink. libpri reads and writes HDLC
// frames with their two FCS octets (computed by the driver below it), so
// two octets are added on the way in and stripped on the way out.

// libpri's header declares its C functions without C linkage for C++.
extern "C" {
#include <libpri.h>
}

#include <sys/time.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace isdntest {

// What one libpri event carried, copied before the next call into libpri.
struct KPriEvent {
    int type = 0;
    int channel = 0;
    int cause = 0;
    q931_call* call = nullptr;
    std::string called;
    std::string calling;
    int calledPlan = -1;
    int callingPlan = -1;
    int callingPresentation = -1;  // presentation << 5 | screening
};

class KLibpriPeer {
public:
    using Frame = std::vector<uint8_t>;
    using Sink = std::function<void(const Frame&)>;

    // libpri offers no way to free a controller: each one stays reachable
    // (and silent) for the rest of the process.
    KLibpriPeer(int nodeType, Sink sink, int switchType = PRI_SWITCH_EUROISDN_E1)
        : sink(std::move(sink)) {
        Diagnostics().clear();
        pri_set_error(&OnText);
        pri_set_message(&OnText);
        pri = pri_new_cb(-1, nodeType, switchType, &OnRead, &OnWrite, this);
        if (!pri)
            throw std::runtime_error("pri_new_cb failed");
        Retained().push_back(pri);
        pri_set_debug(pri, PRI_DEBUG_Q921_STATE | PRI_DEBUG_Q931_STATE | PRI_DEBUG_Q931_DUMP);
    }
    KLibpriPeer(const KLibpriPeer&) = delete;
    KLibpriPeer& operator=(const KLibpriPeer&) = delete;

    struct pri* Pri() const {
        return pri;
    }

    // A frame of our stack (without FCS) read by libpri.
    void Receive(const Frame& frame) {
        pending = frame;
        pending.push_back(0x00);  // FCS, not checked above the driver
        pending.push_back(0x00);
        Take(pri_check_event(pri));
    }
    // A speech call from libpri on one channel, exclusive unless told
    // otherwise, the called number national and complete; null when libpri
    // refused it.
    q931_call* Setup(int channel, std::string called, std::string calling, int callingPlan,
                     int presentation, int exclusive = 1) {
        q931_call* call = pri_new_call(pri);
        if (!call)
            return nullptr;
        pri_sr* request = pri_sr_new();
        pri_sr_set_channel(request, channel, exclusive, 0);
        pri_sr_set_bearer(request, PRI_TRANS_CAP_SPEECH, PRI_LAYER_1_ALAW);
        pri_sr_set_called(request, called.data(), PRI_NATIONAL_ISDN, 1);
        pri_sr_set_caller(request, calling.data(), nullptr, callingPlan, presentation);
        const int refused = pri_setup(pri, call, request);
        pri_sr_free(request);
        return refused ? nullptr : call;
    }
    // Runs libpri's timers that are due by now (they run on the real
    // clock).
    void RunTimers() {
        const timeval* next = pri_schedule_next(pri);
        if (!next)
            return;
        timeval now{};
        gettimeofday(&now, nullptr);
        if (timercmp(next, &now, <=))
            Take(pri_schedule_run(pri));
    }

    // Its events so far, and the Q.931 messages it wrote (without header
    // and FCS); not kept when onEvent is set.
    std::vector<KPriEvent> events;
    std::vector<Frame> messages;
    // Handed each event instead of keeping it (a far end that answers on
    // its own); it may call into libpri.
    std::function<void(const KPriEvent&)> onEvent;

    // libpri's own lines, to explain a failure.
    static std::string& Diagnostics() {
        static std::string text;
        return text;
    }

private:
    // Never destroyed, so that what it holds stays reachable at exit.
    static std::vector<struct pri*>& Retained() {
        static auto* all = new std::vector<struct pri*>;
        return *all;
    }
    static void OnText(struct pri*, char* text) { Diagnostics() += text; }
    static KLibpriPeer& Of(struct pri* controller) {
        return *static_cast<KLibpriPeer*>(pri_get_userdata(controller));
    }
    static int OnRead(struct pri* controller, void* buffer, int length) {
        KLibpriPeer& self = Of(controller);
        Frame frame = std::exchange(self.pending, {});
        if (frame.empty() || static_cast<int>(frame.size()) > length)
            return -1;
        std::copy(frame.begin(), frame.end(), static_cast<uint8_t*>(buffer));
        return static_cast<int>(frame.size());
    }
    static int OnWrite(struct pri* controller, void* buffer, int length) {
        if (length < 2)
            return -1;
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        Frame frame(bytes, bytes + length - 2);
        KLibpriPeer& self = Of(controller);
        if (!self.onEvent && frame.size() > 4 && (frame[2] & 0x01) == 0)
            self.messages.emplace_back(frame.begin() + 4, frame.end());
        self.sink(frame);
        return length;
    }

    void Take(const pri_event* e) {
        if (!e)
            return;
        KPriEvent copy;
        copy.type = e->e;
        switch (e->e) {
            case PRI_EVENT_RESTART:
                copy.channel = e->restart.channel;
                break;
            case PRI_EVENT_RING:
                copy.channel = e->ring.channel;
                copy.call = e->ring.call;
                copy.called = e->ring.callednum;
                copy.calling = e->ring.callingnum;
                copy.calledPlan = e->ring.calledplan;
                copy.callingPlan = e->ring.callingplan;
                copy.callingPresentation = e->ring.callingpres;
                break;
            case PRI_EVENT_ANSWER:
                copy.channel = e->answer.channel;
                copy.call = e->answer.call;
                break;
            case PRI_EVENT_HANGUP:
            case PRI_EVENT_HANGUP_REQ:
            case PRI_EVENT_HANGUP_ACK:
                copy.channel = e->hangup.channel;
                copy.cause = e->hangup.cause;
                copy.call = e->hangup.call;
                break;
            default:
                break;
        }
        if (onEvent)
            onEvent(copy);
        else
            events.push_back(copy);
    }

    struct pri* pri = nullptr;
    Sink sink;
    Frame pending;
};

}  // namespace isdntest
