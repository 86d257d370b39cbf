#pragma once
// The state guard of the circuit procedures: for each event a procedure
// takes, the states that take it and those that leave it alone by design.

#include <initializer_list>

// The states in which an event is taken, one bit per state number.
using KStateSet = unsigned;

constexpr KStateSet InStates(std::initializer_list<int> states) {
    KStateSet set = 0;
    for (int state : states)
        set |= 1u << state;
    return set;
}

// An event taken whatever the state (one that only passes something on).
inline constexpr KStateSet kAnyState = ~0u;

// One row of a procedure's state guard: the event's name, as its log
// lines print it, the states that take it, and those in which it is left
// alone by design (no invalid-state line: that line is kept for events
// that the protocol does not expect).
struct KEventRule {
    const char* event;
    KStateSet states;
    KStateSet skips = 0;
};

// Writes the "received" line of the event on the circuit, in the state of
// that name.
void ReceivedLine(unsigned circuit, const char* event, const char* stateName);
// The received line; then, when the state neither takes nor skips the
// event, the invalid-state line. True when the state takes the event.
bool GuardEvent(const KEventRule& rule, unsigned circuit, int state, const char* stateName);
