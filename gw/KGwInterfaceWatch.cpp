/*
 * Listens on a netlink route socket for IPv4 and IPv6 addresses being added or removed, and runs a
 * callback once for each burst of changes. Start launches two threads: Poll reads datagrams from a
 * Source and reports address changes, and Debounce waits until the burst's deadline and then runs
 * the callback. The two share the pending flag, the deadline and the stopping flag under one mutex
 * and condition, while `running` keeps Poll's loop going. Stop ends and joins both threads before
 * it frees the source.
 */
#include "gw/KGwInterfaceWatch.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "ROzozi/KClock.h"
#include "gw/KGwLog.h"

namespace voip {

using rozozi::KClock;

namespace {

constexpr size_t kHeaderSize = 16;  // struct nlmsghdr on the wire
constexpr int kSocketBuffer = 32768;
constexpr int kReceiveTimeoutMs = 200;  // lets the poll see Stop

uint32_t Word(const uint8_t* at) {
    // Netlink speaks the host's byte order.
    uint32_t value;
    // Copied rather than read through a cast pointer, which would break the alignment and aliasing
    // rules for a byte buffer.
    std::memcpy(&value, at, sizeof value);
    return value;
}

uint16_t Half(const uint8_t* at) {
    uint16_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

class KNetlinkSource : public KGwInterfaceWatch::Source {
public:
    bool Open() override {
        fd = socket(AF_NETLINK, SOCK_RAW, NETLINK_ROUTE);
        if (fd < 0) {
            GwLog().Notice("Couldn't open AF_NETLINK socket");
            return false;
        }
        if (setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof kSocketBuffer) != 0 ||
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof kSocketBuffer) != 0) {
            GwLog().Notice("Couldn't set AF_NETLINK socket buffer size");
            Close();
            return false;
        }
        // 200 * 1000 = 200000 microseconds, below the one second that tv_usec must not reach.
        // Without a timeout a quiet socket would hold Poll in recvfrom and Stop in its join.
        timeval timeout{0, kReceiveTimeoutMs * 1000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;  // 0x110
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            GwLog().Notice("Couldn't bind AF_NETLINK socket");
            Close();
            return false;
        }
        return true;
    }
    // Returns recvfrom's result as it is and leaves errno for Poll to judge.
    long Receive(uint8_t* buffer, size_t size, size_t& senderLength) override {
        sockaddr_nl sender{};
        socklen_t length = sizeof sender;
        ssize_t got = recvfrom(fd, buffer, size, 0, reinterpret_cast<sockaddr*>(&sender), &length);
        senderLength = length;
        return got;
    }
    void Close() override {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }

private:
    int fd = -1;
};

}  // namespace

std::unique_ptr<KGwInterfaceWatch::Source> KGwInterfaceWatch::NetlinkSource() {
    return std::make_unique<KNetlinkSource>();
}

KGwInterfaceWatch::KGwInterfaceWatch(std::function<void()> action)
    : reconfigure(std::move(action)) {
    KClock::InitCondition(&cond);
}

KGwInterfaceWatch::~KGwInterfaceWatch() {
    // Both threads must be gone first: destroying a condition that a thread still waits on is
    // undefined.
    Stop();
    pthread_cond_destroy(&cond);
}

// Walks the messages packed into one datagram, each led by its 4-byte length and, at offset 4, its
// 2-byte type. A bad length ends the walk, but changes found before it still count.
bool KGwInterfaceWatch::HasAddressChange(const uint8_t* data, size_t length) {
    if (length < kHeaderSize)
        return false;
    uint32_t first = Word(data);
    if (first < kHeaderSize || first > length)
        return false;
    bool change = false;
    size_t at = 0;
    while (length - at >= kHeaderSize) {
        uint32_t size = Word(data + at);
        if (size < kHeaderSize || size > length - at)
            break;
        uint16_t type = Half(data + at + 4);
        change |= type == RTM_NEWADDR || type == RTM_DELADDR;
        // Messages start on 4-byte boundaries: a size of 21 advances by 24. If the last one lacks
        // its padding, 24 exceeds the 21 bytes left, and the check below stops before `length -
        // at` can wrap.
        size_t next = (size_t(size) + 3) & ~size_t(3);
        if (next >= length - at)
            break;
        at += next;
    }
    return change;
}

