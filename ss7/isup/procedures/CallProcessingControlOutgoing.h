#pragma once
// Outgoing call processing of one circuit (Q.764 2.1 and the release,
// suspend and resume clauses, outgoing side): sends the application side's
// IAM, supervises the set-up with T7 and T9, resolves a dual seizure, reports
// answer, release and reset to the application side and releases the
// circuit. Only events that some part of the stack raises are here.

#include "ss7/isup/procedures/CallProcessingControl.h"

class CallProcessingControlOutgoing : public KCallProcessing {
public:
    // The IAM sent, a continuity check running here or announced as done
    // on a previous circuit; the other states are the shared ones.
    static constexpr State WaitForContinuityReport = State(1);
    explicit CallProcessingControlOutgoing(CallProcessingControl& owner);

    void SetupReq();
    void ReleaseReq();
    void SUS();
    void RES();
    void IAM();
    void ACM();
    void CON();
    void ANM();
    void CPG();
    void REL();
    void RLC();
    void T6Expired();
    void T7Expired();
    void T9Expired();
    void T37Expired();
    void T38Expired();
    void Failure();
    void Successful();
    // A reset received (RSC or GRS) or requested here; in a call any other
    // origin does nothing.
    void Reset(IsupOrigin origin);
    // A BLO or a maintenance group blocking received clears the set-up; a
    // blocking requested here leaves it running.
    void Blocking(IsupOrigin origin);
    void Release();

    // Q.764 2.9.1.4 method a: this exchange controls the circuit.
    bool IsPriority() const;
    bool IsOGCContinuityTestNecessary() const;
    bool IsICCCOTExpected() const;

private:
    void StopContinuityCheck() const;
    // Stops T7 and what a release during set-up stops with it.
    void StopSetup() const;
    void StopSuspendTimers() const;
    // What a release or a reset stops in the states before "Wait For RLC":
    // the continuity check and T7 during set-up, T6 and T38 when suspended.
    void StopInCall() const;
    // A timer's expiry that clears the call towards the network.
    void ClearTowardsNetwork(const KEventRule& rule);
};
