#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <map>

#include "vx9results.h"
#include "KQ781Driver.h"

using namespace q781test;

namespace {

// The tester on a and our own level 2 on b, which level 3 restarts after
// every failure, as a link in a running stack is.
const char* kAgainstOurLevel2 = R"(
Mtp2:
  - a: {Device: 1, Link: 0, Test: true, TestRemoteName: b}
  - b: {Device: 1, Link: 1}
PointCodes:
  - A: [1, 2, 3]
  - B: [2, 100, 5]
Mtp3:
  LinkSets:
    - LS2: {Origin: B, Adjacent: A, Links: [{L2: {Mtp2: b, Slc: 0}}]}
  Routes:
    - toA: {PointCode: A, LinkSets: [LS2]}
)";

// b alone, with no level 3 to restart it.
const char* kBareLevel2 = R"(
Mtp2:
  - a: {Device: 1, Link: 0, Test: true, TestRemoteName: b}
  - b: {Device: 1, Link: 1}
)";

const char* kNames[] = {"0.0 - uint7", "1.1",  "1.2",  "1.3",  "1.4",  "1.5", "1.6", "1.7", "1.17",
                        "1.22",        "1.32", "1.33", "1.34", "1.35", "2.1", "2.2", "2.3", "2.4"};

}  // namespace

// One whole round against our own level 2 with its default timers: every
// test's verdict, in the order of the sequence.
TEST(Q781Tester, RoundAgainstOurOwnLevel2) {
    KQ781Driver d(kAgainstOurLevel2);
    EXPECT_GE(CountIn("ss7_q781", "Link started as Q781 Test!"), 1);
    ASSERT_EQ(d.Primitive(SS7OP_START, 1), ksSuccess);
    ASSERT_EQ(d.Primitive(SS7OP_START, 0), ksSuccess);
    ASSERT_TRUE(d.RunUntilLine("All tests finished!! restarting tests in 1min", 3000000));

    std::map<std::string, std::string> verdicts;
    std::map<std::string, int> attempts;
    int previous = -1;
    for (const char* name : kNames) {
        const std::string finished = std::string("Finished Test ") + name + ": ";
        const int64_t at = d.TimeOf(finished);
        ASSERT_GE(at, 0) << name;
        // In the order of the sequence.
        EXPECT_GT(at, previous) << name;
        previous = int(at);
        for (const auto& line : d.Lines())
            if (line.text.find(finished) != std::string::npos)
                verdicts[name] = line.text.substr(line.text.find(finished) + finished.size());
        const std::string started = std::string("Starting MTP2 Test: Q.781 ") + name;
        for (const auto& line : d.Lines())
            attempts[name] +=
                line.text.size() >= started.size() &&
                line.text.compare(line.text.size() - started.size(), started.size(), started) == 0;
    }
    printf("| test | verdict | attempts |\n");
    for (const char* name : kNames)
        printf("| %s | %s | %d |\n", name, verdicts[name].c_str(), attempts[name]);
    // The reason of each failed attempt, for the operator reading the run.
    for (const auto& line : d.Lines())
        if (line.text.find("Test Fail = ") != std::string::npos)
            printf("%6llu ms %s\n", (unsigned long long)line.ms,
                   line.text.substr(line.text.find("MTP2_TC")).c_str());
    for (const char* name : {"0.0 - uint7", "1.1", "1.2", "1.3", "1.4", "1.7", "1.17", "1.22"})
        EXPECT_EQ(verdicts[name], "Success") << name;
    EXPECT_EQ(d.Count("Tests from 1.8 to 1.16 depends on setting the remote to Processor Outage"),
              1);
    EXPECT_EQ(d.Count("Tests from 1.18 to 1.21 depends on setting the remote to emergency"), 1);
    // The next round begins 60000 ms later.
    const int64_t finished = d.TimeOf("All tests finished!! restarting tests in 1min");
    ASSERT_TRUE(d.RunUntilLine("Starting Test 0.0 - uint7", 70000, 2));
    const int64_t again = d.TimeOf("Starting Test 0.0 - uint7", 2);
    EXPECT_GE(again - finished, 60000);
    EXPECT_LE(again - finished, 60100);
}

