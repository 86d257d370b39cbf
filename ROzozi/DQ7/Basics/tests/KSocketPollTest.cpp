#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ROzozi/DQ7/Basics/KSocketPoll.h"

using rozozi::KSocketPoll;

namespace {

struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int ends[2];
        if (pipe(ends) == 0)
            read = ends[0], write = ends[1];
    }
    ~Pipe() {
        if (read != -1)
            close(read);
        if (write != -1)
            close(write);
    }
};

}  // namespace

TEST(KSocketPoll, GrowsByHalfAgainAndKeepsEntries) {
    Pipe a, b, c;
    KSocketPoll set(2);
    EXPECT_EQ(set.Add(a.read, KSocketPoll::PollRead), 0u);
    EXPECT_EQ(set.Add(b.write, KSocketPoll::PollWrite), 1u);
    EXPECT_EQ(set.Capacity(), 2u);
    EXPECT_EQ(set.Add(c.read, KSocketPoll::PollRead), 2u);
    EXPECT_EQ(set.Capacity(), 4u);  // n + n/2 for n = 3

    ASSERT_EQ(write(a.write, "x", 1), 1);
    EXPECT_EQ(set.Poll(0), 2);  // a readable, b writable, c quiet
    EXPECT_EQ(set.Events(0), unsigned(KSocketPoll::PollRead));
    EXPECT_EQ(set.Events(1), unsigned(KSocketPoll::PollWrite));
    EXPECT_EQ(set.Events(2), 0u);
    EXPECT_EQ(set.Events(3), 0u);  // free slot below the capacity
    EXPECT_EQ(set.Events(4), 0u);  // beyond the capacity
}

TEST(KSocketPoll, HangUpIsWritableAndClosedDescriptorIsError) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    Pipe gone;
    const int closed = gone.read;
    KSocketPoll set(1);
    set.Add(pair[0], KSocketPoll::PollWrite);
    set.Add(closed, KSocketPoll::PollWrite);
    close(gone.read);
    gone.read = -1;
    close(pair[1]);
    // A peer that hung up and a closed descriptor, both asked for writing only.
    ASSERT_EQ(set.Poll(1000), 2);
    EXPECT_EQ(set.Events(0) & (KSocketPoll::PollRead | KSocketPoll::PollWrite),
              unsigned(KSocketPoll::PollWrite));
    EXPECT_EQ(set.Events(1), unsigned(KSocketPoll::PollError));
    close(pair[0]);
}

TEST(KSocketPoll, DelClearsEventsAndRemovesEmptiedEntries) {
    Pipe a, b;
    KSocketPoll set(2);
    set.Add(a.write, KSocketPoll::PollType(KSocketPoll::PollRead | KSocketPoll::PollWrite));
    set.Add(b.write, KSocketPoll::PollWrite);

    set.Del(12345, KSocketPoll::PollRead);  // not in the set
    EXPECT_EQ(set.Count(), 2u);

    set.Del(a.write, KSocketPoll::PollRead);  // still waits for writing
    EXPECT_EQ(set.Count(), 2u);
    ASSERT_EQ(set.Poll(0), 2);
    EXPECT_EQ(set.Events(0), unsigned(KSocketPoll::PollWrite));

    set.Del(a.write, KSocketPoll::PollWrite);  // nothing left: removed, b moves down
    EXPECT_EQ(set.Count(), 1u);
    ASSERT_EQ(set.Poll(0), 1);
    EXPECT_EQ(set.Events(0), unsigned(KSocketPoll::PollWrite));
    EXPECT_EQ(set.Events(1), 0u);
}

TEST(KSocketPoll, EmptySetWaitsOutTheTimeout) {
    KSocketPoll set(0);
    EXPECT_EQ(set.Capacity(), 0u);
    EXPECT_EQ(set.Poll(1), 0);
    EXPECT_EQ(set.Events(0), 0u);
}
