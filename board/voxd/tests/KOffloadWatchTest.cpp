// The full offload's watch over the packet engine's counters, pass by pass.
#include <gtest/gtest.h>

#include "board/voxd/KOffloadWatch.h"
#include "board/voxd/tests/KVoxdTestSupport.h"

namespace voxd::test {
namespace {

class KOffloadWatchTest : public ::testing::Test {
protected:
    KOffloadWatchTest() : logger(klsMedia, 2, "VOXD", "fw_voxd") {}

    // Passes with the given underrun count, fill and difference.
    void Passes(KOffloadWatch& watch, int count, uint32_t underruns, uint32_t fill,
                int32_t difference = 0) {
        for (int i = 0; i < count; ++i)
            watch.Pass(KmcaspPruStatus{0, uint32_t(difference), underruns, fill});
    }

    KLogger logger;
    KVoxdLog log;
};

TEST_F(KOffloadWatchTest, TheMarksFollowThePacketsOfABlock) {
    struct Case {
        uint32_t block;
        int packets;
        uint32_t high, low;
    };
    const Case cases[] = {{1024, 1, 10240, 8192}, {2048, 2, 20480, 14336}, {4096, 4, 40960, 20480}};
    for (const Case& c : cases) {
        KOffloadWatch watch(c.block, c.packets, logger, 1234);
        EXPECT_EQ(watch.HighMark(), c.high);
        EXPECT_EQ(watch.LowMark(), c.low);
    }
}

TEST_F(KOffloadWatchTest, AnUnderrunIsReportedOnceInFortyTwoPasses) {
    KOffloadWatch watch(1024, 1, logger, 1234);
    const char* report =
        "Audio silence sent to line due to underrun while reading network RX buffer";
    // The averages of the first eight passes: fill 9000, above the low mark.
    Passes(watch, 9, 0, 9000, 2);
    Passes(watch, 1, 3, 9000, 2);
    ASSERT_TRUE(log.Await(report));
    EXPECT_TRUE(log.Has("duration: 12ms, buffer size 9000[10240][8192], tx/rx diff:2"))
        << log.New();
    // Rises in the next 41 passes are counted, not reported.
    for (uint32_t underruns = 4; underruns < 45; ++underruns)
        Passes(watch, 1, underruns, 9000, 2);
    EXPECT_EQ(log.Count(report), 1u);
    // The 42nd pass after the report reports again, the whole rise since.
    Passes(watch, 1, 50, 9000, 2);
    ASSERT_TRUE(log.Await("duration: 24ms"));
    EXPECT_EQ(log.Count(report), 2u);
}

TEST_F(KOffloadWatchTest, TheSecondAverageAfterAnUnderrunJudgesItsCause) {
    struct Case {
        uint32_t fillAfter;
        int32_t differenceAfter;
        const char* cause;
    };
    // Fill 5000 at the underrun (below the low mark of 8192), difference 10.
    const Case cases[] = {
        {4000, 10,
         "Silence evaluation result appoints to network packet loss [5000][4000]/[10][10]"},
        {9000, 11,
         "Silence evaluation result appoints to previous network packet loss "
         "[5000][9000]/[10][11]"},
        {9000, 10,
         "Silence evaluation result appoints to irregular network jitter, jitter buffer size "
         "readjusted [5000][9000]/[10][10]"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        const KVoxdLog caseLog;
        KOffloadWatch watch(1024, 1, logger, 1234);
        // The first pass averages a ring of one sample: 5000 / 8.
        Passes(watch, 9, 0, 5000, 10);
        EXPECT_TRUE(caseLog.Await("Network jitter unstable[625][625][8192]"));
        Passes(watch, 1, 1, 5000, 10);
        // The first average after it only counts down; the second judges.
        Passes(watch, 7, 1, c.fillAfter, c.differenceAfter);
        EXPECT_FALSE(caseLog.Has("Silence evaluation")) << caseLog.New();
        Passes(watch, 8, 1, c.fillAfter, c.differenceAfter);
        EXPECT_TRUE(caseLog.Await(c.cause)) << caseLog.New();
    }
}

TEST_F(KOffloadWatchTest, AnEmptyJitterBufferIsNotJudgedAndANewSessionStartsOver) {
    KOffloadWatch watch(1024, 1, logger, 1234);
    Passes(watch, 1, 7, 0);
    EXPECT_TRUE(log.Await("Medium jitter buffer size is zero, not evaluating silence loss cause"));
    EXPECT_TRUE(log.Has("duration: 28ms"));
    // After a new session the count starts from 0 again, without the quiet
    // passes: a count of 2 is a rise of 2.
    watch.Restart();
    Passes(watch, 1, 2, 0);
    EXPECT_TRUE(log.Await("duration: 8ms")) << log.New();
    Passes(watch, 30, 2, 0);
    EXPECT_FALSE(log.Has("Silence evaluation"));
}

}  // namespace
}  // namespace voxd::test
