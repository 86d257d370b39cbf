#pragma once
// Incoming call processing of one circuit (Q.764 2.1 and the release,
// suspend and resume clauses, incoming side): accepts or refuses a received
// IAM, waits for the continuity report when one is announced, passes the
// IAM to the application side, sends the ACM, CPG, CON and ANM that the
// application side hands over with the echo control indication applied, and
// releases the circuit. Only events that some part of the stack raises are
// here.

#include "ss7/isup/procedures/CallProcessingControl.h"

class CallProcessingControlIncoming : public KCallProcedure {
public:
    enum State {
        Idle = 0,
        WaitForContinuity,
        WaitForACM,
        WaitForANM,
        Answered,
        Suspended,
        WaitForRLC,
        WaitForReleaseComplete,
        WaitForResetComplete,
        WaitForGroupResetComplete,
    };
    explicit CallProcessingControlIncoming(CallProcessingControl& owner);

    void IAM();
    // The IAM that won a dual seizure against this exchange's attempt.
    void AddressReceived();
    void COT();
    void SAM();
    void FOT();
    void ProcReq();
    void AlertReq();
    void SetupResp();
    void REL();
    void RLC();
    // Received or handed over: to incoming simple segmentation.
    void SGM();
    void ReleaseReq();
    void ReleaseResp();
    void SUS();
    void RES();
    void UnexpectedMsg();
    void T1Expired();
    void T5Expired();
    void T8Expired();
    void T37Expired();
    // Origins 2, 3, 6 and 7 as on the outgoing side; any other does nothing.
    void Reset(int origin);
    // Blocking requested locally.
    void Blocking();
    void Release();

    // Called party nature of address 3 and calling party's category 13.
    bool TestCall() const;
    // The continuity indicators of the current message say "successful".
    bool IsCOTSuccess() const;

private:
    // Through incoming simple segmentation, except the reports that go
    // straight to message sending control (30, 32, 36, 41).
    void Indicate(int code) const;
    void Accept(const char* event);
    // False when the IAM is refused for this exchange's blocking.
    bool TestCallNo();
    void TestCallYes();
    // False ends the operation: no continuity check was announced.
    bool ContinuityGuard() const;
    void DestCPCIForwardECDControl();
    void LocalCPCIBackwardECDControl() const;
    void ResetResp();
};
