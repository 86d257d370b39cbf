/*
 * Runs one test of a shared-memory channel between two processes: a peer program is the provider,
 * the test itself the invoker. Records travel through the channel, while text lines to and from
 * the peer set the pace, so each side acts only after the other has reported. The helpers build
 * records, check their echoes and count the system names the channel holds.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "KPeerProcess.h"
#include "ROzozi/DQ7/KIPC/KSharedMemIpcChannel.h"
#include "board/Common/RivizRecords/KClientTdmBuffer.h"

using riviz::KClientTdmBuffer;
using rozozi::KSharedMemIpcInvoker;
using rozozi::test::KPeerProcess;

namespace {

// 64 bytes requested give 128 usable: four records of a 1 x 2 buffer
// (24 bytes, 28 with its length) fit, a fifth does not.
constexpr unsigned int kRequestSize = 64;
constexpr unsigned int kResponseSize = 256;
// Four records take 4 * 28 = 112 of the 128 bytes; a fifth would need 140.
constexpr int kFitting = 4;

// The process id keeps test processes running side by side apart; calls within one process give
// the same name.
std::string UniqueName() {
    return "pelmo-test-shmpeer-" + std::to_string(getpid());
}

// Sixteen sample bytes, so records differ in every byte: n = 5 gives 80 to 95.
KClientTdmBuffer Buffer(int n) {
    KClientTdmBuffer buffer(1, 2);
    for (uint32_t i = 0; i < buffer.samples.GetSize(); ++i)
        buffer.samples.GetData()[i] = uint8_t(n * 16 + i);
    return buffer;
}

bool SegmentExists(const std::string& name) {
    const int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
    if (fd >= 0)
        close(fd);
    return fd >= 0;
}

// Without O_CREAT the open fails on a missing name, so probing never creates one.
bool SemaphoreExists(const std::string& name) {
    sem_t* sem = sem_open(("/" + name).c_str(), 0);
    if (sem != SEM_FAILED)
        sem_close(sem);
    return sem != SEM_FAILED;
}

// Each side has a segment and two semaphores, so a complete channel counts 2 * 3 = 6.
int NamesLeft(const std::string& base) {
    int left = 0;
    for (const char* side : {"REQS", "RESP"}) {
        const std::string segment = base + side;
        left += SegmentExists(segment) + SemaphoreExists(segment + "_SEM") +
                SemaphoreExists("Global\\" + segment + "_MUTEX");
    }
    return left;
}

// The echoes of requests first to first + count - 1, in order, and nothing
// after them.
void ExpectEchoes(KSharedMemIpcInvoker& invoker, int first, int count) {
    for (int n = first; n < first + count; ++n) {
        KClientTdmBuffer echoed;
        ASSERT_TRUE(invoker.Receive(echoed)) << n;
        // Sent as 1: a request read back unchanged would fail here.
        EXPECT_EQ(echoed.firstDimension, 1001);
        EXPECT_EQ(echoed.secondDimension, 2);
        const KClientTdmBuffer sent = Buffer(n);
        ASSERT_EQ(echoed.samples.GetSize(), sent.samples.GetSize());
        EXPECT_EQ(memcmp(echoed.samples.GetData(), sent.samples.GetData(), 16), 0) << n;
    }
    KClientTdmBuffer none;
    EXPECT_FALSE(invoker.Receive(none));
}

}  // namespace

TEST(KSharedMemChannel, ProviderAndInvokerInTwoProcesses) {
    const std::string base = UniqueName();
    KPeerProcess provider(
        {PELMO_SHM_PEER, base, std::to_string(kRequestSize), std::to_string(kResponseSize)});
    ASSERT_TRUE(provider.Started());
    ASSERT_EQ(provider.ReadLine(), "ready");
    EXPECT_EQ(NamesLeft(base), 6);
    {
        KSharedMemIpcInvoker invoker(base.c_str(), kRequestSize, kResponseSize);
        invoker.SetAsync();
        for (int n = 0; n < kFitting; ++n)
            EXPECT_TRUE(invoker.Send(Buffer(n))) << n;
        // Full until the provider has drained the segment.
        EXPECT_FALSE(invoker.Send(Buffer(9)));

        provider.WriteLine("echo " + std::to_string(kFitting));
        ASSERT_EQ(provider.ReadLine(), "echoed 4");
        ExpectEchoes(invoker, 0, kFitting);

        // Another 28 bytes after the first 112 fit only if the drained space is used again.
        EXPECT_TRUE(invoker.Send(Buffer(5)));
        provider.WriteLine("echo 1");
        ASSERT_EQ(provider.ReadLine(), "echoed 1");
        ExpectEchoes(invoker, 5, 1);

        provider.WriteLine("quit");
        ASSERT_EQ(provider.ReadLine(), "gone");
        EXPECT_EQ(provider.Wait(), 0);
        // The provider removed every name although this end still maps the
        // segments.
        EXPECT_EQ(NamesLeft(base), 0);
    }
    EXPECT_EQ(NamesLeft(base), 0);
}
