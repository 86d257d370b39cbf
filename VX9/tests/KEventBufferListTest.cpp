#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "VX9/KEventBufferList.h"

namespace {

constexpr int kSize = 4;

class KEventRing : public ::testing::Test {
protected:
    KEventRing() : clock(50000), ring(&clock, reports) { ring.SetBufSize(kSize, 2); }

    // Adds a buffer whose bytes all hold value; the overflow text or "".
    std::string Add(unsigned char value) {
        unsigned char buffer[kSize] = {value, value, value, value};
        try {
            ring.Add(buffer);
        } catch (const KBaseException& e) {
            return e.what();
        }
        return "";
    }
    void Fill() {
        for (int n = 0; n < KEventBufferList::SlotCount; ++n)
            ASSERT_EQ(Add(static_cast<unsigned char>(n)), "");
    }
    int Oldest() {
        KEventBufferList::Slot* slot = ring.PopTail();
        return slot ? slot->buffer[0] : -1;
    }

    rozozi::KVirtualClock clock;
    KEventOverflowReports reports;
    KEventBufferList ring;
};

TEST_F(KEventRing, BuffersLeaveInArrivalOrderStamped) {
    Add(1);
    clock.Advance(7);
    Add(2);
    KEventBufferList::Slot* first = ring.PopTail();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->buffer[0], 1);
    EXPECT_EQ(first->buffer[kSize - 1], 1);
    EXPECT_EQ(first->tick, 50000u);
    KEventBufferList::Slot* second = ring.PopTail();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->tick, 50007u);
    EXPECT_EQ(ring.PopTail(), nullptr);
}

TEST_F(KEventRing, TheAddPastAFullRingReplacesTheOldestAndReportsOnce) {
    Fill();
    EXPECT_EQ(Add(200), "Circular event buffer overflow, buffer ignored H1 T1 C200");
    EXPECT_EQ(ring.Queued(), 200);
    EXPECT_EQ(Add(201), "") << "the same overflow run";
    EXPECT_EQ(Oldest(), 2) << "buffers 0 and 1 were dropped";
}

TEST_F(KEventRing, ReportsAreTenSecondsApartAcrossRuns) {
    Fill();
    EXPECT_NE(Add(200), "");
    Oldest();
    EXPECT_EQ(Add(201), "") << "not full: the run ends";
    clock.Advance(10000);
    EXPECT_EQ(Add(202), "") << "a new run within ten seconds of the report";
    Oldest();
    Add(203);
    clock.Advance(1);
    EXPECT_NE(Add(204), "");
}

TEST_F(KEventRing, ClearEmptiesTheRing) {
    Add(1);
    ring.Clear();
    EXPECT_EQ(ring.Queued(), 0);
    EXPECT_EQ(ring.PopTail(), nullptr);
}

// The reading thread adds while two dispatch passes take, the ring often
// full: every buffer taken is whole (its bytes all from one add), is taken
// once, and each taker meets buffers in the order they were added; what is
// neither taken nor left was dropped as the oldest of a full ring.
TEST(KEventRingThreads, TakersBesideTheReadingThreadTakeWholeBuffersOnceInOrder) {
    constexpr int kBytes = 64;
    constexpr uint32_t kAdds = 200000;
    rozozi::KVirtualClock still(0);
    KEventOverflowReports reports;
    KEventBufferList ring(&still, reports);
    ring.SetBufSize(kBytes, 0);
    std::atomic<bool> adding{true};
    auto take = [&](std::vector<uint32_t>& seen, int& torn) {
        unsigned char copy[kBytes];
        uint32_t tick = 0;
        for (;;) {
            const bool last = !adding.load();
            while (ring.TakeOldest(copy, kBytes, tick)) {
                uint32_t number = 0;
                std::memcpy(&number, copy, sizeof number);
                for (int at = sizeof number; at < kBytes; ++at)
                    if (copy[at] != static_cast<unsigned char>(number))
                        ++torn;
                seen.push_back(number);
            }
            if (last)
                return;
        }
    };
    std::vector<uint32_t> first, second;
    int tornFirst = 0, tornSecond = 0;
    std::thread one([&] { take(first, tornFirst); });
    std::thread two([&] { take(second, tornSecond); });
    unsigned char buffer[kBytes];
    for (uint32_t number = 0; number < kAdds; ++number) {
        std::memcpy(buffer, &number, sizeof number);
        std::memset(buffer + sizeof number, static_cast<unsigned char>(number),
                    kBytes - sizeof number);
        try {
            ring.Add(buffer);
        } catch (const KBaseException&) {
            // The overflow report: the buffer is queued all the same.
        }
    }
    adding = false;
    one.join();
    two.join();
    EXPECT_EQ(tornFirst + tornSecond, 0) << "bytes of two adds in one buffer";
    EXPECT_TRUE(std::is_sorted(first.begin(), first.end()) &&
                std::adjacent_find(first.begin(), first.end()) == first.end());
    EXPECT_TRUE(std::is_sorted(second.begin(), second.end()) &&
                std::adjacent_find(second.begin(), second.end()) == second.end());
    std::vector<uint32_t> all(first);
    all.insert(all.end(), second.begin(), second.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a buffer taken twice";
    EXPECT_LE(all.size(), kAdds);
    EXPECT_EQ(ring.Queued(), 0);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), kAdds - 1) << "the newest buffer is never dropped";
}

}  // namespace

// Each ring has its own run: another ring's adds neither end it nor let it
// report twice; the first report of a process comes whatever the clock.
TEST_F(KEventRing, AnotherRingsAddsDoNotEndThisRingsRun) {
    rozozi::KVirtualClock early(0);
    KEventOverflowReports shared;
    KEventBufferList full(&early, shared);
    KEventBufferList other(&early, shared);
    full.SetBufSize(kSize, 2);
    other.SetBufSize(kSize, 2);
    unsigned char buffer[kSize] = {};
    for (int n = 0; n < KEventBufferList::SlotCount; ++n)
        full.Add(buffer);
    EXPECT_THROW(full.Add(buffer), KBaseException) << "the first report at time 0";
    early.Advance(20000);
    other.Add(buffer);
    EXPECT_NO_THROW(full.Add(buffer)) << "still the same run";
    EXPECT_EQ(full.Queued(), KEventBufferList::SlotCount);
}
