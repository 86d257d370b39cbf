#include "KIsdn/Qsig/CTTransferring.h"

#include <cstring>

#include "KIsdn/Q931/Q931Call.h"
#include "KIsdn/Q931/Q931Mgr.h"
#include "KIsdn/Q931/Q931MsgTypes.h"
#include "KIsdn/Q931/Q931RxMsg.h"
#include "KIsdn/Q931/Q931TxMsg.h"
#include "KIsdn/Q931Indications.h"
#include "KIsdn/Q931Requests.h"
#include "KIsdn/Qsig/QsigSend.h"
#include "KIsdn/System/IsdnConfig.h"
#include "KIsdn/System/IsdnMgr.h"
#include "KIsdn/System/IsdnMonit.h"
#include "KIsdn/System/IsdnTimer.h"

namespace {
// CallTransferRes failure values.
constexpr int32_t kNotAllowed = 1;
constexpr int32_t kRefused = 4;
constexpr int32_t kTimedOut = 7;

void SetNumber(PresentedNumberScreened& number, const char* digits) {
    number.kind = PresentedNumberScreened::presentationAllowedNumber;
    number.numberScreened.partyNumber.number.Set(digits);
    number.numberScreened.screeningIndicator.value = 0;
}
}  // namespace

CTTransferring::CTTransferring(Q931Call& p, Q931Call& s, const CallTransferReq& request)
    : primary(&p),
      secondary(&s),
      rerouteing(request.rerouteing),
      join(request.join),
      pathReplacement(request.pathReplacement) {
    p.transfer = this;
    s.transfer = this;
}

void CTTransferring::CallTransferInvokeRequest(Q931Call& call, const CallTransferReq& request) {
    Q931Call* primary = request.primaryCallId == 0xFFFFFFFFu
                            ? &call
                            : Q931Mgr_lookupCall(static_cast<int>(request.primaryCallId));
    Q931Call* secondary = Q931Mgr_lookupCall(static_cast<int>(request.secondaryCallId));
    if (!primary || !secondary || primary == secondary || primary->transfer ||
        secondary->transfer) {
        IsdnMgr_logCall(klNotice, call.nai, call.callId,
                        "Call transfer request ignored: primary=%d, secondary=%d",
                        static_cast<int>(request.primaryCallId),
                        static_cast<int>(request.secondaryCallId));
        return;
    }
    auto* transfer = new CTTransferring(*primary, *secondary, request);
    if (!transfer->IsTransferAllowed()) {
        transfer->CallTransferInvokeResult(CallTransferRes::Failed, kNotAllowed);
        return;
    }
    if (transfer->rerouteing) {
        transfer->SendFacility(secondary, opCallTransferIdentify);
        transfer->StartTimer(qtTransferIdentify);
        transfer->state = ctIdentifySent;
    } else if (transfer->pathReplacement) {
        transfer->CallTransferByPathReplacement();
    } else {
        transfer->JoinOrFail(kRefused);
    }
}

bool CTTransferring::IsTransferAllowed() const {
    return primary->state == csU10Active &&
           (secondary->state == csU10Active || secondary->state == csU4CallDelivered);
}

void CTTransferring::CallTransferByPathReplacement() {
    roseProfile = 0;
    SendFacility(primary, opCallTransferComplete);
    SendFacility(secondary, opCallTransferComplete);
    state = ctPathReplacement;
    StartTimer(qtPathReplacement);
}

void CTTransferring::CallTransferByJoin() {
    roseProfile = 1;
    SendFacility(primary, opCallTransferComplete);
    SendFacility(secondary, opCallTransferComplete);
    if (secondary->state != csU10Active) {
        state = ctWaitAnswer;
        return;
    }
    Q931Call& a = *primary;
    Q931Call& b = *secondary;
    CallTransferInvokeResult(CallTransferRes::Joined, b.callId);
    CTTransit::Join(a, b);
}

void CTTransferring::JoinOrFail(int32_t failure) {
    if (join)
        CallTransferByJoin();
    else
        CallTransferInvokeResult(CallTransferRes::Failed, failure);
}

Q931Call* CTTransferring::GetOtherCall(const Q931Call& call) const {
    if (&call == primary)
        return secondary;
    if (&call == secondary)
        return primary;
    return nullptr;
}

