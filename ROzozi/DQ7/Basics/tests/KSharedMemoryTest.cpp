#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "ROzozi/DQ7/Basics/KSharedMemory.h"
#include "ROzozi/KBaseException.h"

using rozozi::KSharedMemory;

namespace {
// Parallel test processes never meet on a name.
std::string UniqueName(const char* what) { return std::string("pelmo-test-") + what + "-" + std::to_string(getpid()); }
}  // namespace

TEST(KSharedMemory, SizesAndBounds) {
    EXPECT_EQ(KSharedMemory::DataSize(100), 200u);
    EXPECT_EQ(KSharedMemory::DataSize(4096), 4096u);
    EXPECT_EQ(KSharedMemory::DataSize(5000), 5904u);
    KSharedMemory segment(UniqueName("bounds"), 100, true);
    EXPECT_EQ(segment.size, 200u);
    EXPECT_EQ(segment.length, 204u);
    char bytes[51] = {};
    memset(bytes, 'x', sizeof bytes);
    segment.Write(150, bytes, 50);
    try {
        segment.Write(150, bytes, 51);
        FAIL();
    } catch (const rozozi::KException& e) {
        EXPECT_STREQ(e.what(), "Buffer overflow");
    }
    EXPECT_THROW(segment.Read(-1, bytes, 1), rozozi::KException);
    EXPECT_THROW(segment.Read(190, bytes, 11), rozozi::KException);
    segment.Read(150, bytes, 50);
    EXPECT_EQ(bytes[49], 'x');
}

TEST(KSharedMemory, CreatorOpenerAndAttachCount) {
    std::string name = UniqueName("attach");
    KSharedMemory creator(name, 64, true);
    creator.Write(0, "hello", 6);
    {
        KSharedMemory opener(name, 64, false);
        EXPECT_EQ(creator.AttachCount(), 2u);
        char text[6];
        opener.Read(0, text, 6);
        EXPECT_STREQ(text, "hello");
    }
    EXPECT_EQ(creator.AttachCount(), 1u);

    // Recreating a name in use starts again from zero, unlocked.
    KSharedMemory again(name, 64, true);
    char first = 'z';
    again.Read(0, &first, 1);
    EXPECT_EQ(first, 0);
    again.mutex->Lock();
    again.mutex->Unlock();

    struct stat info {};
    std::string path = "/dev/shm/" + name;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(KSharedMemory, OpeningAMissingSegmentFails) {
    try {
        KSharedMemory opener(UniqueName("missing"), 64, false);
        FAIL();
    } catch (const rozozi::KException& e) {
        EXPECT_EQ(std::string(e.what()), "Error opening shared mem " + UniqueName("missing"));
        EXPECT_EQ(e.GetFile(), "ROzozi/DQ7/Basics/KSharedMemory");
    }
    // Nothing of the segment is left behind, its mutex neither.
    sem_t* mutex = sem_open(("/Global\\" + UniqueName("missing") + "_MUTEX").c_str(), 0);
    EXPECT_EQ(mutex, SEM_FAILED);
    if (mutex != SEM_FAILED) sem_close(mutex);
}

// Media servers name their segments "/name": the mutex must still be a
// semaphore the system keeps, or neither end would be guarded.
TEST(KSharedMemory, ASegmentNamedWithALeadingSlashGetsARealMutex) {
    const std::string name = "/" + UniqueName("slash");
    KSharedMemory creator(name, 16, true);
    KSharedMemory opener(name, 16, false);
    sem_t* mutex = sem_open(("/Global\\" + UniqueName("slash") + "_MUTEX").c_str(), 0);
    ASSERT_NE(mutex, SEM_FAILED) << "the mutex is a named semaphore";
    sem_close(mutex);
    // One side holds it: the other's wait must block, not pass.
    creator.mutex->Lock();
    std::atomic<bool> entered{false};
    std::thread other([&] {
        opener.mutex->Lock();
        entered = true;
        opener.mutex->Unlock();
    });
    usleep(50000);
    EXPECT_FALSE(entered) << "the lock excludes the other end";
    creator.mutex->Unlock();
    other.join();
    EXPECT_TRUE(entered);
}

TEST(KSharedMemory, TwoProcessesSeeOneSegmentUnderItsMutex) {
    std::string name = UniqueName("procs");
    KSharedMemory creator(name, 16, true);
    pid_t child = fork();
    if (child == 0) {
        int code = 1;
        try {
            KSharedMemory opener(name, 16, false);
            opener.mutex->Lock();
            opener.Write(0, "from child", 11);
            opener.mutex->Unlock();
            code = 0;
        } catch (...) {
        }
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    char text[11];
    creator.mutex->Lock();
    creator.Read(0, text, 11);
    creator.mutex->Unlock();
    EXPECT_STREQ(text, "from child");
    EXPECT_EQ(creator.AttachCount(), 1u);
}
