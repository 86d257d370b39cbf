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
//   241 to 255  action with parameter (opcode - 241), then the parameter byte
// Conditions and actions take no arguments: they read the owner and the
// record through their layer's current pointers.

#include <cstddef>
#include <cstdint>

namespace isdnfsm {
constexpr uint8_t kEndOfList = 255;
constexpr uint8_t kAnyEvent = 254;
constexpr uint8_t kStay = 63;
constexpr uint8_t kFirstCondition = 64;
constexpr uint8_t kFirstAction = 128;
constexpr uint8_t kFirstParamAction = 241;

constexpr uint8_t Cond(int n) {
    return static_cast<uint8_t>(kFirstCondition + n);
}
constexpr uint8_t Act(int n) {
    return static_cast<uint8_t>(kFirstAction + n);
}
constexpr uint8_t ActP(int n) {
    return static_cast<uint8_t>(kFirstParamAction + n);
}
}  // namespace isdnfsm

using IsdnFsmAction = void (*)();
using IsdnFsmParamAction = void (*)(uint8_t parameter);
using IsdnFsmCondition = bool (*)();

struct IsdnFsmTables {
    const uint8_t* const*
        states;  // one list per state; null for a state that never becomes current
    size_t stateCount;
    const uint8_t* defaults;  // tried when no entry of the state's list matches
    const IsdnFsmAction* actions;
    size_t actionCount;
    const IsdnFsmParamAction* paramActions;
    size_t paramActionCount;
    const IsdnFsmCondition* conditions;
    size_t conditionCount;
};

enum IsdnFsmResult : int {
    kFsmNotFound = 0,  // no entry for the event, in the state's list or the default list
    kFsmDone = 1,
    kFsmRefused = 2,  // the state's list has entries for the event, all refused
};

// Runs the event on the owner's state (changed unless the entry stays).
int IsdnFsm_execute(uint8_t& state, uint8_t event, const IsdnFsmTables& tables);
