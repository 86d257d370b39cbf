#pragma once
// The byte-coded state-machine engine that LAPD, the Q.931 data-link control
// and every Q.931 call run on.
//
// Each state has a transition list: entries ended by the byte 255. An entry
// is the event byte (254 matches any event) followed by opcodes up to and
// including one next-state opcode:
//   0 to 62     next state, ends the entry
//   63          stay in the current state, ends the entry
//   64 to 127   condition (opcode - 64): leads the entry
//   128 to 240  action (opcode - 128)
//   241 to 254  action with parameter (opcode - 241), then the parameter byte
// A machine's conditions and actions take the context it is run with: the
// Q.931 calls take their call, link and message; LAPD and the data-link
// control run without one and read their layer's current record.

#include <cstddef>
#include <cstdint>

namespace isdnfsm {
constexpr uint8_t kEndOfList = 255;
constexpr uint8_t kAnyEvent = 254;
constexpr uint8_t kStay = 63;
constexpr uint8_t kFirstCondition = 64;
constexpr uint8_t kFirstAction = 128;
constexpr uint8_t kFirstParamAction = 241;

// How many of each the opcodes can name (255 ends a list, so the last
// parameter action opcode is 254).
constexpr size_t kMaxStates = kStay;
constexpr size_t kMaxConditions = kFirstAction - kFirstCondition;
constexpr size_t kMaxActions = kFirstParamAction - kFirstAction;
constexpr size_t kMaxParamActions = kEndOfList - kFirstParamAction;

constexpr uint8_t Cond(int n) {
    return static_cast<uint8_t>(kFirstCondition + n);
}
constexpr uint8_t Act(int n) {
    return static_cast<uint8_t>(kFirstAction + n);
}
constexpr uint8_t ActP(int n) {
    return static_cast<uint8_t>(kFirstParamAction + n);
}

constexpr bool IsParamAction(uint8_t op) {
    return op >= kFirstParamAction;
}
constexpr bool IsAction(uint8_t op) {
    return op >= kFirstAction;
}
constexpr bool IsCondition(uint8_t op) {
    return op >= kFirstCondition && op < kFirstAction;
}
constexpr bool IsNextState(uint8_t op) {
    return op <= kStay;
}
// The opcode after op (a parameter action carries its parameter byte).
constexpr const uint8_t* NextOp(const uint8_t* op) {
    return op + (IsParamAction(*op) ? 2 : 1);
}
// The entry's next-state opcode, from a position inside the entry.
constexpr const uint8_t* NextStateOf(const uint8_t* p) {
    while (!IsNextState(*p))
        p = NextOp(p);
    return p;
}
}  // namespace isdnfsm

// Context is empty for a machine whose pieces take no argument, else the one
// type its conditions and actions act on.
template <typename... Context>
struct IsdnFsmTablesOf {
    static_assert(sizeof...(Context) <= 1, "a machine runs with one context at most");
    using Action = void (*)(Context&...);
    using ParamAction = void (*)(Context&..., uint8_t parameter);
    using Condition = bool (*)(Context&...);

    const uint8_t* const*
        states;  // one list per state; null for a state that never becomes current
    size_t stateCount;
    const uint8_t* defaults;  // tried when no entry of the state's list matches
    const Action* actions;
    size_t actionCount;
    const ParamAction* paramActions;
    size_t paramActionCount;
    const Condition* conditions;
    size_t conditionCount;
};
// The tables of arrays, their sizes taken from the arrays.
template <typename... Context, size_t S, size_t A, size_t P, size_t C>
constexpr IsdnFsmTablesOf<Context...> IsdnFsm_tables(
    const uint8_t* const (&states)[S], const uint8_t* defaults,
    const typename IsdnFsmTablesOf<Context...>::Action (&actions)[A],
    const typename IsdnFsmTablesOf<Context...>::ParamAction (&paramActions)[P],
    const typename IsdnFsmTablesOf<Context...>::Condition (&conditions)[C]) {
    return {states, S, defaults, actions, A, paramActions, P, conditions, C};
}
using IsdnFsmTables = IsdnFsmTablesOf<>;
using IsdnFsmAction = IsdnFsmTables::Action;
using IsdnFsmParamAction = IsdnFsmTables::ParamAction;
using IsdnFsmCondition = IsdnFsmTables::Condition;

enum IsdnFsmResult : int {
    kFsmNotFound = 0,  // no entry for the event, in the state's list or the default list
    kFsmDone = 1,
    kFsmRefused = 2,  // the state's list has entries for the event, all refused
};

