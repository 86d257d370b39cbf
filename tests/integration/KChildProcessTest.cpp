// A test's child process that keeps writing after the test has read what it
// needed: once its output is discarded it is never held up by a full pipe.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "tests/support/KChildProcess.h"

namespace {

// True once the process has ended, waiting at most waitMs.
bool EndsWithin(pid_t pid, int waitMs) {
    const int handle = int(syscall(SYS_pidfd_open, pid, 0));
    if (handle < 0)
        return false;
    pollfd ended{handle, POLLIN, 0};
    const bool done = poll(&ended, 1, waitMs) == 1;
    close(handle);
    return done;
}

TEST(KChildProcess, DiscardedOutputNeverHoldsTheChild) {
    // Far more than a pipe holds, on both streams, after the line waited for.
    rozozi::test::KChildProcess child(
        {"/bin/sh", "-c", "echo ready; head -c 4000000 /dev/zero; head -c 4000000 /dev/zero >&2"});
    ASSERT_TRUE(child.WaitForOutput("ready\n"));
    child.DiscardFurtherOutput();
    EXPECT_TRUE(EndsWithin(child.Pid(), 10000));
    EXPECT_EQ(child.Out().rfind("ready\n", 0), 0u);
}

}  // namespace
