#pragma once
// libss7, an independent ITU MTP2/MTP3 stack, as the far end of one of our
// signalling links, or of several in one link set (AddLink). Its D-channel transport reads and
// writes one HDLC frame per call on its descriptor, two FCS octets included; every libss7 call runs
// in the peer's own thread, on the wall clock (libss7 keeps its own timers).
// Its descriptor is always writable and it would send FISUs without pause, so
// the peer writes at most one frame per line interval.

extern "C" {
#include <libss7.h>
}
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/time.h>
#include <thread>
#include <vector>

namespace ss7interop {

class KLibss7Peer {
public:
    using Clock = std::chrono::steady_clock;

    KLibss7Peer(int fd, unsigned ownPc, unsigned adjacentPc, int slc,
                std::chrono::milliseconds lineInterval)
        : interval(lineInterval), adjacent(adjacentPc) {
        Current() = this;
        ss7_set_message(&Message);
        ss7_set_error(&Message);
        // libss7 calls back about its ISUP calls; the peer keeps none.
        ss7_set_call_null(&CallNull);
        ss7_set_hangup(&Hangup);
        ss7_set_notinservice(&NotInService);
        peer = ss7_new(SS7_ITU);
        ss7_set_debug(peer, SS7_DEBUG_MTP2 | SS7_DEBUG_MTP3);
        ss7_set_network_ind(peer, SS7_NI_NAT);
        ss7_set_pc(peer, ownPc);
        added = AddLink(fd, slc);
    }
    ~KLibss7Peer() {
        stopping = true;
        if (thread.joinable())
            thread.join();
        ss7_destroy(peer);
        Current() = nullptr;
    }

    bool Added() const { return added; }
    // One more signalling link of the same link set, before Start.
    bool AddLink(int fd, int slc) {
        if (ss7_add_link(peer, SS7_TRANSPORT_DAHDIDCHAN, fd, slc, adjacent) != 0)
            return false;
        wires.push_back({fd, Clock::now()});
        return true;
    }
    // The level-2 links of libss7 that went out of service at least once.
    size_t LinksThatWentDown() {
        std::lock_guard<std::mutex> hold(mutex);
        return downLinks.size();
    }
    void Start() {
        thread = std::thread([this] { Run(); });
    }
    // True when libss7 raised the event (the nth time) within the limit.
    bool WaitForEvent(int event, std::chrono::milliseconds limit, size_t nth = 1) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, limit, [&] {
            return size_t(std::count(events.begin(), events.end(), event)) >= nth;
        });
    }
    // True when the state of our side, read at each of libss7's events and
    // at every turn of its loop, held within the limit.
    bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const Clock::time_point end = Clock::now() + limit;
        std::unique_lock<std::mutex> hold(mutex);
        while (!done()) {
            if (changed.wait_until(hold, end) == std::cv_status::timeout)
                return done();
        }
        return true;
    }
    // How often libss7 raised the event so far.
    size_t Count(int event) {
        std::lock_guard<std::mutex> hold(mutex);
        return size_t(std::count(events.begin(), events.end(), event));
    }
    // Runs the work on the peer's thread, where every libss7 call belongs.
    void Post(std::function<void(struct ss7*)> work) {
        std::lock_guard<std::mutex> hold(mutex);
        posted.push_back(std::move(work));
    }
    // An ISUP call event libss7 raised: its CIC, the called number of an
    // IAM, and libss7's call record for answering on the peer's thread; an
    // IAM's calling number, category and natures of address, a REL's cause.
    struct CallEvent {
        int event;
        int cic;
        std::string called;
        struct isup_call* call;
        std::string calling = {};
        int category = -1;
        int calledNai = -1;
        int callingNai = -1;
        int cause = -1;
    };
    // The first call event of that kind on the CIC, within the limit.
    std::optional<CallEvent> WaitForCallEvent(int event, int cic, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> hold(mutex);
        std::optional<CallEvent> found;
        changed.wait_for(hold, limit, [&] {
            for (const CallEvent& c : calls)
                if (c.event == event && c.cic == cic)
                    return found = c, true;
            return false;
        });
        return found;
    }
    // A circuit group event libss7 raised (GRA, CGBA...): its first CIC
    // and one status entry per circuit of its range, and libss7's call
    // record of that CIC, for the next group message on it.
    struct RangeEvent {
        int event;
        int startCic;
        std::vector<unsigned char> status;
        struct isup_call* call;
    };
    // The nth one of that kind on the CIC (the first by default).
    std::optional<RangeEvent> WaitForRangeEvent(int event, int startCic,
                                                std::chrono::milliseconds limit, size_t nth = 1) {
        std::unique_lock<std::mutex> hold(mutex);
        std::optional<RangeEvent> found;
        changed.wait_for(hold, limit, [&] {
            size_t seen = 0;
            for (const RangeEvent& r : ranges)
                if (r.event == event && r.startCic == startCic && ++seen == nth)
                    return found = r, true;
            return false;
        });
        return found;
    }
    // libss7's own lines, for the failure message of a test.
    std::string Lines() {
        std::lock_guard<std::mutex> hold(mutex);
        return lines;
    }

