#pragma once
// The per-call continuity check (Q.764 2.1.8) requested by the IAM's
// continuity check indicator: the sending side supervises the check with T24
// and the receiving side records that a check is in progress. No check tone
// is sent or detected and no check loop is connected here, so the sending
// side's outcome is the T24 expiry (a failed check) unless a tone
// transceiver reports BackwardCheckTone and ToneDisappearance.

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
