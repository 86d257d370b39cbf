#pragma once
// Explicit call transfer (ECMA-178) between a primary and a secondary call,
// with path replacement relayed (ECMA-176) and the local join as fallback.
// One object per pair of calls, linked from both records; it frees itself
// once the user has its result.

#include <cstdint>

#include "KIsdn/Q931/Q931Services.h"
#include "KIsdn/Qsig/CTOperation.h"

class CallTransferReq;

class CTTransferring : public Q931CallTransfer {
public:
    enum State : int32_t {
        ctIdle = 0,
        ctWaitAnswer = 1,        // the secondary call has still to answer
        ctIdentifySent = 2,
        ctInitiateSent = 3,
        ctPathReplacement = 4,   // path replacement started
        ctRelaying = 5,          // path-replacement components being relayed
    };

    // User request 156 on the primary call. Ignored (logged) unless both
    // calls exist and neither is in a transfer already.
    static void CallTransferInvokeRequest(Q931Call& call, const CallTransferReq& request);

    // ROSE components received on a call of the pair.
    void FacilityIdentifyReturnResult(Q931Call& call, const uint8_t* result, int size);
    void DisconnectInitiateReturnResult(Q931Call& call);
    void FacilityIdentifyRejectOrReturnError(Q931Call& call);
    void FacilityInitiateRejectOrReturnError(Q931Call& call);
    void FacilityPRProposeInvoke(Q931Call& call, const uint8_t* component, int size);
    void RelayFacility(Q931Call& call, const uint8_t* component, int size);
    void FacilityUpdateInvoke(Q931Call& call, const CTUpdateArg& argument);
    void FacilitySubaddressInvoke(Q931Call& call, const SubaddressTransferArg& argument);

    void Connect(Q931Call& call) override;
    void CallClearedTx(Q931Call& call) override;
    void CallClearedRx(Q931Call& call) override;
    void Notify(Q931Call& call, const Q931RxProtMsg& message) override;
    void T1Expired(Q931Call& call) override;
    void T3Expired(Q931Call& call) override;
    void PRT1Expired(Q931Call& call) override;
    void Finalize() override;

    Q931Call* GetOtherCall(const Q931Call& call) const;
    int32_t State() const { return state; }

private:
    CTTransferring(Q931Call& primary, Q931Call& secondary, const CallTransferReq& request);
    ~CTTransferring() override = default;

    bool IsTransferAllowed() const;
    void CallTransferByPathReplacement();
    void CallTransferByJoin();
    // Join when the flag allows it, else the failure value as result.
    void JoinOrFail(int32_t failure);
    void SendFacility(Q931Call* call, int32_t opcode);
    void SendRawFacility(Q931Call* call, const uint8_t* component, int size);
    void CallTransferInvokeResult(uint8_t result, int32_t value);
    void CallCleared(Q931Call& call, bool byPeer);
    void StopTimer();
    void StartTimer(int id);
    // The result, then the other call released and the object freed.
    void EndReleasing(const Q931Call& call, uint8_t result, int32_t value);

    int32_t state = ctIdle;
    Q931Call* primary;
    Q931Call* secondary;
    uint8_t rerouteing;
    uint8_t join;
    uint8_t pathReplacement;
    uint8_t roseProfile = 1;  // 1: profile 17, 0: profile 31
    CTInitiateArg identifyResult;
    CTUpdateArg update;
    SubaddressTransferArg subaddress;
};

// Two calls joined after a transfer; a leg cleared drops the other.
class CTTransit : public Q931CallTransit {
public:
    static void Join(Q931Call& a, Q931Call& b);
    void CallCleared(Q931Call& call) override;
    void Finalize() override;
    Q931Call* GetOtherCall(const Q931Call& call) const;

private:
    CTTransit(Q931Call& a, Q931Call& b) : calls{&a, &b} {}
    ~CTTransit() override = default;
    int32_t state = 1;  // 1 active, 0 done
    Q931Call* calls[2];
};
