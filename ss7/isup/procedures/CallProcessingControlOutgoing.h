#pragma once
// Outgoing call processing of one circuit (Q.764 2.1 and the release,
// suspend and resume clauses, outgoing side): sends the application side's
// IAM, supervises the set-up with T7 and T9, resolves a dual seizure, reports
// answer, release and reset to the application side and releases the
// circuit. Only events that some part of the stack raises are here.

#include "ss7/isup/procedures/CallProcessingControl.h"

class CallProcessingControlOutgoing : public KCallProcedure {
public:
    enum State {
        Idle = 0,
        WaitForContinuityReport,
        WaitForACM,
        WaitForANM,
        Answered,
        Suspended,
        WaitForRLC,
        WaitForReleaseComplete,
        WaitForResetComplete,
        WaitForGroupResetComplete,
    };
    explicit CallProcessingControlOutgoing(CallProcessingControl& owner);

    void SetupReq();
    void ReleaseReq();
    void ReleaseResp();
    void SUS();
    void RES();
    void IAM();
    void ACM();
    void CON();
    void ANM();
    void CPG();
    void REL();
    void RLC();
    // Received or handed over: to outgoing simple segmentation.
    void SGM();
    void T1Expired();
    void T5Expired();
    void T6Expired();
    void T7Expired();
    void T9Expired();
    void T37Expired();
    void T38Expired();
    void Failure();
    void Successful();
    // Origins 2 (RSC received), 3 (GRS received), 6 and 7 (requested
    // locally); any other origin does nothing.
    void Reset(int origin);
    // Origins 8 (BLO received) and 9 (maintenance group blocking received).
    void Blocking(int origin);
    void Release();

    // Q.764 2.9.1.4 method a: this exchange controls the circuit.
    bool IsPriority() const;
    bool IsOGCContinuityTestNecessary() const;
    bool IsICCCOTExpected() const;

private:
    // Through outgoing simple segmentation, except the report of a reset
    // after T5, which goes straight to message sending control.
    void Indicate(int code) const;
    void ResetResp();
    void StopContinuityCheck() const;
    // Stops T7 and what a release during set-up stops with it.
    void StopSetup() const;
};
