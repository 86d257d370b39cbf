#pragma once
// The continuity recheck (Q.764 2.1.8): a circuit's continuity tested again
// with the CCR outside any call. The sending side waits T25 (first attempt)
// or T26 (repeat) before its CCR and supervises the check with T24; the
// receiving side waits for the far end's CCR (T27) and then for its result
// (T36): a REL when the check passed, a COT with continuity indicator 0
// when it failed. No check tone is sent or detected and no check loop is
// connected, so a recheck this side starts repeats until the far end sends
// a CCR of its own, unless a tone transceiver reports BackwardCheckTone.
// The attempts are counted in the circuit supervision's check indicator:
// 1 a first check, 2 a recheck requested or one check failed, 3 a further
// check failed.

#include <optional>

#include "ss7/isup/procedures/KIsupCodes.h"
#include "ss7/isup/procedures/KMaintenanceProcedure.h"

class ContinuityRecheckSending : public KMaintenanceProcedure {
public:
    enum State { Idle = 0, WaitForTimeOut, WaitForBackwardCheckTone, WaitForRLC };
    explicit ContinuityRecheckSending(CircuitSupervisionControl& owner);

    // A CCR handed over by the application side.
    void ContinuityRecheckReq();
    void ContinuityRecheckReqTestCall();
    // A CCR from the far end ends this side's recheck.
    void CCR();
    void IAM();
    void StopReq();
    void Reset();
    void BackwardCheckTone();
    void RLC();
    void T1Expired();
    void T5Expired();
    void T24Expired();
    void T25Expired();
    void T26Expired();
    // Both call processing procedures of the circuit are Idle.
    bool IsCPCIdle() const;

private:
    void SendCCR();
    // Stops T25 if it runs, else T26.
    void StopWaitTimer() const;
    // Ends the recheck: the notice if any, then the test equipment taken
    // away.
    void End(std::optional<IsupRecheckIndication> notice);
};

class ContinuityRecheckReception : public KMaintenanceProcedure {
public:
    enum State { Idle = 0, WaitForCCR, WaitForREL };
    explicit ContinuityRecheckReception(CircuitSupervisionControl& owner);
    bool WaitsForResult() const { return GetState() == WaitForREL; }

    void ContinuityRecheckReq();
    void CCR();
    // The far end's result while waiting for it: a failed check (COT) waits
    // for its next CCR, a passed one (REL) is answered with RLC.
    void COT();
    void REL();
    void Reset();
    void T24Expired();
    void T27Expired();
    void T36Expired();
};
