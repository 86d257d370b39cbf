#pragma once
// Two libss7 ends, A (1-2-3) and B (2-100-5), each with its link to the
// other on one side of a socket pair, driven by one thread as an
// application of libss7 drives it.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

extern "C" {
#include <libss7.h>
}

#include <functional>

class KLibss7Ends {
public:
    static constexpr unsigned kPointA = 1 << 11 | 2 << 3 | 3;
    static constexpr unsigned kPointB = 2 << 11 | 100 << 3 | 5;

    // With smallestSendBuffers only a few frames wait on the line (libss7
    // always has a FISU to send, so each end writes whenever it can).
    explicit KLibss7Ends(bool smallestSendBuffers) {
        ss7_set_message(&Quiet);
        ss7_set_error(&Quiet);
        socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds);
        for (int i = 0; i < 2; ++i) {
            if (smallestSendBuffers) {
                int smallest = 1;
                setsockopt(fds[i], SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest);
            }
            sides[i] = ss7_new(SS7_ITU);
            ss7_set_network_ind(sides[i], SS7_NI_NAT);
            ss7_set_pc(sides[i], i ? kPointB : kPointA);
            added = ss7_add_link(sides[i], SS7_TRANSPORT_DAHDIDCHAN, fds[i], 0,
                                 i ? kPointA : kPointB) == 0 && added;
        }
    }
    ~KLibss7Ends() {
        ss7_destroy(sides[0]);
        ss7_destroy(sides[1]);
        close(fds[0]);
        close(fds[1]);
    }
    KLibss7Ends(const KLibss7Ends&) = delete;
    KLibss7Ends& operator=(const KLibss7Ends&) = delete;

    bool Added() const { return added; }
    void Start() {
        ss7_start(sides[0]);
        ss7_start(sides[1]);
    }
    // One turn of both ends: each reads and writes what its socket allows,
    // runs its timers, then hands each of its events to onEvent. False when
    // poll fails.
    bool Turn(const std::function<void(int side, ss7_event* event)>& onEvent) {
        pollfd p[2];
        for (int i = 0; i < 2; ++i)
            p[i] = {fds[i], short(ss7_pollflags(sides[i], fds[i]) & (POLLIN | POLLOUT)), 0};
        if (poll(p, 2, 1) < 0)
            return false;
        for (int i = 0; i < 2; ++i) {
            if (p[i].revents & POLLIN)
                ss7_read(sides[i], fds[i]);
            if (p[i].revents & POLLOUT)
                ss7_write(sides[i], fds[i]);
            ss7_schedule_run(sides[i]);
            while (ss7_event* e = ss7_check_event(sides[i]))
                onEvent(i, e);
        }
        return true;
    }

    int fds[2] = {-1, -1};
    struct ss7* sides[2] = {nullptr, nullptr};

private:
    static void Quiet(struct ss7*, char*) {}

    bool added = true;
};
