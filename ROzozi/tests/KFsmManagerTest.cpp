/*
 * Drives a small state machine with hand-written byte lists and checks the result code, the new
 * state, the actions that ran and the logged text. An event is looked up in the list of the
 * current state; when no entry there names it, the default list follows. Within an entry,
 * conditions stand before actions and the target state comes last.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ROzozi/KFsmManager.h"

namespace {

// A machine with one condition, two actions and one parameterised action;
// it records what ran and what the engine logged.
class KTestFsm : public KFsmManager {
public:
    // No list length is passed, so a list has to end in 255; stateCount bounds the state numbers a
    // list may name. The arrays are handed over as pointers and have to outlive the machine.
    KTestFsm(const unsigned char* const* states, size_t stateCount, const unsigned char* defaults) {
        stateTable = {states, stateCount};
        actionTable = sActions;
        paramActionTable = sParamActions;
        conditionTable = sConditions;
        defaultTransitions = defaults;
    }

    // Takes the engine's messages into logged, where the test of invalid lists compares them.
    void Log(const char* fmt, ...) override {
        va_list args;
        va_start(args, fmt);
        logged.push_back(rozozi::kstring().vFormat(fmt, args));
        va_end(args);
    }

    bool allow = true;
    std::vector<std::string> ran;
    std::vector<std::string> logged;

private:
    bool Allowed() { return allow; }
    void First() { ran.push_back("first"); }
    void Second() { ran.push_back("second"); }
    void WithParam(unsigned char p) { ran.push_back("param " + std::to_string(p)); }

    static const Condition sConditions[1];
    static const Action sActions[2];
    static const ParamAction sParamActions[1];
};

// A byte in a list refers to a position in these tables: 64 is condition 0, 128 and 129 are
// actions 0 and 1, and 241 is parameterised action 0.
const KFsmManager::Condition KTestFsm::sConditions[1] = {KFsmCondition(&KTestFsm::Allowed)};
const KFsmManager::Action KTestFsm::sActions[2] = {KFsmAction(&KTestFsm::First),
                                                   KFsmAction(&KTestFsm::Second)};
const KFsmManager::ParamAction KTestFsm::sParamActions[1] = {KFsmParamAction(&KTestFsm::WithParam)};

// [e=5: condition 0, action 0, state 2] [end]; default [any: same state] [end]
const unsigned char sState0[] = {5, 64, 128, 2, 255};
const unsigned char sOnlyEnd[] = {255};
const unsigned char* const sStates[] = {sState0, sOnlyEnd, sOnlyEnd};
const unsigned char sDefault[] = {254, 63, 255};

}  // namespace

TEST(KFsmManager, ConditionGuardsTheStateTransition) {
    struct Case {
        bool allow;
        int result;
        unsigned char state;
        std::vector<std::string> ran;
    };
    const Case cases[] = {
        {true, KFsmManager::Executed, 2, {"first"}},
        // Refused in the state's own list: the default list is not tried.
        {false, KFsmManager::Refused, 0, {}},
    };
    for (const Case& c : cases) {
        KTestFsm fsm(sStates, 3, sDefault);
        fsm.allow = c.allow;
        EXPECT_EQ(fsm.Event(5), c.result);
        EXPECT_EQ(fsm.GetState(), c.state);
        EXPECT_EQ(fsm.ran, c.ran);
    }
}

TEST(KFsmManager, DefaultListCatchesOtherEvents) {
    KTestFsm fsm(sStates, 3, sDefault);
    // State 0 has no entry for 7. The default entry matches through 254 and its 63 keeps the
    // state, so the result is Executed although no action ran.
    EXPECT_EQ(fsm.Event(7), KFsmManager::Executed);
    EXPECT_EQ(fsm.GetState(), 0);
    EXPECT_TRUE(fsm.ran.empty());

    // From a state whose list is empty every event goes to the default list.
    const unsigned char noDefault[] = {255};
    KTestFsm quiet(sStates, 3, noDefault);
    EXPECT_EQ(quiet.Event(5), KFsmManager::Executed);  // state 0 -> 2
    // State 2 and the default list both hold just 255, so nothing matches; that is NoTransition,
    // not Refused.
    EXPECT_EQ(quiet.Event(5), KFsmManager::NoTransition);
    EXPECT_EQ(quiet.GetState(), 2);
}

TEST(KFsmManager, LaterTransitionsAreTriedAfterARefusal) {
    // [e=5: cond 0, state 1] [e=5: action 1, state 2] [end]
    const unsigned char list[] = {5, 64, 1, 5, 129, 2, 255};
    const unsigned char* const states[] = {list, sOnlyEnd, sOnlyEnd};
    KTestFsm fsm(states, 3, sOnlyEnd);
    fsm.allow = false;
    EXPECT_EQ(fsm.Event(5), KFsmManager::Executed);
    EXPECT_EQ(fsm.GetState(), 2);
    EXPECT_EQ(fsm.ran, std::vector<std::string>{"second"});
}

TEST(KFsmManager, ParameterByteMayLookLikeAnyCode) {
    // [e=9: param action 0 with 3, param action 0 with 255, action 0, state 1]
    // [e=4: state 2] [end]: a skipped transition must step over both
    // parameter bytes too.
    const unsigned char list[] = {9, 241, 3, 241, 255, 128, 1, 4, 2, 255};
    const unsigned char* const states[] = {list, sOnlyEnd, sOnlyEnd};
    KTestFsm fsm(states, 3, sOnlyEnd);
    EXPECT_EQ(fsm.Event(9), KFsmManager::Executed);
    EXPECT_EQ(fsm.ran, (std::vector<std::string>{"param 3", "param 255", "first"}));
    EXPECT_EQ(fsm.GetState(), 1);

    // Event 4 has to pass the whole first entry. If the parameter 255 were read as the list's end,
    // the search would stop there and the result would be NoTransition.
    KTestFsm skipper(states, 3, sOnlyEnd);
    EXPECT_EQ(skipper.Event(4), KFsmManager::Executed);
    EXPECT_EQ(skipper.GetState(), 2);
    EXPECT_TRUE(skipper.ran.empty());
}

TEST(KFsmManager, InvalidBodyIsLoggedAfterEarlierActions) {
    struct Case {
        const char* what;
        std::vector<unsigned char> list;
        std::vector<std::string> ran;
        const char* logged;
    };
    // Actions before the bad byte have run by the time it is found, and the state stays 0. 140
    // would be action 12 of a table with two, and 40 lies beyond states 0 to 2.
    const Case cases[] = {
        {"condition after an action",
         {5, 128, 64, 1, 255},
         {"first"},
         "FSM: Entrada invalida 64 na tabela de transicoes: 0\n"},
        {"action outside its table",
         {5, 128, 140, 1, 255},
         {"first"},
         "FSM: Entrada invalida 140 na tabela de transicoes: 0\n"},
        {"state outside the table",
         {5, 128, 40, 255},
         {"first"},
         "FSM: Entrada invalida 40 na tabela de transicoes: 0\n"},
    };
    for (const Case& c : cases) {
        const unsigned char* const states[] = {c.list.data(), sOnlyEnd, sOnlyEnd};
        KTestFsm fsm(states, 3, sDefault);
        // sDefault would accept any event, so Refused shows that it is not tried after an invalid
        // entry.
        EXPECT_EQ(fsm.Event(5), KFsmManager::Refused) << c.what;
        EXPECT_EQ(fsm.GetState(), 0) << c.what;
        EXPECT_EQ(fsm.ran, c.ran) << c.what;
        EXPECT_EQ(fsm.logged, std::vector<std::string>{c.logged}) << c.what;
    }
}
