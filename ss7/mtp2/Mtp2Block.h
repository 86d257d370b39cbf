#pragma once
// What every functional block of a level-2 link shares: its owning link,
// the event lines on the link's state logger, and the transition table
// form (event, state, guard) -> action returning the next state.

#include <cstddef>

#include "ss7/mtp2/MTP2Impl.h"

template <typename Block, typename State, typename Event>
struct KTransition {
    Event event;
    State state;
    bool (Block::*guard)() const;  // null: the row always applies
    bool line;                     // the "received" line comes first
    State (Block::*action)();
};

template <typename Block, typename State, typename Event, size_t N>
const KTransition<Block, State, Event>* FindTransition(
    const KTransition<Block, State, Event> (&table)[N], const Block& block, Event event,
    State state) {
    for (const auto& row : table)
        if (row.event == event && row.state == state && (!row.guard || (block.*row.guard)()))
            return &row;
    return nullptr;
}

class Mtp2Block {
public:
    explicit Mtp2Block(MTP2Impl& link) : link(link) {}
    virtual ~Mtp2Block() = default;
    Mtp2Block(const Mtp2Block&) = delete;
    Mtp2Block& operator=(const Mtp2Block&) = delete;

protected:
    void Received(const char* event, const char* state) {
        link.StateLog(klTrace, "%s received: State(%s)", event, state);
    }
    void InvalidState(const char* event, const char* state) {
        link.StateLog(klTrace, "%s received in invalid state(%s)", event, state);
    }
    void Received(const char* event) { link.StateLog(klTrace, "%s received", event); }
    void StateChanged(const char* from, const char* to) {
        link.StateLog(klTrace, "%s = %s -> %s", "SetState", from, to);
    }

    MTP2Impl& link;
};
