// The level-3 text queries through the stack's query entry: link sets,
// their links, routes and point codes, on a stack whose links never start.
#include <gtest/gtest.h>

#include "KSs7TestLogging.h"
#include "KSs7TestSupport.h"

using namespace ss7test;

namespace {

const char* kTables = R"(
Mtp2:
  - a: {Device: 1, Link: 0, Timers: {TransmissionInterval: 100000000}}
  - b: {Device: 1, Link: 1, Timers: {TransmissionInterval: 100000000}}
  - c: {Device: 1, Link: 2, Timers: {TransmissionInterval: 100000000}}
PointCodes:
  - OPC1: [3, 1, 7]
  - DPC1: [2, 100, 5]
Mtp3:
  LinkSets:
    - A: {Origin: OPC1, Adjacent: DPC1, Links: [{L2: {Mtp2: b, Slc: 1}}, {L1: {Mtp2: a, Slc: 0}}]}
    - B: {Origin: DPC1, Adjacent: OPC1, NetworkIndicator: 0, Links: [{L3: {Mtp2: c, Slc: 0}}]}
  Routes:
    - R1: {PointCode: DPC1, LinkSets: [B, A]}
    - R2: {PointCode: OPC1, LinkSets: [A]}
)";

class Mtp3QueryTest : public ::testing::Test {
protected:
    explicit Mtp3QueryTest(const char* yaml = kTables) : section(Section(yaml)) {
        stack.LoadAndCheckConfigs(*section);
    }
    ~Mtp3QueryTest() override { stack.Finalize(); }
    std::pair<int, std::string> Query(const char* query, unsigned size = 128) {
        std::vector<char> answer(size + 1, '#');
        const int result = stack.QuerySS7(query, answer.data(), size);
        return {result, result == 0 ? std::string(answer.data()) : std::string("#")};
    }

    KManualTimers timers;
    std::unique_ptr<config::Kss7> section;
    SS7 stack;
};

TEST_F(Mtp3QueryTest, AnswersOfTheQueryTree) {
    struct Case {
        const char* query;
        int result;
        const char* answer;
    } cases[] = {
        {"mtp3.linkSet", 0, "A, B"},
        {"mtp3.linkSet.A.id", 0, "0"},
        {"mtp3.linkSet.B.id.extra", 0, "1"},  // only the head is looked at
        {"mtp3.linkSet.A.OriginPointCode", 0, "3-1-7"},
        {"mtp3.linkSet.A.AdjacentPointCode", 0, "2-100-5"},
        {"mtp3.linkSet.B.networkIndicator", 0, "International Network"},
        {"mtp3.linkSet.A.available", 0, "false"},
        {"mtp3.linkSet.A.link", 0, "L1, L2"},  // in signalling link code order
        {"mtp3.linkSet.A.link.L2.slc", 0, "1"},
        {"mtp3.linkSet.A.link.L2.mtp2", 0, "b"},
        {"mtp3.linkSet.A.link.L1.Q707T1", 0, "4000"},
        {"mtp3.linkSet.A.link.L1.inService", 0, "false"},
        {"mtp3.route", 0, "R1, R2"},
        {"mtp3.route.R1.pointCode", 0, "2-100-5"},
        {"mtp3.route.R1.linkSet", 0, "B, A"},
        {"mtp3.route.R2.linkSet.x", 0, "A"},
        {"pointCode", 0, "DPC1, OPC1"},  // the section holds them by name
        {"pointCode.OPC1.first", 0, "3"},
        {"pointCode.OPC1.middle", 0, "1"},
        {"pointCode.DPC1.last", 0, "5"},
        // Not answered: no key, unknown names, keys in another case.
        {"mtp3", 1, "#"},
        {"mtp3.linkSet.A", 1, "#"},
        {"mtp3.linkSet.NOSUCH.id", 1, "#"},
        {"mtp3.linkSet.A.link.L9.slc", 1, "#"},
        {"mtp3.linkSet.A.link.L1", 1, "#"},
        {"mtp3.linkSet.A.Id", 1, "#"},
        {"mtp3.route.R1", 1, "#"},
        {"mtp3.route.R9.pointCode", 1, "#"},
        {"mtp3.routes", 1, "#"},
        {"pointCode.OPC1.Middle", 1, "#"},
        {"pointCode.OPC1", 1, "#"},
        {"pointCode.NOSUCH.first", 1, "#"},
    };
    const int failedBefore = CountLines("QuerySS7 failed");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        auto [result, answer] = Query(c.query);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(answer, c.answer);
    }
    // Each refusal above is one trace line of the query entry.
    EXPECT_EQ(CountLines("QuerySS7 failed") - failedBefore, 12);
}

TEST_F(Mtp3QueryTest, AListIsCutInsideTheCallersBuffer) {
    auto [result, answer] = Query("pointCode", 6);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(answer, "DPC1,");
}

class Mtp3EmptyQueryTest : public Mtp3QueryTest {
protected:
    Mtp3EmptyQueryTest()
        : Mtp3QueryTest(
              "Mtp2:\n  - a: {Device: 1, Link: 0, "
              "Timers: {TransmissionInterval: 100000000}}\n") {}
};

TEST_F(Mtp3EmptyQueryTest, EmptyTablesAnswerAnEmptyList) {
    for (const char* query : {"mtp3.linkSet", "mtp3.route", "pointCode"}) {
        SCOPED_TRACE(query);
        auto [result, answer] = Query(query);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(answer, "");
    }
}

}  // namespace