// The tester's fixed waits follow the process clock: 2000 ms after a
// success, 10000 ms before a retry, and an attempt without a verdict ends
// after 120000 ms and is followed at once by the next.
TEST(Q781Tester, FixedWaitsRunOnTheInjectedClock) {
    KQ781Driver d(kBareLevel2);
    ASSERT_EQ(d.Primitive(SS7OP_START, 1), ksSuccess);
    ASSERT_EQ(d.Primitive(SS7OP_START, 0), ksSuccess);
    // b, with no level 3, stays out of service after its first failure, so
    // test 1.2 waits for an SIO that never comes.
    ASSERT_TRUE(d.RunUntilLine("Starting Test 1.2", 400000, 3));
    int successes = 0, retries = 0, timeouts = 0;
    const auto& lines = d.Lines();
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& text = lines[i].text;
        const bool success = text.find("Test Success = Success") != std::string::npos;
        const bool retry = text.find("Failed (") != std::string::npos;
        const bool starting = text.find("Starting Test ") != std::string::npos;
        if (!success && !retry && !starting)
            continue;
        // The next start, and whether a verdict came before it.
        bool verdict = false;
        for (size_t j = i + 1; j < lines.size(); ++j) {
            const std::string& next = lines[j].text;
            if (next.find("Test Success = ") != std::string::npos ||
                next.find("Test Fail = ") != std::string::npos)
                verdict = true;
            if (next.find("Starting Test ") == std::string::npos)
                continue;
            const uint64_t waited = lines[j].ms - lines[i].ms;
            const uint64_t expected = success ? 2000 : retry ? 10000 : 120000;
            if (starting && verdict)
                break;
            EXPECT_GE(waited, expected) << text;
            EXPECT_LE(waited, expected + 100) << text;
            (success ? successes : retry ? retries : timeouts)++;
            break;
        }
    }
    EXPECT_GE(successes, 2);  // 0.0 and 1.1
    EXPECT_GE(retries, 1);
    EXPECT_GE(timeouts, 1);
    EXPECT_GE(d.Count("Failed (1/10), trying again in 10s..."), 1);
}

// A tester whose TestRemoteName names no link ends its thread at the first
// test; later starts do not bring it back.
TEST(Q781Tester, MissingRemoteLinkEndsTheTestThread) {
    KQ781Driver d("Mtp2:\n  - a: {Device: 1, Link: 0, Test: true}\n  - b: {Device: 1, Link: 1}\n");
    ASSERT_EQ(d.Primitive(SS7OP_START, 0), ksSuccess);
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (d.tester().TestThreadRunning() && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    ASSERT_FALSE(d.tester().TestThreadRunning());
    EXPECT_GE(CountLinesIn("test_ss7_q781_tests.running",
                           "stopped due to unhandled exception Could not find remote link '' for "
                           "test 0.0 - uint7"),
              1);
    ASSERT_TRUE(d.RunUntilLine("Starting Test 0.0 - uint7", 100));
    ASSERT_EQ(d.Primitive(SS7OP_START, 0), ksSuccess);
    d.RunUntil([] { return false; }, 3000);
    EXPECT_FALSE(d.tester().TestThreadRunning());
    EXPECT_EQ(d.Count("Starting Test 0.0 - uint7"), 1);
    EXPECT_EQ(d.Count("Starting Test 1.1"), 0);
}

// Before the first Start no test runs: primitives are dropped (a received
// unit is still released), queries are not answered, nothing is sent. A
// second Start starts no second sequence and Stop leaves it running.
TEST(Q781Tester, NothingRunsBeforeTheFirstStartAndStartCountsOnce) {
    KQ781Driver d(kBareLevel2);
    char answer[16] = "";
    EXPECT_EQ(d.tester().QueryLink("device", answer, sizeof answer), ksFail);
    d.tester().SignalUnit(Handover(Lssu(127, 1, 127, 1, SIOS)), 5);
    uint8_t msu[] = {0x85, 1, 2, 3, 4};
    EXPECT_EQ(d.tester().MessageForTransmission(msu, sizeof msu), ksFail);
    d.RunUntil([] { return false; }, 500);
    EXPECT_FALSE(d.tester().TestThreadRunning());
    EXPECT_EQ(d.Count("Starting Test"), 0);

    ASSERT_EQ(d.Primitive(SS7OP_START, 1), ksSuccess);
    ASSERT_EQ(d.Primitive(SS7OP_START, 0), ksSuccess);
    ASSERT_EQ(d.Primitive(SS7OP_START, 0), ksSuccess);
    ASSERT_EQ(d.Primitive(SS7OP_STOP, 0), ksSuccess);
    ASSERT_TRUE(d.RunUntilLine("Starting Test 1.2", 30000));
    EXPECT_TRUE(d.tester().TestThreadRunning());
    // One sequence only: 0.0 ran once, and the tests after it in order.
    EXPECT_EQ(d.Count("Starting Test 0.0 - uint7"), 1);
    EXPECT_EQ(d.Count("Finished Test 0.0 - uint7: Success"), 1);
    EXPECT_EQ(d.Count("Finished Test 1.1: "), 1);
}
