#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "VX9/vx9api.h"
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

const char* kNames[] = {"0.0 - uint7", "1.1", "1.2",  "1.3",  "1.4",  "1.5",
                        "1.6",         "1.7", "1.17", "1.22", "1.32", "1.33",
                        "1.34",        "1.35", "2.1", "2.2",  "2.3",  "2.4"};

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
            attempts[name] += line.text.size() >= started.size() &&
                              line.text.compare(line.text.size() - started.size(), started.size(),
                                                started) == 0;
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
}