bool KGwInterfaceWatch::Start(std::unique_ptr<Source> from, KClock* debounceClock) {
    if (running)
        return true;
    Stop();  // joins what a watch that ended by itself left
    // Set before the threads exist, because Poll clears it at once when Open fails, and a later
    // store would hide that. For the same reason a true result means the threads started, not that
    // the socket opened.
    running = true;
    source = std::move(from);
    clock = debounceClock ? debounceClock : &KClock::Current();
    pthread_mutex_lock(&mutex);
    stopping = pending = false;
    pthread_mutex_unlock(&mutex);
    try {
        debounceThread = std::thread(&KGwInterfaceWatch::Debounce, this);
        pollThread = std::thread(&KGwInterfaceWatch::Poll, this);
    } catch (const std::system_error&) {
        GwLog().Notice("Error starting interface change polling thread");
        // The first thread may already be running when the second fails to start; Stop joins
        // whichever exists.
        Stop();
        return false;
    }
    return true;
}

// Must not be called from the callback, which runs on the debounce thread and would then join
// itself. A change still waiting for its deadline is dropped; a callback already running is waited
// for.
void KGwInterfaceWatch::Stop() {
    running = false;
    pthread_mutex_lock(&mutex);
    // Set under the mutex, so Debounce cannot miss the broadcast between testing the flag and
    // starting to wait.
    stopping = true;
    pthread_cond_broadcast(&cond);
    pthread_mutex_unlock(&mutex);
    if (pollThread.joinable())
        pollThread.join();
    if (debounceThread.joinable())
        debounceThread.join();
    source.reset();
}

void KGwInterfaceWatch::Poll() {
    if (!source->Open()) {
        running = false;
        return;
    }
    std::vector<uint8_t> buffer(kBufferSize);
    while (running) {
        size_t senderLength = 0;
        long got = source->Receive(buffer.data(), buffer.size(), senderLength);
        if (got < 0) {
            // A time-out shows up as EAGAIN and simply leads back to the test of `running`.
            // ENOBUFS means the kernel dropped messages for lack of buffer space; the socket stays
            // usable.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)
                continue;
            GwLog().Notice("Error in AF_NETLINK polling");
            break;
        }
        if (got == 0)
            break;
        if (senderLength != sizeof(sockaddr_nl)) {
            GwLog().Notice("Error in AF_NETLINK polling sender address length");
            break;
        }
        if (HasAddressChange(buffer.data(), size_t(got)))
            OnAddressChange();
    }
    source->Close();
    running = false;
}

void KGwInterfaceWatch::OnAddressChange() {
    pthread_mutex_lock(&mutex);
    // Only the first change of a burst sets the deadline. Later ones leave it alone, so a steady
    // stream of changes cannot put the callback off forever.
    if (!pending) {
        pending = true;
        dueMs = clock->NowMs() + kDebounceMs;
        pthread_cond_broadcast(&cond);
    }
    pthread_mutex_unlock(&mutex);
}

void KGwInterfaceWatch::Debounce() {
    pthread_mutex_lock(&mutex);
    while (!stopping) {
        if (!pending) {
            // Woken by a change or by Stop; the long deadline is only a bound.
            clock->WaitUntil(&cond, &mutex, clock->NowMs() + 3600000);
            continue;
        }
        if (clock->NowMs() < dueMs) {
            clock->WaitUntil(&cond, &mutex, dueMs);
            continue;
        }
        // Cleared before the callback, so a change that arrives while it runs sets a new deadline
        // and gets its own run. The mutex is released meanwhile, or Poll would block in
        // OnAddressChange.
        pending = false;
        pthread_mutex_unlock(&mutex);
        reconfigure();
        pthread_mutex_lock(&mutex);
    }
    pthread_mutex_unlock(&mutex);
}

}  // namespace voip
