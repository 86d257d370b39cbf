#pragma once
// Incoming call processing of one circuit (Q.764 2.1 and the release,
// suspend and resume clauses, incoming side): accepts or refuses a received
// IAM, waits for the continuity report when one is announced, passes the
// IAM to the application side, sends the ACM, CPG, CON and ANM that the
// application side hands over with the echo control indication applied, and
// releases the circuit. Only events that some part of the stack raises are
// here.

#include "ss7/isup/procedures/CallProcessingControl.h"

class CallProcessingControlIncoming : public KCallProcessing {
public:
    // The IAM accepted, its continuity check (here or on a previous
    // circuit) still to report; the other states are the shared ones.
    static constexpr State WaitForContinuity = State(1);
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
    void ReleaseReq();
    void SUS();
    void RES();
    void UnexpectedMsg();
    void T8Expired();
    void T37Expired();
    // A reset received or requested here, as on the outgoing side; any
    // other origin does nothing.
    void Reset(IsupOrigin origin);
    // Blocking requested locally.
    void Blocking();
    void Release();

    // Called party nature of address 3 and calling party's category 13.
    bool TestCall() const;
    // The continuity indicators of the current message say "successful".
    bool IsCOTSuccess() const;

private:
    void Accept(const KEventRule& rule);
    // False when the IAM is refused for this exchange's blocking.
    bool TestCallNo();
    void TestCallYes();
    // False ends the operation: no continuity check was announced.
    bool ContinuityGuard() const;
    // Out of "Wait For Continuity": the guard, then T8 stops; false ends the
    // operation as the guard does.
    bool LeaveContinuityWait() const;
    // The same when the call is in "Wait For Continuity"; true in any other
    // state.
    bool LeaveAnyContinuityWait() const;
    void DestCPCIForwardECDControl();
    void LocalCPCIBackwardECDControl() const;
    // The application side's ACM (or, before it, its CPG) towards the
    // network: the call waits for the answer.
    void SendACM();
    // The application side answers before the continuity check passed: its
    // message is kept and taken once the COT reports success (Q.764 2.1.8);
    // true when it was kept.
    using Handler = void (CallProcessingControlIncoming::*)();
    bool HoldUntilContinuity(Handler handler);
    // The kept answer, taken now that the check passed.
    void TakeHeldAnswer();

    std::unique_ptr<ISUPMessage> heldAnswer;
    Handler heldHandler = nullptr;
};
