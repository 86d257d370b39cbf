/*
 * Checks how the scheduler spreads ringing lines over the slots of a shared period, and when it
 * switches rings and sends caller IDs. Lines of one device share a ringing counter, which holds
 * the reference cadence, the use of each slot and the clock the offsets are measured on. A call
 * takes slots or leaves the line waiting, and quanta then produce the timed log entries. Slot
 * tests look right after the call, while timing tests let RunUntil move the clock.
 */
#include <gtest/gtest.h>

#include <memory>

#include "VX9/FXS/tests/KFXSRingTestSupport.h"

using namespace fxstest;

namespace {

class RingSchedulerTest : public KRingFixture {
protected:
    // The scheduler is given the line by reference, so each line lives behind its own pointer and
    // keeps its address while the vector grows. The fixture's TearDown destroys the scheduler
    // before the lines go.
    KFakeLine& Line(const std::string& name, unsigned device = 0) {
        lines.push_back(std::make_unique<KFakeLine>(name, log));
        Scheduler().addLine(device, *lines.back(), 15);
        return *lines.back();
    }
    // The counter is shared, so asking through one line shows the slots taken by its whole device.
    std::vector<uint8_t> Usage(const FxsRingInterface& line) const {
        const RingingCounter& counter = *line.getRingingCounter();
        std::vector<uint8_t> usage;
        for (uint32_t slot = 0; slot < counter.getSlotCount(); ++slot)
            usage.push_back(counter.getSlotUsage(slot));
        return usage;
    }
    std::vector<std::unique_ptr<KFakeLine>> lines;
};

TEST_F(RingSchedulerTest, ReferenceSlotsAndActiveSlotsFollowTheCadences) {
    std::recursive_mutex lock;
    struct Case {
        Times reference, line;
        uint32_t slotTime, slots, active;
        bool synchronizable;
    };
    // Worked for the second case: the period is 6800 and the slot 400, giving 6800 / 400 = 17
    // slots, of which 2800 / 400 = 7 are active. In the third, 400 + 200 + 400 = 1000 ms fill one
    // slot of the reference, and the equal period of 5000 makes it synchronizable.
    const Case cases[] = {
        {{1000, 4000}, {1000, 4000}, 1000, 5, 1, true},
        {{2800, 4000}, {2800, 4000}, 400, 17, 7, true},
        {{1000, 4000}, {400, 200, 400, 4000}, 1000, 5, 1, true},
        // Another period takes every slot.
        {{1000, 4000}, {1000, 2000}, 1000, 5, 1, false},
    };
    for (const Case& c : cases) {
        // The counter gets its reference before the line gets its cadence, as the line's active
        // slots are counted in the reference's slot time.
        RingingCounter counter(0, lock);
        counter.setReference(c.reference);
        KFakeLine line("L", log);
        line.setRingingCounter(&counter);
        line.setCadence(c.line);
        EXPECT_EQ(counter.getReference().getSlotTime(), c.slotTime);
        EXPECT_EQ(counter.getSlotCount(), c.slots);
        EXPECT_EQ(line.getActiveSlots(), c.active);
        EXPECT_EQ(line.isSynchronizable(), c.synchronizable);
    }
}

TEST_F(RingSchedulerTest, AFullSlotSendsTheNextLineToTheNextSlotWithRoom) {
    KFakeLine& first = Line("A");
    ASSERT_TRUE(first.Call({1000, 4000}));
    EXPECT_EQ(first.getFirstSlot(), 0u);
    // Lines joining a ringing counter start at the next slot, four at most.
    for (int n = 0; n < 4; ++n) {
        KFakeLine& line = Line("B" + std::to_string(n));
        ASSERT_TRUE(line.Call({1000, 4000}));
        EXPECT_EQ(line.getFirstSlot(), 1u);
    }
    KFakeLine& fifth = Line("C");
    ASSERT_TRUE(fifth.Call({1000, 4000}));
    EXPECT_EQ(fifth.getFirstSlot(), 2u);
    // A sits in slot 0, four lines fill slot 1, and the fifth joiner went on to slot 2.
    EXPECT_EQ(Usage(first), (std::vector<uint8_t>{1, 4, 1, 0, 0}));

    // A cadence of another period needs room in every slot.
    KFakeLine& other = Line("D");
    // Its period of 3000 drifts against the 5000 of the reference, so its rings would meet each
    // slot in turn. Slot 1 is full, hence the refusal.
    EXPECT_FALSE(other.Call({1000, 2000}));
    EXPECT_TRUE(other.isWaiting());
    // A line of slot 1 stops: the waiting line is retried and fits.
    lines[1]->Hang();
    // Hang on another line is enough to place the waiting one; it does not have to call again.
    EXPECT_FALSE(other.isWaiting());
    EXPECT_TRUE(other.holdsSlots());
    // The waiting line adds one to each of the five slots. Slot 1 drops from 4 to 3 by the hang
    // and is back at 4.
    EXPECT_EQ(Usage(first), (std::vector<uint8_t>{2, 4, 2, 1, 1}));
}

TEST_F(RingSchedulerTest, ALeadAboveTenSecondsNeverGetsSlots) {
    struct Case {
        bool othersRing;
        uint32_t lead;
        bool gets;
    };
    // The lead is the caller-ID duration plus the guard time. Up to 10000 ms fit for a first line,
    // but when another line already rings the limit is 100 ms lower.
    const Case cases[] = {
        {false, 10000, true}, {false, 10001, false}, {true, 9900, true}, {true, 9901, false}};
    for (const Case& c : cases) {
        // Each case starts with a fresh scheduler, which is destroyed before the lines it refers
        // to.
        KFXSRingThread::destroy();
        lines.clear();
        if (c.othersRing) {
            ASSERT_TRUE(Line("A").Call({1000, 4000}));
        }
        KFakeLine& line = Line("B");
        line.generator.identified = true;
        line.generator.beforeRing = true;
        // Duration and guard add up to the lead of the case, with 100 ms of it as guard.
        line.generator.duration = c.lead - 100;
        line.generator.guard = 100;
        EXPECT_EQ(line.Call({1000, 4000}), c.gets) << c.lead;
        EXPECT_EQ(line.isWaiting(), !c.gets) << c.lead;
    }
}

TEST_F(RingSchedulerTest, ALeadJoiningRingingLinesStartsAfterItsLead) {
    ASSERT_TRUE(Line("A").Call({1000, 4000}));
    clock.Advance(2300);
    KFakeLine& late = Line("B");
    late.generator.identified = true;
    late.generator.beforeRing = true;
    late.generator.duration = 1400;
    late.generator.guard = 200;
    ASSERT_TRUE(late.Call({1000, 4000}));
    // The lead is 1400 + 200 = 1600 ms, so from offset 2300 the ring cannot start before 3900. The
    // next slot boundary is 4000, slot 4, and the delay is 4000 - 2300 = 1700.
    EXPECT_EQ(late.getFirstSlot(), 4u);
    EXPECT_EQ(late.getStartDelay(), 1700);
}

TEST_F(RingSchedulerTest, EveryRingOffOfAQuantumPrecedesAnyRingOn) {
    KFakeLine& a = Line("A");
    KFakeLine& b = Line("B");
    ASSERT_TRUE(a.Call({1000, 4000}));
    ASSERT_TRUE(b.Call({1000, 4000}));
    // Offsets count from the moment of the calls, as placing a line does not move the virtual
    // clock.
    const uint64_t start = Now();
    // The quantum at exactly 5000 still runs, which brings A's second ring into the log, while B's
    // next one at 6000 stays out.
    RunUntil(start + 5000);
    const auto at = [&](uint64_t offset) { return std::to_string(start + offset); };
    // B's burst starts as A's ends, in the same quantum: A goes off first
    // although A comes first in every pass.
    EXPECT_EQ(log, (Log{"A on@" + at(0), "A off@" + at(1000), "B on@" + at(1000),
                        "B off@" + at(2000), "A on@" + at(5000)}));
}

TEST_F(RingSchedulerTest, ANewFirstLineRestartsTheCounterClock) {
    KFakeLine& a = Line("A");
    ASSERT_TRUE(a.Call({1000, 4000}));
    clock.Advance(3700);
    a.Hang();
    clock.Advance(1234);
    KFakeLine& b = Line("B");
    ASSERT_TRUE(b.Call({1000, 4000}));
    // Counted on from A's start, the offset would be 3700 + 1234 = 4934, late in slot 4. With no
    // line ringing the clock restarts instead, and B rings at once in slot 0.
    EXPECT_EQ(b.getFirstSlot(), 0u);
    EXPECT_EQ(b.getStartDelay(), 0);
    EXPECT_EQ(b.getRingingCounter()->getCurrentOffset(), 0u);
}

TEST_F(RingSchedulerTest, CallerIdAfterTheFirstRingFallsIntoTheLongestPause) {
    struct Case {
        Times cadence;
        int16_t skipped;
        uint32_t until;
        Log expected;  // offsets from the start
    };
    // The caller ID follows the ring-off by the guard time of 200 ms: 500 + 200 = 700, and 11000 +
    // 200 = 11200 after two skipped rings. Its 1200 ms then end well before the next ring.
    const Case cases[] = {
        // A short first ring of 500 ms, the rest of the period as pause.
        {{400, 200, 400, 2000},
         0,
         6000,
         {"on@0", "off@500", "cid@700", "on@3000", "off@3400", "on@3600", "off@4000", "on@6000"}},
        // Two skipped rings: the caller ID in the pause after the third.
        {{1000, 4000},
         2,
         15000,
         {"on@0", "off@1000", "on@5000", "off@6000", "on@10000", "off@11000", "cid@11200",
          "on@15000"}},
    };
    for (const Case& c : cases) {
        // The scheduler, the lines and the log start anew for each case. Setting idle makes the
        // first quantum report 0 ms rather than the time since the last case.
        KFXSRingThread::destroy();
        lines.clear();
        log.clear();
        idle = true;
        KFakeLine& line = Line("L");
        line.generator.identified = true;
        line.generator.duration = 1200;
        line.generator.guard = 200;
        line.generator.skipped = c.skipped;
        const uint64_t start = Now();
        ASSERT_TRUE(line.Call(c.cadence));
        RunUntil(start + c.until);
        Log expected;
        // The clock runs on between cases, so the offset behind the "@" is raised by the case's
        // start: "on@5000" becomes "L on@" and start + 5000.
        for (const std::string& entry : c.expected) {
            const size_t at = entry.find('@');
            expected.push_back("L " + entry.substr(0, at + 1) +
                               std::to_string(start + std::stoul(entry.substr(at + 1))));
        }
        EXPECT_EQ(log, expected);
    }
}

TEST_F(RingSchedulerTest, CallerIdBeforeTheRingEndsWhenTheSlotBegins) {
    KFakeLine& line = Line("L");
    line.generator.identified = true;
    line.generator.beforeRing = true;
    line.generator.duration = 1300;
    line.generator.guard = 200;
    const uint64_t start = Now();
    ASSERT_TRUE(line.Call({1000, 4000}));
    // The delay is read from the line rather than fixed here; the entries are then checked against
    // it. The caller ID has to go out 1300 + 200 = 1500 ms ahead of the slot.
    const uint32_t slotStart = static_cast<uint32_t>(line.getStartDelay());
    RunUntil(start + slotStart + 1000);
    EXPECT_EQ(log, (Log{"L cid@" + std::to_string(start + slotStart - 1500),
                        "L on@" + std::to_string(start + slotStart),
                        "L off@" + std::to_string(start + slotStart + 1000)}));
}

TEST_F(RingSchedulerTest, AStoppedLineFreesItsSlotsAndGoesQuiet) {
    KFakeLine& line = Line("L");
    ASSERT_TRUE(line.Call({1000, 4000}));
    // Stops in the middle of the 1000 ms ring, so the hang meets a line that is switched on.
    RunUntil(Now() + 500);
    line.Hang();
    EXPECT_FALSE(line.holdsSlots());
    EXPECT_TRUE(line.getCadence().empty());
    // The counter keeps its five slots from the reference; only their use drops to zero.
    EXPECT_EQ(Usage(line), (std::vector<uint8_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(line.getRingingCounter()->getRingingLines(), 0);
    // With no line left to ring, the scheduler has no next event and asks for no further call.
    EXPECT_EQ(Scheduler().Quantum(0), KFXSRingThread::Forever);
}

}  // namespace
