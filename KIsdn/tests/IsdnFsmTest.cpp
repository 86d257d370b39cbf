/*
 * Runs small state tables through IsdnFsm_execute and compares its result, the next state and the
 * trace that the actions leave. A table holds one byte list per state and a default list; an entry
 * is an event, its conditions, its actions and the next state, with kStay for no change. The first
 * machine works on file-level globals, which each run must reset, while the second passes a Record
 * to its conditions and actions. The last tests give good and malformed tables to
 * IsdnFsm_wellFormed, which judges them without running them.
 */
#include "KIsdn/System/IsdnFsm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KIsdnHarness.h"

using namespace isdnfsm;

namespace {
// Each action appends its name and a space, so the string shows which actions ran, how often and
// in what order.
std::string gTrace;
bool gFirst = false;
bool gSecond = false;

void A0() {
    gTrace += "a0 ";
}
void A1() {
    gTrace += "a1 ";
}
// The parameter is the byte that follows ActP in the list: ActP(0), 7 leaves "p0:7 ".
void P0(uint8_t parameter) {
    gTrace += "p0:" + std::to_string(parameter) + " ";
}
bool C0() {
    return gFirst;
}
bool C1() {
    return gSecond;
}

// Four entries: event 10 goes to state 1 if C0 holds, else to state 2 if C1 holds; event 11 runs
// P0 with 7, then A0, and stays; event 15 needs C0 and only stays.
const uint8_t kState0[] = {10,      Cond(0), Act(0), 1,     10, Cond(1), Act(1), 2,         11,
                           ActP(0), 7,       Act(0), kStay, 15, Cond(0), kStay,  kEndOfList};
const uint8_t kState1[] = {kAnyEvent, Act(1), 0, kEndOfList};
// An action number out of range and a condition after an action.
const uint8_t kState3[] = {20, Act(5), 1, 20, Act(0), Cond(0), 1, kEndOfList};
// Events 10 and 15 also stand in kState0, and their A1 here would show in the trace if a refusal
// fell through to this list. Event 12 stands only here and leads to state 4.
const uint8_t kDefaults[] = {10, Act(1), Act(1), kStay, 12,        Act(0),
                             4,  15,     Act(1), kStay, kEndOfList};
// The position is the state number. State 2 has no list, and states 1 and 4 share one.
const uint8_t* const kStates[] = {kState0, kState1, nullptr, kState3, kState1};
const IsdnFsmAction kActions[] = {&A0, &A1};
const IsdnFsmParamAction kParamActions[] = {&P0};
const IsdnFsmCondition kConditions[] = {&C0, &C1};
// kState3 breaks the rules for a list, so this table could not pass the static_assert that
// kRecordTables gets.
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
        // IsdnFsm_execute changes the state through its argument, so it gets a copy and the case
        // keeps its start state for the messages.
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
    // Both entries for event 20 are tried and both are bad, which gives one log line each.
    EXPECT_EQ(IsdnFsm_execute(state, 20, kTables), kFsmRefused);
    EXPECT_EQ(state, 3);
    // In the second entry Act(0) stands before the misplaced condition, so an empty trace shows
    // that an entry is checked to its end before its first action runs.
    EXPECT_EQ(gTrace, "");
    EXPECT_TRUE(isdntest::KIsdnHarness::LogHas("Invalid Entry in FSMTable[]-133 !!"));
    EXPECT_TRUE(isdntest::KIsdnHarness::LogHas("Invalid Entry in FSMTable[]-64 !!"));
}

TEST(IsdnFsm, StateWithoutListFindsNothing) {
    gTrace.clear();
    // State 2 has a null list and state 9 lies beyond the five states. Event 12 has a default
    // entry, yet it is not used for a state without a list.
    for (uint8_t start : {uint8_t(2), uint8_t(9)}) {
        uint8_t state = start;
        EXPECT_EQ(IsdnFsm_execute(state, 12, kTables), kFsmNotFound);
        EXPECT_EQ(state, start);
    }
    EXPECT_EQ(gTrace, "");
}

namespace {
// A machine whose pieces take the record they act on.
struct Record {
    bool open = false;
    std::string trace;
};
bool IsOpen(Record& r) {
    return r.open;
}
void Open(Record& r) {
    r.open = true;
    r.trace += "open ";
}
void Note(Record& r, uint8_t parameter) {
    r.trace += "note:" + std::to_string(parameter) + " ";
}
using RecordTables = IsdnFsmTablesOf<Record>;
// Event 1 opens the record and moves to state 1. Event 2 needs an open record and would note 9,
// where kOpened notes 4, so the trace tells which list ran.
constexpr uint8_t kClosed[] = {1, Act(0), 1, 2, Cond(0), ActP(0), 9, kStay, kEndOfList};
constexpr uint8_t kOpened[] = {2, Cond(0), ActP(0), 4, kStay, kEndOfList};
// Takes each event that the state's own list doesn't name, and notes 0.
constexpr uint8_t kRecordDefaults[] = {kAnyEvent, ActP(0), 0, kStay, kEndOfList};
constexpr const uint8_t* kRecordStates[] = {kClosed, kOpened};
constexpr RecordTables::Action kRecordActions[] = {&Open};
constexpr RecordTables::ParamAction kRecordParamActions[] = {&Note};
constexpr RecordTables::Condition kRecordConditions[] = {&IsOpen};
constexpr RecordTables kRecordTables = IsdnFsm_tables<Record>(
    kRecordStates, kRecordDefaults, kRecordActions, kRecordParamActions, kRecordConditions);
// A malformed table stops the build here, before a test can run it.
static_assert(IsdnFsm_wellFormed(kRecordTables));
}  // namespace

