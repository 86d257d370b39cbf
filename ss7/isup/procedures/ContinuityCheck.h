#pragma once
// The per-call continuity check (Q.764 2.1.8) requested by the IAM's
// continuity check indicator. The sending side asks the application side for
// a check-tone transceiver on the circuit and supervises the check with T24;
// the receiving side asks for a check loop while the check runs. The
// transceiver's reports (operation 31) arrive as BackwardCheckTone and
// ToneDisappearance; where nothing connects the equipment, the outcome is
// the T24 expiry, a failed check.

#include "ss7/isup/procedures/CallProcessingControl.h"

class ContinuityCheckOutgoing : public KCallProcedure {
public:
    enum State { Idle = 0, WaitForBackwardCheckTone, WaitForToneDisappearance };
    explicit ContinuityCheckOutgoing(CallProcessingControl& owner);

    // An IAM with continuity check indicator 1 goes out: T24 starts.
    void Start();
    // Outgoing call processing clears or gives up the call.
    void Stop();
    // The check failed: the call is cleared with a failed COT.
    void T24Expired();
    void BackwardCheckTone();
    void ToneDisappearance();
};

class ContinuityCheckIncoming : public KCallProcedure {
public:
    enum State { Idle = 0, Wait };
    explicit ContinuityCheckIncoming(CallProcessingControl& owner);

    void Start();
    void Stop();
};
