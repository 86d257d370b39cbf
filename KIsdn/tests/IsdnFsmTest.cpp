#include "KIsdn/System/IsdnFsm.h"

#include <gtest/gtest.h>

#include <string>

#include "KIsdnHarness.h"

using namespace isdnfsm;

namespace {
std::string gTrace;
bool gFirst = false;
bool gSecond = false;

void A0() {
    gTrace += "a0 ";
}
void A1() {
    gTrace += "a1 ";
}
void P0(uint8_t parameter) {
    gTrace += "p0:" + std::to_string(parameter) + " ";
}
bool C0() {
    return gFirst;
}
bool C1() {
    return gSecond;
}

const uint8_t kState0[] = {10,      Cond(0), Act(0), 1,     10, Cond(1), Act(1), 2,         11,
                           ActP(0), 7,       Act(0), kStay, 15, Cond(0), kStay,  kEndOfList};
const uint8_t kState1[] = {kAnyEvent, Act(1), 0, kEndOfList};
// An action number out of range and a condition after an action.
const uint8_t kState3[] = {20, Act(5), 1, 20, Act(0), Cond(0), 1, kEndOfList};
const uint8_t kDefaults[] = {10, Act(1), Act(1), kStay, 12,        Act(0),
                             4,  15,     Act(1), kStay, kEndOfList};
const uint8_t* const kStates[] = {kState0, kState1, nullptr, kState3, kState1};
const IsdnFsmAction kActions[] = {&A0, &A1};
const IsdnFsmParamAction kParamActions[] = {&P0};
const IsdnFsmCondition kConditions[] = {&C0, &C1};
const IsdnFsmTables kTables{kStates,
                            std::size(kStates),
                            kDefaults,
                            kActions,
                            std::size(kActions),
                            kParamActions,
                            std::size(kParamActions),
                            kConditions,
                            std::size(kConditions)};
}  // namespace

TEST(IsdnFsm, RunsTheFirstEntryWhoseConditionsHold) {
    struct Case {
        uint8_t state;
        uint8_t event;
        bool first, second;
        int result;
        uint8_t next;
        std::string trace;
    };
    const Case cases[] = {
        {0, 10, true, true, kFsmDone, 1, "a0 "},
        {0, 10, false, true, kFsmDone, 2, "a1 "},
        // Both alternatives refused: 2, and the default entry for 10 is not run.
        {0, 10, false, false, kFsmRefused, 0, ""},
        {0, 11, false, false, kFsmDone, 0, "p0:7 a0 "},
        // Refused in the state's list: the default entry for 15 is not run.
        {0, 15, false, false, kFsmRefused, 0, ""},
        {0, 15, true, false, kFsmDone, 0, ""},
        {0, 12, false, false, kFsmDone, 4, "a0 "},
        {0, 13, false, false, kFsmNotFound, 0, ""},
        {1, 99, false, false, kFsmDone, 0, "a1 "},
        {4, 0, false, false, kFsmDone, 0, "a1 "},
    };
    for (const Case& c : cases) {
        gTrace.clear();
        gFirst = c.first;
        gSecond = c.second;
        uint8_t state = c.state;
        EXPECT_EQ(IsdnFsm_execute(state, c.event, kTables), c.result)
            << int(c.state) << "/" << int(c.event);
        EXPECT_EQ(state, c.next) << int(c.state) << "/" << int(c.event);
        EXPECT_EQ(gTrace, c.trace) << int(c.state) << "/" << int(c.event);
    }
}

TEST(IsdnFsm, InvalidEntriesAreRefusedWithoutRunningTheirActions) {
    gTrace.clear();
    uint8_t state = 3;
    EXPECT_EQ(IsdnFsm_execute(state, 20, kTables), kFsmRefused);
    EXPECT_EQ(state, 3);
    EXPECT_EQ(gTrace, "");
    EXPECT_TRUE(isdntest::KIsdnHarness::LogHas("Invalid Entry in FSMTable[]-133 !!"));
    EXPECT_TRUE(isdntest::KIsdnHarness::LogHas("Invalid Entry in FSMTable[]-64 !!"));
}

TEST(IsdnFsm, StateWithoutListFindsNothing) {
    gTrace.clear();
    for (uint8_t start : {uint8_t(2), uint8_t(9)}) {
        uint8_t state = start;
        EXPECT_EQ(IsdnFsm_execute(state, 12, kTables), kFsmNotFound);
        EXPECT_EQ(state, start);
    }
    EXPECT_EQ(gTrace, "");
}
