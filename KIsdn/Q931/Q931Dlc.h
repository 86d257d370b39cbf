#pragma once
// The Q.931 data-link control of each interface: everything addressed to the
// Q.931 side of a NAI (destination 1), in the stack thread. It turns received
// messages into events of their calls, answers messages for unknown calls,
// handles RESTART (Q.931 5.5), restarts the idle channels when the data link
// comes up and reports the link to the user.

#include <cstdint>

class IsdnEvent;

enum Q931DlcState : uint8_t { dlcReleased = 0, dlcEstablished = 1, dlcPassive = 2 };

// The interface was enabled: its context starts afresh.
void Q931Dlc_initContext(int nai);
void Q931Dlc_processMsg(IsdnEvent& record);
// LAPD reset the data link and dropped the frames it held. Called at once,
// while the establishment it leads to reaches us through the queue behind
// frames that came after the reset.
void Q931Dlc_linkReset(int nai);
// The context's state; dlcReleased for an unknown NAI.
uint8_t Q931Dlc_state(int nai);