void CTTransferring::SendFacility(Q931Call* call, int32_t opcode) {
    Q931Call* other = call ? GetOtherCall(*call) : nullptr;
    if (!call || !other)
        return;
    const int32_t id = Qsig_nextInvokeId();
    const uint8_t profile = roseProfile ? kProfileNetworkExtensions : kProfileRose;
    switch (opcode) {
    case opCallTransferComplete: {
        CTCompleteOperation op(id);
        op.argument.endDesignation.value = call == primary ? 0 : 1;
        SetNumber(op.argument.redirectionNumber, other->remoteNumber);
        op.argument.callStatus.value = call == primary && secondary->state != csU10Active ? 1 : 0;
        Qsig_sendOperation(*call, profile, op);
        break;
    }
    case opCallTransferActive: {
        CTActiveOperation op(id);
        op.argument.connectedAddress.addressScreened.partyNumber.number.Set(other->remoteNumber);
        Qsig_sendOperation(*call, profile, op);
        break;
    }
    case opCallTransferInitiate: {
        CTInitiateOperation op(id);
        op.argument = identifyResult;
        Qsig_sendOperation(*call, profile, op);
        break;
    }
    case opCallTransferUpdate: {
        CTUpdateOperation op(id);
        op.argument = update;
        Qsig_sendOperation(*call, profile, op);
        break;
    }
    case opSubaddressTransfer: {
        SubaddressTransferOperation op(id);
        op.argument = subaddress;
        Qsig_sendOperation(*call, profile, op);
        break;
    }
    case opCallTransferIdentify:
        Qsig_sendOperation(*call, profile, CTIdentifyOperation(id));
        break;
    case opCallTransferAbandon:
        Qsig_sendOperation(*call, profile, CTAbandonOperation(id));
        break;
    default:
        break;
    }
}

void CTTransferring::SendRawFacility(Q931Call* call, const uint8_t* component, int size) {
    if (!call || !component || size <= 0) {
        IsdnMgr_logCall(klWarning, call ? call->nai : -1, call ? call->callId : -1,
                        "CTTransferring::SendRawFacility Call=%d, Buf=%p, Len=%d",
                        call ? call->callId : -1, static_cast<const void*>(component), size);
        return;
    }
    Qsig_sendFacility(*call, roseProfile ? kProfileNetworkExtensions : kProfileRose, component,
                      size);
}

void CTTransferring::StopTimer() {
    IsdnTimer_stop(primary->timer);
}

void CTTransferring::StartTimer(int id) {
    IsdnTimer_startQ931(primary->timer, id, primary->nai, primary->callId);
}

void CTTransferring::CallTransferInvokeResult(uint8_t result, int32_t value) {
    Qsig_transferResult(*primary, result, value);
    Finalize();
}

void CTTransferring::EndReleasing(const Q931Call& call, uint8_t result, int32_t value) {
    Q931Call* other = GetOtherCall(call);
    CallTransferInvokeResult(result, value);
    Qsig_releaseCall(other);
}

// ---- Components received ----------------------------------------------------

void CTTransferring::FacilityIdentifyReturnResult(Q931Call&, const uint8_t* result, int size) {
    if (state != ctIdentifySent)
        return;
    StopTimer();
    CTIdentifyResult identified;
    if (identified.decode(result, size))
        identifyResult = identified.result;
    SendFacility(primary, opCallTransferInitiate);
    StartTimer(qtTransferInitiate);
    state = ctInitiateSent;
}

void CTTransferring::DisconnectInitiateReturnResult(Q931Call& call) {
    if (state != ctInitiateSent)
        return;
    StopTimer();
    EndReleasing(call, CallTransferRes::Accepted, 0);
}

void CTTransferring::FacilityIdentifyRejectOrReturnError(Q931Call&) {
    if (state != ctIdentifySent)
        return;
    StopTimer();
    JoinOrFail(kRefused);
}

void CTTransferring::FacilityInitiateRejectOrReturnError(Q931Call& call) {
    if (state != ctInitiateSent)
        return;
    StopTimer();
    SendFacility(GetOtherCall(call), opCallTransferAbandon);
    JoinOrFail(kRefused);
}

void CTTransferring::FacilityPRProposeInvoke(Q931Call& call, const uint8_t* component, int size) {
    if (state != ctPathReplacement && state != ctRelaying) {
        IsdnMgr_logCall(klTrace, call.nai, call.callId,
                        "CTTransferring::FacilityPRProposeInvoke Invalid state call=%d, state=%d",
                        call.callId, state);
        return;
    }
    IsdnMgr_logCall(klTrace, call.nai, call.callId,
                    "CTTransferring::FacilityPRProposeInvoke Sending call=%d, state=%d",
                    call.callId, state);
    Q931Call* other = GetOtherCall(call);
    if (Qsig_isActiveOrDelivered(other))
        SendRawFacility(other, component, size);
    state = ctRelaying;
    StartTimer(qtPathReplacement);
}

void CTTransferring::RelayFacility(Q931Call& call, const uint8_t* component, int size) {
    if (state != ctPathReplacement && state != ctRelaying)
        return;
    IsdnMgr_logCall(klTrace, call.nai, call.callId,
                    "CTTransferring::RelayFacility Sending call=%d, state=%d", call.callId, state);
    Q931Call* other = GetOtherCall(call);
    if (Qsig_isActiveOrDelivered(other))
        SendRawFacility(other, component, size);
    state = ctRelaying;
    StartTimer(qtPathReplacement);
}

