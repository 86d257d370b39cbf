#include "ROzozi/DQ7/Basics/KSocketPoll.h"

#include <cerrno>
#include <cstring>

namespace rozozi {

namespace {

void ClearSlots(pollfd* slots, unsigned int n) {
    for (unsigned int i = 0; i < n; ++i)
        slots[i] = pollfd{-1, 0, 0};
}

}  // namespace

KSocketPoll::KSocketPoll(unsigned int n) : entries(n ? new pollfd[n] : nullptr), capacity(n) {
    ClearSlots(entries, capacity);
}

KSocketPoll::~KSocketPoll() {
    delete[] entries;
    capacity = 0;
}

short KSocketPoll::Requested(PollType type) {
    short events = 0;
    if (type & PollRead)
        events |= POLLIN | POLLPRI | POLLRDHUP;
    if (type & PollWrite)
        events |= POLLOUT;
    return events;
}

unsigned int KSocketPoll::Add(int descriptor, PollType type) {
    EnsureSize(count + 1);
    entries[count] = pollfd{descriptor, Requested(type), 0};
    return count++;
}

void KSocketPoll::Del(int descriptor, PollType type) {
    for (unsigned int i = 0; i < count; ++i) {
        if (entries[i].fd != descriptor)
            continue;
        entries[i].events &= static_cast<short>(~Requested(type));
        if (entries[i].events != 0)
            return;
        std::memmove(entries + i, entries + i + 1, (count - i - 1) * sizeof(pollfd));
        entries[--count] = pollfd{-1, 0, 0};
        return;
    }
}

void KSocketPoll::EnsureSize(unsigned int n) {
    if (capacity >= n)
        return;
    unsigned int grown = n + n / 2;
    pollfd* larger = new pollfd[grown];
    ClearSlots(larger, grown);
    if (capacity)
        std::memcpy(larger, entries, capacity * sizeof(pollfd));
    delete[] entries;
    entries = larger;
    capacity = grown;
}

int KSocketPoll::Poll(unsigned int timeoutMs) {
    for (unsigned int i = 0; i < count; ++i)
        entries[i].revents = 0;
    int result;
    do {
        result = ::poll(entries, count, static_cast<int>(timeoutMs));
    } while (result < 0 && errno == EINTR);
    return result;
}

unsigned int KSocketPoll::Events(unsigned int index) const {
    if (index >= capacity)
        return 0;
    const short got = entries[index].revents;
    unsigned int bits = 0;
    if (got & (POLLIN | POLLPRI | POLLRDHUP))
        bits |= PollRead;
    if (got & (POLLOUT | POLLHUP))
        bits |= PollWrite;
    if (got & (POLLERR | POLLNVAL))
        bits |= PollError;
    return bits;
}

}  // namespace rozozi