namespace isdnfsm {
void LogInvalidEntry(uint8_t op);
void LogStateWithoutList(uint8_t state, uint8_t event);

enum class Walk { Matched, Refused, None };

// Checks the part of an entry after its conditions: actions only, in the
// tables' range, then the next state. Checked before any action runs, so that
// a faulty entry changes nothing.
template <typename Tables>
bool ValidActions(const uint8_t* p, const Tables& t) {
    for (; !IsNextState(*p); p = NextOp(p)) {
        const bool known = IsParamAction(*p) ? size_t(*p - kFirstParamAction) < t.paramActionCount
                           : IsAction(*p)    ? size_t(*p - kFirstAction) < t.actionCount
                                             : false;
        if (!known) {
            LogInvalidEntry(*p);
            return false;
        }
    }
    return true;
}

// The conditions leading the entry at p hold; p moves past them.
template <typename Tables, typename... Context>
bool ConditionsHold(const uint8_t*& p, const Tables& t, Context&... context) {
    for (; IsCondition(*p); ++p) {
        const size_t n = *p - kFirstCondition;
        if (n >= t.conditionCount) {
            LogInvalidEntry(*p);
            return false;
        }
        if (!t.conditions[n](context...))
            return false;
    }
    return true;
}

template <typename Tables, typename... Context>
void RunActions(const uint8_t* p, const Tables& t, Context&... context) {
    for (; !IsNextState(*p); p = NextOp(p)) {
        if (IsParamAction(*p))
            t.paramActions[*p - kFirstParamAction](context..., p[1]);
        else
            t.actions[*p - kFirstAction](context...);
    }
}

template <typename Tables, typename... Context>
Walk WalkList(const uint8_t* list, uint8_t& state, uint8_t event, const Tables& t,
              Context&... context) {
    bool refused = false;
    for (const uint8_t* p = list; p && *p != kEndOfList;) {
        const uint8_t* entry = p;
        p = NextStateOf(p + 1) + 1;
        if (*entry != event && *entry != kAnyEvent)
            continue;
        const uint8_t* body = entry + 1;
        if (!ConditionsHold(body, t, context...) || !ValidActions(body, t)) {
            refused = true;
            continue;
        }
        RunActions(body, t, context...);
        if (uint8_t next = *NextStateOf(body); next != kStay)
            state = next;
        return Walk::Matched;
    }
    return refused ? Walk::Refused : Walk::None;
}

// The list is a run of entries ended by 255 whose every opcode names a
// condition, action or state of the tables (a state that has a list), with
// conditions leading and parameters the machine accepts (paramOk(parameter
// action, parameter)); and no entry is shadowed: an entry without conditions
// is the last of its event, one for any event the last of the list. Reading
// past the array of a list without its end is no constant expression either,
// so that a fault in a table built at compile time fails the build.
template <typename Tables, typename ParamOk>
constexpr bool WellFormedList(const uint8_t* list, const Tables& t, ParamOk paramOk) {
    for (const uint8_t* p = list; *p != kEndOfList;) {
        const uint8_t event = *p++;
        bool conditional = false;
        for (; IsCondition(*p); ++p) {
            if (size_t(*p - kFirstCondition) >= t.conditionCount)
                return false;
            conditional = true;
        }
        for (; !IsNextState(*p); p = NextOp(p)) {
            if (IsParamAction(*p)) {
                const size_t n = *p - kFirstParamAction;
                if (n >= t.paramActionCount || !paramOk(n, p[1]))
                    return false;
            } else if (!IsAction(*p) || size_t(*p - kFirstAction) >= t.actionCount) {
                return false;
            }
        }
        if (*p != kStay && (*p >= t.stateCount || t.states[*p] == nullptr))
            return false;
        ++p;
        if (conditional)
            continue;
        for (const uint8_t* later = p; *later != kEndOfList;) {
            if (event == kAnyEvent || *later == event)
                return false;
            later = NextStateOf(later + 1) + 1;
        }
    }
    return true;
}
}  // namespace isdnfsm

// Runs the event on the owner's state (changed unless the entry stays).
template <typename... Context>
int IsdnFsm_execute(uint8_t& state, uint8_t event, const IsdnFsmTablesOf<Context...>& tables,
                    Context&... context) {
    using namespace isdnfsm;
    const uint8_t* list = state < tables.stateCount ? tables.states[state] : nullptr;
    if (!list) {
        LogStateWithoutList(state, event);
        return kFsmNotFound;
    }
    switch (WalkList(list, state, event, tables, context...)) {
        case Walk::Matched:
            return kFsmDone;
        case Walk::Refused:
            return kFsmRefused;
        case Walk::None:
            break;
    }
    return WalkList(tables.defaults, state, event, tables, context...) == Walk::Matched
               ? kFsmDone
               : kFsmNotFound;
}

// The tables fit the opcodes and every list, the default one too, is well
// formed (isdnfsm::WellFormedList); for a static_assert where they are built.
template <typename... Context, typename ParamOk>
constexpr bool IsdnFsm_wellFormed(const IsdnFsmTablesOf<Context...>& t, ParamOk paramOk) {
    using namespace isdnfsm;
    if (t.stateCount > kMaxStates || t.conditionCount > kMaxConditions ||
        t.actionCount > kMaxActions || t.paramActionCount > kMaxParamActions)
        return false;
    for (size_t s = 0; s < t.stateCount; ++s)
        if (t.states[s] && !WellFormedList(t.states[s], t, paramOk))
            return false;
    return t.defaults && WellFormedList(t.defaults, t, paramOk);
}
template <typename... Context>
constexpr bool IsdnFsm_wellFormed(const IsdnFsmTablesOf<Context...>& t) {
    return IsdnFsm_wellFormed(t, [](size_t, uint8_t) { return true; });
}
