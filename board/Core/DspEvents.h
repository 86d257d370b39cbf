#pragma once
// The board core's entry points for what the DSP reports: every event frame
// goes to the host unchanged (DSP_EVENT_DATA_RECV), and the MFC signals go
// to the board's R2 engine. The DSP core's event thread calls them.

#include <cstdint>

// Sends the control-protocol event DSP_EVENT_DATA_RECV (22) with the words
// (count × 2 bytes) as its payload.
void ReportDspEventData(uint32_t count, const uint16_t* words);
// An MFC signal on a DSP channel: the value's low byte is the digit, 0 the
// end of the signal. Passed on only for a channel below the board's channel
// count whose link runs board R2.
void OnDspEvent(uint32_t channel, uint32_t value);

// Where the two entry points lead: the board core's own handling unless a
// test installed its own.
class KDspEventTarget {
public:
    virtual ~KDspEventTarget() = default;
    virtual void ReportDspEventData(uint32_t count, const uint16_t* words);
    virtual void OnDspEvent(uint32_t channel, uint32_t value);

    static KDspEventTarget& Current();
    // Installs a target (null: back to the core's), before the DSP threads
    // start and after they end.
    static void Install(KDspEventTarget* target);
};