void CTTransferring::FacilityUpdateInvoke(Q931Call& call, const CTUpdateArg& argument) {
    if (state != ctWaitAnswer)
        return;
    update = argument;
    SendFacility(GetOtherCall(call), opCallTransferUpdate);
}

void CTTransferring::FacilitySubaddressInvoke(Q931Call& call, const SubaddressTransferArg& argument) {
    if (state != ctWaitAnswer)
        return;
    subaddress = argument;
    SendFacility(GetOtherCall(call), opSubaddressTransfer);
}

// ---- Call events --------------------------------------------------------------

void CTTransferring::Notify(Q931Call& call, const Q931RxProtMsg& message) {
    Q931Call* other = GetOtherCall(call);
    if (state != ctWaitAnswer || !other || message.length < 5)
        return;
    Q931TxMsg notify(other->nai, Q931Mgr_peerCallRef(static_cast<uint32_t>(other->callRef)),
                     Q931MsgType::Notify, other->callId);
    // Every element of the received NOTIFY, as it came.
    const uint32_t headerLength = 3u + (message.data[1] & 0x0F) + 1u;
    for (uint32_t at = headerLength; at < message.length;) {
        const uint8_t id = message.data[at];
        if (id & 0x80) {
            notify.PutSingleOctet(id);
            ++at;
            continue;
        }
        if (at + 1 >= message.length || at + 2 + message.data[at + 1] > message.length)
            break;
        notify.PutElement(id, message.data + at + 2, message.data[at + 1]);
        at += 2u + message.data[at + 1];
    }
    Q931Mgr_send(notify);
}

void CTTransferring::Connect(Q931Call&) {
    if (state != ctWaitAnswer)
        return;
    SendFacility(primary, opCallTransferActive);
    Q931Call& a = *primary;
    Q931Call& b = *secondary;
    CallTransferInvokeResult(CallTransferRes::Joined, b.callId);
    CTTransit::Join(a, b);
}

void CTTransferring::CallClearedTx(Q931Call& call) {
    CallCleared(call, false);
}

void CTTransferring::CallClearedRx(Q931Call& call) {
    CallCleared(call, true);
}

// Only the peer's clearing ends a transfer whose path is being replaced.
void CTTransferring::CallCleared(Q931Call& call, bool byPeer) {
    switch (state) {
    case ctWaitAnswer:
        EndReleasing(call, CallTransferRes::Failed, kRefused);
        break;
    case ctIdentifySent:
    case ctInitiateSent:
        StopTimer();
        EndReleasing(call, CallTransferRes::Accepted, 0);
        break;
    case ctRelaying:
        if (byPeer) {
            StopTimer();
            EndReleasing(call, CallTransferRes::ClearedDuringPathReplacement, 0);
        }
        break;
    default:
        break;
    }
}

void CTTransferring::T1Expired(Q931Call&) {
    if (state != ctIdentifySent)
        return;
    SendFacility(secondary, opCallTransferAbandon);
    JoinOrFail(kTimedOut);
}

void CTTransferring::T3Expired(Q931Call& call) {
    if (state != ctInitiateSent)
        return;
    SendFacility(GetOtherCall(call), opCallTransferAbandon);
    JoinOrFail(kTimedOut);
}

void CTTransferring::PRT1Expired(Q931Call&) {
    if (state == ctPathReplacement || state == ctRelaying)
        JoinOrFail(kTimedOut);
}

void CTTransferring::Finalize() {
    IsdnMgr_logCall(klTrace, primary->nai, primary->callId,
                    "CTTransferring::Finalize primary=%d, secondary=%d", primary->callId,
                    secondary->callId);
    if (primary->transfer == this)
        primary->transfer = nullptr;
    if (secondary->transfer == this)
        secondary->transfer = nullptr;
    delete this;
}

// ---- CTTransit ------------------------------------------------------------------

void CTTransit::Join(Q931Call& a, Q931Call& b) {
    auto* transit = new CTTransit(a, b);
    a.transit = transit;
    b.transit = transit;
}

Q931Call* CTTransit::GetOtherCall(const Q931Call& call) const {
    if (&call == calls[0])
        return calls[1];
    if (&call == calls[1])
        return calls[0];
    return nullptr;
}

void CTTransit::CallCleared(Q931Call& call) {
    if (state != 1)
        return;
    state = 0;
    Q931Call* other = GetOtherCall(call);
    Finalize();
    Qsig_releaseCall(other);
}

void CTTransit::Finalize() {
    for (Q931Call* call : calls)
        if (call->transit == this)
            call->transit = nullptr;
    delete this;
}
