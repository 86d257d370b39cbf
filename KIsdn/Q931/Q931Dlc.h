#pragma once
// The Q.931 data-link control of each interface: everything addressed to the
// Q.931 side of a NAI (destination 1), in the stack thread.

class IsdnEvent;

// The interface was enabled: its context starts afresh.
void Q931Dlc_initContext(int nai);
void Q931Dlc_processMsg(IsdnEvent& record);
