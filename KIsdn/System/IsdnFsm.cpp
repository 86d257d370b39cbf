#include "KIsdn/System/IsdnFsm.h"

#include "KIsdn/System/IsdnLog.h"

using namespace isdnfsm;

namespace {

enum class Walk { Matched, Refused, None };

bool IsParamAction(uint8_t op) {
    return op >= kFirstParamAction;
}
bool IsAction(uint8_t op) {
    return op >= kFirstAction;
}
bool IsCondition(uint8_t op) {
    return op >= kFirstCondition && op < kFirstAction;
}
bool IsNextState(uint8_t op) {
    return op <= kStay;
}

// The position after the entry's next-state opcode.
const uint8_t* SkipEntry(const uint8_t* p) {
    while (!IsNextState(*p))
        p += IsParamAction(*p) ? 2 : 1;
    return p + 1;
}

void InvalidEntry(uint8_t op) {
    IsdnLog_general().Notice("Invalid Entry in FSMTable[]-%d !!\n", op);
}

// Checks the part of an entry after its conditions: actions only, in the
// tables' range, then the next state. Checked before any action runs, so that
// a faulty entry changes nothing.
bool ValidActions(const uint8_t* p, const IsdnFsmTables& t) {
    for (; !IsNextState(*p); p += IsParamAction(*p) ? 2 : 1) {
        bool known = IsParamAction(*p) ? size_t(*p - kFirstParamAction) < t.paramActionCount
                     : IsAction(*p)    ? size_t(*p - kFirstAction) < t.actionCount
                                       : false;
        if (!known) {
            InvalidEntry(*p);
            return false;
        }
    }
    return true;
}

// The conditions leading the entry at p hold; p moves past them.
bool ConditionsHold(const uint8_t*& p, const IsdnFsmTables& t) {
    for (; IsCondition(*p); ++p) {
        size_t n = *p - kFirstCondition;
        if (n >= t.conditionCount) {
            InvalidEntry(*p);
            return false;
        }
        if (!t.conditions[n]())
            return false;
    }
    return true;
}

void RunActions(const uint8_t* p, const IsdnFsmTables& t) {
    for (; !IsNextState(*p); p += IsParamAction(*p) ? 2 : 1) {
        if (IsParamAction(*p))
            t.paramActions[*p - kFirstParamAction](p[1]);
        else
            t.actions[*p - kFirstAction]();
    }
}

const uint8_t* NextStateOf(const uint8_t* p) {
    while (!IsNextState(*p))
        p += IsParamAction(*p) ? 2 : 1;
    return p;
}

Walk WalkList(const uint8_t* list, uint8_t& state, uint8_t event, const IsdnFsmTables& t) {
    bool refused = false;
    for (const uint8_t* p = list; p && *p != kEndOfList;) {
        const uint8_t* entry = p;
        p = SkipEntry(p + 1);
        if (*entry != event && *entry != kAnyEvent)
            continue;
        const uint8_t* body = entry + 1;
        if (!ConditionsHold(body, t) || !ValidActions(body, t)) {
            refused = true;
            continue;
        }
        RunActions(body, t);
        if (uint8_t next = *NextStateOf(body); next != kStay)
            state = next;
        return Walk::Matched;
    }
    return refused ? Walk::Refused : Walk::None;
}
}  // namespace

int IsdnFsm_execute(uint8_t& state, uint8_t event, const IsdnFsmTables& tables) {
    const uint8_t* list = state < tables.stateCount ? tables.states[state] : nullptr;
    if (!list) {
        IsdnLog_general().Error("FSM: state %d has no transition list (event %d)", state, event);
        return kFsmNotFound;
    }
    switch (WalkList(list, state, event, tables)) {
        case Walk::Matched:
            return kFsmDone;
        case Walk::Refused:
            return kFsmRefused;
        case Walk::None:
            break;
    }
    return WalkList(tables.defaults, state, event, tables) == Walk::Matched ? kFsmDone
                                                                            : kFsmNotFound;
}