private:
    static KLibss7Peer*& Current() {
        static KLibss7Peer* current = nullptr;
        return current;
    }
    static void Message(struct ss7*, char* text) {
        if (KLibss7Peer* self = Current()) {
            std::lock_guard<std::mutex> hold(self->mutex);
            self->lines += text;
        }
    }

    static void CallNull(struct ss7*, struct isup_call*, int) {}
    static int Hangup(struct ss7*, int, unsigned int, int, int) { return 0; }
    static void NotInService(struct ss7*, int, unsigned int) {}

    void Run() {
        ss7_start(peer);
        std::vector<pollfd> polled(wires.size());
        while (!stopping) {
            const Clock::time_point now = Clock::now();
            Clock::time_point nextWrite = Clock::time_point::max();
            for (size_t i = 0; i < wires.size(); ++i) {
                const int fd = wires[i].fd;
                polled[i] = {fd, short(ss7_pollflags(peer, fd) & (POLLIN | POLLOUT)), 0};
                if (now < wires[i].nextWrite)
                    polled[i].events &= short(~POLLOUT);
                nextWrite = std::min(nextWrite, wires[i].nextWrite);
            }
            if (poll(polled.data(), polled.size(), TimeoutMs(now, nextWrite)) < 0)
                break;
            bool hungUp = false;
            for (size_t i = 0; i < wires.size(); ++i) {
                const pollfd& p = polled[i];
                hungUp = hungUp || (p.revents & (POLLHUP | POLLERR));
                if (p.revents & POLLIN)
                    ss7_read(peer, p.fd);
                if (p.revents & POLLOUT) {
                    ss7_write(peer, p.fd);
                    wires[i].nextWrite = Clock::now() + interval;
                }
            }
            if (hungUp)
                break;
            ss7_schedule_run(peer);
            RunPosted();
            Collect();
            changed.notify_all();
        }
    }
    // Until the next write slot or libss7's next timer, whichever comes first.
    int TimeoutMs(Clock::time_point now, Clock::time_point nextWrite) {
        auto wait =
            std::max(std::chrono::milliseconds(1),
                     std::chrono::duration_cast<std::chrono::milliseconds>(nextWrite - now));
        if (timeval* next = ss7_schedule_next(peer)) {
            timeval wall;
            gettimeofday(&wall, nullptr);
            const long long ms =
                (next->tv_sec - wall.tv_sec) * 1000LL + (next->tv_usec - wall.tv_usec) / 1000;
            wait = std::min(wait, std::chrono::milliseconds(std::max(0LL, ms)));
        }
        return int(std::min(wait, std::chrono::milliseconds(20)).count());
    }
    void RunPosted() {
        std::vector<std::function<void(struct ss7*)>> work;
        {
            std::lock_guard<std::mutex> hold(mutex);
            work.swap(posted);
        }
        for (auto& w : work)
            w(peer);
    }
    void Collect() {
        while (ss7_event* event = ss7_check_event(peer)) {
            std::lock_guard<std::mutex> hold(mutex);
            events.push_back(event->e);
            NoteCall(*event);
            lines += std::string("EVENT ") + ss7_event2str(event->e) + "\n";
            changed.notify_all();
        }
    }

    void NoteCall(const ss7_event& event) {
        switch (event.e) {
            case MTP2_LINK_DOWN:
                downLinks.insert(event.link.link);
                break;
            case ISUP_EVENT_IAM:
                calls.push_back({event.e, event.iam.cic, event.iam.called_party_num, event.iam.call,
                                 event.iam.calling_party_num, event.iam.calling_party_cat,
                                 event.iam.called_nai, event.iam.calling_nai});
                break;
            case ISUP_EVENT_ACM:
                calls.push_back({event.e, event.acm.cic, "", event.acm.call});
                break;
            case ISUP_EVENT_ANM:
                calls.push_back({event.e, event.anm.cic, "", event.anm.call});
                break;
            case ISUP_EVENT_CON:
                calls.push_back({event.e, event.con.cic, "", event.con.call});
                break;
            case ISUP_EVENT_REL:
                calls.push_back(
                    {event.e, event.rel.cic, "", event.rel.call, "", -1, -1, -1, event.rel.cause});
                break;
            case ISUP_EVENT_RSC:
                calls.push_back({event.e, event.rsc.cic, "", event.rsc.call});
                break;
            case ISUP_EVENT_RLC:
            case ISUP_EVENT_BLA:
            case ISUP_EVENT_BLO:
            case ISUP_EVENT_UBA:
                calls.push_back({event.e, event.rlc.cic, "", event.rlc.call});
                break;
            case ISUP_EVENT_GRS:
            case ISUP_EVENT_CQM:
            case ISUP_EVENT_GRA:
            case ISUP_EVENT_CGBA:
            case ISUP_EVENT_CGUA: {
                const ss7_event_cicrange& r = event.gra;
                const int count = std::clamp(r.endcic - r.startcic + 1, 0, 255);
                ranges.push_back({event.e, r.startcic,
                                  std::vector<unsigned char>(r.status, r.status + count), r.call});
                break;
            }
            default:
                break;
        }
    }

    // One signalling link of libss7 (its descriptor) and its next write slot.
    struct Wire {
        int fd;
        Clock::time_point nextWrite;
    };
    std::vector<Wire> wires;
    std::chrono::milliseconds interval;
    unsigned adjacent;
    std::set<const void*> downLinks;
    struct ss7* peer = nullptr;
    bool added = false;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> events;
    std::vector<CallEvent> calls;
    std::vector<RangeEvent> ranges;
    std::vector<std::function<void(struct ss7*)>> posted;
    std::string lines;
    std::thread thread;
};

}  // namespace ss7interop
