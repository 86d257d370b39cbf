#include <gtest/gtest.h>

#include <string>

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
