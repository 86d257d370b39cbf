#pragma once
// The small wait set behind every socket: a socket waits here until its
// descriptor, or the wake-up pipe through which another thread interrupts the
// wait, becomes ready. No locking, nothing raised.

#include <poll.h>

namespace rozozi {

class KSocketPoll {
public:
    // What to wait for; Events() answers with the same bits plus PollError.
    enum PollType : unsigned int { PollRead = 1, PollWrite = 2, PollError = 4 };

    explicit KSocketPoll(unsigned int capacity);
    ~KSocketPoll();
    KSocketPoll(const KSocketPoll&) = delete;
    KSocketPoll& operator=(const KSocketPoll&) = delete;

    // Appends an entry and returns its index (a descriptor may appear twice).
    unsigned int Add(int descriptor, PollType type);
    // Drops the events of type from the first entry of descriptor; an entry
    // left without events is removed and the later ones move down.
    void Del(int descriptor, PollType type);
    void EnsureSize(unsigned int n);
    // Waits on the live entries; 0xFFFFFFFF waits without limit. Returns the
    // number of ready entries, 0 on time-out, -1 on error.
    int Poll(unsigned int timeoutMs);
    unsigned int Events(unsigned int index) const;

    unsigned int Capacity() const { return capacity; }
    unsigned int Count() const { return count; }

private:
    static short Requested(PollType type);

    pollfd* entries = nullptr;
    unsigned int capacity = 0;
    unsigned int count = 0;
};

}  // namespace rozozi
