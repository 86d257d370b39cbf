/*
 * Builds and sends what the supplementary services put on a call: FACILITY messages for the peer
 * and result indications for the user. An operation is encoded into a local buffer, set behind a
 * network facility extension and passed to Q931Mgr, while the results share one delivery step that
 * addresses them to the call. The only state kept here is the invoke counter.
 */
#include "KIsdn/Qsig/QsigSend.h"

#include <atomic>

#include "KIsdn/Q931/Q931Call.h"
#include "KIsdn/Q931/Q931Mgr.h"
#include "KIsdn/Q931/Q931MsgTypes.h"
#include "KIsdn/Q931/Q931TxMsg.h"
#include "KIsdn/Q931Indications.h"
#include "KIsdn/Qsig/CTOperation.h"
#include "KIsdn/System/IsdnAdapters.h"

namespace {
std::atomic<uint8_t> gInvokeCounter{0};

template <typename Record>
void Deliver(const Q931Call& call, Record& indication) {
    indication.nai = call.nai;
    indication.callId = call.callId;
    AdapMgr_clientEntry(&indication);
}
}  // namespace

int32_t Qsig_nextInvokeId() {
    // The sum is cut to 8 bits before masking, so ids run up to 127 and then go on from 0: a
    // counter of 127 gives 128, and 128 & 0x7F is 0.
    return static_cast<uint8_t>(gInvokeCounter.fetch_add(1) + 1) & 0x7F;
}

void Qsig_sendFacility(const Q931Call& call, uint8_t profile, const uint8_t* component,
                       int length) {
    Q931Facility facility;
    facility.length = NetworkFacilityExtension().encode(facility.octets);
    // The extension already fills the first octets, so the component gets what is left; the clamp
    // keeps the copy below inside facility.octets.
    if (length > static_cast<int>(sizeof facility.octets) - facility.length)
        length = static_cast<int>(sizeof facility.octets) - facility.length;
    for (int i = 0; i < length; ++i)
        facility.octets[facility.length + i] = component[i];
    facility.length += length;
    Q931TxMsg message(call.nai, Q931Mgr_peerCallRef(static_cast<uint32_t>(call.callRef)),
                      Q931MsgType::Facility, call.callId);
    message.PutFacility(profile, facility);
    Q931Mgr_send(message);
}

void Qsig_sendOperation(const Q931Call& call, uint8_t profile, const CTOperation& operation) {
    uint8_t component[200];
    const int n = operation.encode(component);
    Qsig_sendFacility(call, profile, component, n);
}

void Qsig_transferResult(const Q931Call& call, uint8_t result, int32_t value) {
    CallTransferRes indication;
    indication.result = result;
    if (result == CallTransferRes::Joined)
        indication.otherCallId = value;
    else if (result == CallTransferRes::Failed)
        indication.failure = value;
    Deliver(call, indication);
}

void Qsig_transferCompleted(const Q931Call& call, const char* redirectionNumber) {
    CallTransferRes indication;
    indication.result = CallTransferRes::Completed;
    indication.redirectionNumber = redirectionNumber;
    Deliver(call, indication);
}

void Qsig_ssctResult(const Q931Call& call, int32_t result) {
    SingleStepTransferRes indication;
    indication.result = result;
    Deliver(call, indication);
}

bool Qsig_isActiveOrDelivered(const Q931Call* call) {
    return call && call->callId != 0 &&
           (call->state == csU10Active || call->state == csU4CallDelivered);
}

void Qsig_releaseCall(const Q931Call* call) {
    // Null, and a call in another state, is left alone, so callers may pass a leg that is already
    // clearing.
    if (Qsig_isActiveOrDelivered(call))
        Q931Mgr_dropCall(call->callId, true, true, Q931Code(Q931CauseValue::NormalClearing));
}
