#pragma once
// The engine of the byte-coded state machines (the E1 line-signalling
// machines among them). A subclass supplies one transition list per state, a
// default list, and its condition, action and parameterised-action tables,
// then feeds events.
//
// Byte codes of a transition list:
//   event position: 0-253 event code, 254 any event, 255 end of the list;
//   transition body: 0-62 next state (ends the transition), 63 end without
//   a state change, 64-127 condition (byte - 64), 128-240 action
//   (byte - 128), 241-255 action with a parameter (byte - 241), followed by
//   its parameter byte (any value).

#include <cstdint>
#include <span>

#include "ROzozi/kstring.h"

class KFsmManager {
public:
    using Condition = bool (KFsmManager::*)();
    using Action = void (KFsmManager::*)();
    using ParamAction = void (KFsmManager::*)(unsigned char);

    // Results of Event().
    enum KFsmResult { NoTransition = 0, Executed = 1, Refused = 2 };

    struct FsmIterator {
        uint16_t position;
        const unsigned char* list;
    };

    static constexpr unsigned char AnyEvent = 254;
    static constexpr unsigned char EndOfList = 255;
    static constexpr unsigned char SameState = 63;

    virtual ~KFsmManager() = default;
    // Where the engine's messages go is the subclass's choice.
    virtual void Log(const char* fmt, ...) KPRINTF_FORMAT(2, 3) = 0;

    int Event(unsigned char event);
    unsigned char GetState() const { return state; }

    static bool isNextState(unsigned char b) { return b < 64; }
    static bool isCondition(unsigned char b) { return b >= 64 && b < 128; }
    static bool isAction(unsigned char b) { return b >= 128 && b <= 240; }
    static bool isActionWithParam(unsigned char b) { return b > 240; }

protected:
    KFsmManager() = default;

    static void init(FsmIterator* it, const unsigned char* list);
    static unsigned char getFirstOpCode(FsmIterator* it);
    static unsigned char getNextOpCode(FsmIterator* it);
    static void skipTransition(FsmIterator* it);
    bool executeTransition(FsmIterator* it);

    // Set by the subclass's constructor. Spans, so that a code naming a
    // function or state outside its table is refused instead of called.
    std::span<const unsigned char* const> stateTable;
    std::span<const Action> actionTable;
    std::span<const ParamAction> paramActionTable;
    std::span<const Condition> conditionTable;
    const unsigned char* defaultTransitions = nullptr;
    unsigned char state = 0;

private:
    // Searches one list: Executed, Refused or NoTransition.
    int SearchList(const unsigned char* list, unsigned char event);
    bool InvalidEntry(unsigned char code);
};

// Table entries are written as member functions of the subclass.
template <typename T>
constexpr KFsmManager::Condition KFsmCondition(bool (T::*f)()) {
    return static_cast<KFsmManager::Condition>(f);
}
template <typename T>
constexpr KFsmManager::Action KFsmAction(void (T::*f)()) {
    return static_cast<KFsmManager::Action>(f);
}
template <typename T>
constexpr KFsmManager::ParamAction KFsmParamAction(void (T::*f)(unsigned char)) {
    return static_cast<KFsmManager::ParamAction>(f);
}
