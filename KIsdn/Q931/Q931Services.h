#pragma once
// The supplementary services (explicit call transfer with path replacement,
// single step transfer by rerouting; QSIG components in the facility
// element) as call control drives them. Call control hands the services
// what they act on and tells the objects linked to a call record what
// happened to the call; what the services then do is theirs. Until services
// are installed, their requests are logged as not supported and facility
// contents are left alone.

#include <cstdint>

struct Q931Call;
struct Q931Facility;
class Q931RxProtMsg;
class SingleStepTransferReq;
class CallTransferReq;

// An explicit call transfer in progress between two calls, linked from
// both call records.
class Q931CallTransfer {
public:
    virtual ~Q931CallTransfer() = default;
    // A call of the pair connected.
    virtual void Connect(Q931Call& call) = 0;
    // This side disconnected a call of the pair.
    virtual void CallClearedTx(Q931Call& call) = 0;
    // The peer disconnected a call of the pair (DISCONNECT without facility).
    virtual void CallClearedRx(Q931Call& call) = 0;
    // A NOTIFY arrived on a call of the pair.
    virtual void Notify(Q931Call& call, const Q931RxProtMsg& message) = 0;
    // Expiry of the transfer identify, transfer initiate and path
    // replacement timers on a call of the pair.
    virtual void T1Expired(Q931Call& call) = 0;
    virtual void T3Expired(Q931Call& call) = 0;
    virtual void PRT1Expired(Q931Call& call) = 0;
    // Unlinks itself from both calls and ends; the calling record has
    // already let go of it.
    virtual void Finalize() = 0;
};

// Two calls joined after a transfer, linked from both call records.
class Q931CallTransit {
public:
    virtual ~Q931CallTransit() = default;
    // A DISCONNECT or RELEASE was sent or received on this leg.
    virtual void CallCleared(Q931Call& call) = 0;
    // As for a transfer.
    virtual void Finalize() = 0;
};

class Q931Services {
public:
    virtual ~Q931Services() = default;
    // The facility contents of a FACILITY, a SETUP or a DISCONNECT of the
    // call (the octets after the protocol profile).
    virtual void ProcessFacility(Q931Call& call, const Q931Facility& facility) = 0;
    // The user's requests, taken on an active call.
    virtual void SingleStepTransfer(Q931Call& call, const SingleStepTransferReq& request) = 0;
    virtual void CallTransfer(Q931Call& call, const CallTransferReq& request) = 0;
    // A call set up by rerouting connected; it is reported by the services,
    // not as a connected indication.
    virtual void ReroutedCallConnected(Q931Call& call) = 0;
};

// The services calls run with; null puts back the stand-in that supports
// none. The previous ones are answered (null for the stand-in).
Q931Services* Q931Services_install(Q931Services* services);
Q931Services& Q931Services_get();

// The objects linked to a record let go: a transfer in progress and a
// transit are finalised, the rerouting state and flags cleared.
void Q931Services_release(Q931Call& call);