// Each run acts on the record it is given, never on another run's.
TEST(IsdnFsm, ConditionsAndActionsActOnTheRecordTheyAreRunWith) {
    Record first, second;
    uint8_t firstState = 0, secondState = 0;
    EXPECT_EQ(IsdnFsm_execute(firstState, 1, kRecordTables, first), kFsmDone);
    // The first record is already open. Had this run looked at it, the condition would have held
    // and left "note:9 "; the refusal also keeps the default entry from running.
    EXPECT_EQ(IsdnFsm_execute(secondState, 2, kRecordTables, second), kFsmRefused);
    EXPECT_EQ(IsdnFsm_execute(firstState, 2, kRecordTables, first), kFsmDone);
    // Event 7 is not in kClosed, so the default entry runs and leaves the "note:0 " expected
    // below.
    EXPECT_EQ(IsdnFsm_execute(secondState, 7, kRecordTables, second), kFsmDone);
    EXPECT_EQ(firstState, 1);
    EXPECT_EQ(first.trace, "open note:4 ");
    EXPECT_EQ(secondState, 0);
    EXPECT_FALSE(second.open);
    EXPECT_EQ(second.trace, "note:0 ");
}

// The checks the tables built at compile time get: each malformed list is
// found wherever it stands, in a state's list or the default one.
TEST(IsdnFsm, MalformedListsAreFoundBeforeTheyRun) {
    struct Case {
        const char* fault;
        std::vector<uint8_t> list;
        bool wellFormed;
    };
    // The machine built below has two actions, one parameter action and two conditions, so Act(2),
    // ActP(1) and Cond(2) are the first numbers out of range. Of its three states, 2 has no list
    // and 3 does not exist.
    const Case cases[] = {
        {"none",
         {10, Cond(0), Act(0), 1, 10, ActP(0), 5, kStay, kAnyEvent, Act(1), 0, kEndOfList},
         true},
        {"a later entry for any event after a conditional one",
         {10, Cond(1), kStay, kAnyEvent, kStay, kEndOfList},
         true},
        {"action out of range", {10, Act(2), kStay, kEndOfList}, false},
        {"parameter action out of range", {10, ActP(1), 0, kStay, kEndOfList}, false},
        {"condition out of range", {10, Cond(2), kStay, kEndOfList}, false},
        {"condition after an action", {10, Act(0), Cond(0), kStay, kEndOfList}, false},
        {"next state without a list", {10, 2, kEndOfList}, false},
        {"next state beyond the states", {10, Act(0), 3, kEndOfList}, false},
        {"entry shadowed by one without conditions",
         {10, kStay, 10, Cond(0), kStay, kEndOfList},
         false},
        {"entry shadowed by one for any event", {kAnyEvent, kStay, 11, kStay, kEndOfList}, false},
        {"parameter the machine refuses", {10, ActP(0), 200, kStay, kEndOfList}, false},
    };
    const uint8_t good[] = {10, Act(0), 0, kEndOfList};
    for (const Case& c : cases) {
        for (bool inDefaults : {false, true}) {
            // The list under test stands either as state 0 or as the default list, with the good
            // list in the other place, so a failure can only come from the list under test.
            const uint8_t* states[] = {inDefaults ? good : c.list.data(), good, nullptr};
            const IsdnFsmTables tables = IsdnFsm_tables(states, inDefaults ? c.list.data() : good,
                                                        kActions, kParamActions, kConditions);
            // The predicate stands for a machine's own limit on parameters: it takes the 5 and 0
            // used above and refuses 200.
            EXPECT_EQ(IsdnFsm_wellFormed(tables, [](size_t, uint8_t p) { return p < 100; }),
                      c.wellFormed)
                << c.fault << (inDefaults ? " (default list)" : "");
        }
    }
}

// Opcodes can name 63 states, 64 conditions, 113 actions and 14 parameter
// actions; more would run into the next range or the end of a list.
TEST(IsdnFsm, TablesLargerThanTheOpcodesCanNameAreRefused) {
    const uint8_t list[] = {10, kStay, kEndOfList};
    // Each vector is one longer than its limit, so the counts in a case never reach past its end.
    std::vector<const uint8_t*> states(64, list);
    std::vector<IsdnFsmAction> actions(114, &A0);
    std::vector<IsdnFsmParamAction> paramActions(15, &P0);
    std::vector<IsdnFsmCondition> conditions(65, &C0);
    struct Case {
        size_t states, actions, paramActions, conditions;
        bool wellFormed;
    };
    // The first case sits at all four limits at once. Each other case passes one limit by one and
    // keeps the remaining counts at 1, so a refusal points to that limit.
    const Case cases[] = {
        {63, 113, 14, 64, true}, {64, 1, 1, 1, false}, {1, 114, 1, 1, false},
        {1, 1, 15, 1, false},    {1, 1, 1, 65, false},
    };
    for (const Case& c : cases) {
        const IsdnFsmTables tables{states.data(),  c.states,          list,
                                   actions.data(), c.actions,         paramActions.data(),
                                   c.paramActions, conditions.data(), c.conditions};
        EXPECT_EQ(IsdnFsm_wellFormed(tables), c.wellFormed)
            << c.states << "/" << c.actions << "/" << c.paramActions << "/" << c.conditions;
    }
}
