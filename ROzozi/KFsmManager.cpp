/*
 * Runs a state machine whose transitions are byte lists, one list per state plus a default list.
 * An entry is an event code, then conditions, then actions, then the next state. Event searches
 * the current state's list first, and SearchList walks its entries, executing those that match
 * until one succeeds.
 */
#include "ROzozi/KFsmManager.h"

void KFsmManager::init(FsmIterator* it, const unsigned char* list) {
    it->position = 0;
    it->list = list;
}

unsigned char KFsmManager::getFirstOpCode(FsmIterator* it) {
    it->position = 1;
    return it->list[0];
}

unsigned char KFsmManager::getNextOpCode(FsmIterator* it) {
    return it->list[it->position++];
}

// The parameter byte is read along with its action, since its value could otherwise pass for a
// next state and end the skip too early.
void KFsmManager::skipTransition(FsmIterator* it) {
    for (;;) {
        unsigned char code = getNextOpCode(it);
        if (isNextState(code))
            return;
        if (isActionWithParam(code))
            getNextOpCode(it);
    }
}

bool KFsmManager::InvalidEntry(unsigned char code) {
    Log("FSM: Entrada invalida %d na tabela de transicoes: %d\n", code, state);
    return false;
}

bool KFsmManager::executeTransition(FsmIterator* it) {
    unsigned char code = getNextOpCode(it);
    // Conditions all come before the actions, so one that refuses does so before any action has
    // run. Code 66 selects conditionTable[2].
    for (; isCondition(code); code = getNextOpCode(it)) {
        unsigned index = code - 64;
        if (index >= conditionTable.size())
            return InvalidEntry(code);
        if (!(this->*conditionTable[index])())
            return false;
    }
    for (; !isNextState(code); code = getNextOpCode(it)) {
        if (isActionWithParam(code)) {
            // Code 243 selects paramActionTable[2], and the byte after it is the argument.
            unsigned index = code - 241;
            unsigned char parameter = getNextOpCode(it);
            if (index >= paramActionTable.size())
                return InvalidEntry(code);
            (this->*paramActionTable[index])(parameter);
        } else if (isAction(code) && static_cast<unsigned>(code - 128) < actionTable.size()) {
            (this->*actionTable[code - 128])();
        } else {
            // A condition after an action, or an action the table lacks.
            return InvalidEntry(code);
        }
    }
    // Tested before the range check, since SameState is a marker and not an index into stateTable.
    if (code == SameState)
        return true;
    if (code >= stateTable.size())
        return InvalidEntry(code);
    state = code;
    return true;
}

int KFsmManager::SearchList(const unsigned char* list, unsigned char event) {
    if (!list)
        return NoTransition;
    FsmIterator it;
    init(&it, list);
    bool matched = false;
    for (unsigned char code = getFirstOpCode(&it); code != EndOfList; code = getNextOpCode(&it)) {
        if (code == event || code == AnyEvent) {
            // A refused transition is skipped from its start: where the
            // refusal stopped reading depends on the byte that refused it.
            uint16_t body = it.position;
            if (executeTransition(&it))
                return Executed;
            // The search goes on after a refusal, so several entries for one event act as
            // alternatives tried in list order.
            matched = true;
            it.position = body;
        }
        skipTransition(&it);
    }
    return matched ? Refused : NoTransition;
}

int KFsmManager::Event(unsigned char event) {
    const unsigned char* own = state < stateTable.size() ? stateTable[state] : nullptr;
    int result = SearchList(own, event);
    // A refusal by the state's own list is final too: the default transitions are consulted only
    // when no entry there matched the event.
    if (result != NoTransition)
        return result;
    return SearchList(defaultTransitions, event);
}
