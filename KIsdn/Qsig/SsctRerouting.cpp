/*
 * Takes a single step transfer from a user request to a second call and back to a report, in
 * static methods that keep their progress on Q931Call. Received accepts an invoke only while
 * reroutingState is 0, links the new call to the old one through rerouted and reroutedFrom, and
 * sets the state once the SETUP has been handed over. Connected later follows reroutedFrom back,
 * so it does nothing for a call without that link.
 */
#include "KIsdn/Qsig/SsctRerouting.h"

#include <cstring>

#include "KIsdn/Q931/Q931Call.h"
#include "KIsdn/Q931/Q931Mgr.h"
#include "KIsdn/Q931/Q931MsgTypes.h"
#include "KIsdn/Q931/Q931TxMsg.h"
#include "KIsdn/Q931Requests.h"
#include "KIsdn/Qsig/CTOperation.h"
#include "KIsdn/Qsig/QsigSend.h"
#include "KIsdn/Qsig/QsigServices.h"
#include "KIsdn/System/IsdnConfig.h"
#include "KIsdn/System/IsdnMgr.h"
#include "KIsdn/System/IsdnTimer.h"

namespace {
constexpr uint8_t kCapabilityAudio31 = 16;  // 3.1 kHz audio
constexpr uint8_t kReroutingChannel = 3;
constexpr uint8_t kHighLayerTelephony = 0x81;
constexpr int32_t kReroutingPending = 2;
}  // namespace

void SsctRerouting::Initiate(Q931Call& call, const SingleStepTransferReq& request) {
    // Masking keeps the invoke id within 0 to 127, one content octet as an ASN.1 integer: call 300
    // gives 44. Calls 128 apart get the same id.
    SsctInitiateOperationApdu op(call.callId & 0x7F);
    op.argument.reroutingNumber.number.Set(request.destination ? request.destination->digits : "");
    op.argument.transferredAddress.addressScreened.partyNumber.number.Set(call.remoteNumber);
    op.argument.awaitConnect.value = request.awaitConnect ? 1 : 0;
    Qsig_sendOperation(call, kProfileRose, op);
    IsdnTimer_startQ931(call.timer, qtSingleStepTransfer, call.nai, call.callId);
}

void SsctRerouting::Received(Q931Call& call, const uint8_t* argument, int size) {
    // A repeated invoke stops here, since an accepted one leaves the state at 2. The refusals
    // below return with the state still 0, so a later invoke can be tried.
    if (call.reroutingState != 0) {
        IsdnMgr_logCall(klNotice, call.nai, call.callId,
                        "Call[%d] Received ssctInitiate.inv in invalid state[%d]", call.callId,
                        call.reroutingState);
        return;
    }
    SsctInitiateArg arg;
    if (!arg.decode(argument, size)) {
        IsdnMgr_logCall(klNotice, call.nai, call.callId, "Call[%d] Failed to decode SsctInitiateArg",
                        call.callId);
        return;
    }
    const int newId = Q931Mgr_createCall(call.nai);
    Q931Call* rerouted = Q931Mgr_lookupCall(newId);
    if (!rerouted)
        return;
    rerouted->rerouted = 1;
    // A plain pointer that Connected dereferences, so the original call's record must still exist
    // when the new call connects.
    rerouted->reroutedFrom = &call;
    Q931Mgr_setCallRef(*rerouted, Q931Mgr_newCallRef(call.nai));

    Q931TxMsg setup(rerouted->nai, Q931Mgr_peerCallRef(static_cast<uint32_t>(rerouted->callRef)),
                    Q931MsgType::Setup, rerouted->callId);
    setup.PutSendingComplete();
    setup.PutBearerCapability(kCapabilityAudio31);
    Q931ChannelId channel;
    channel.channel = kReroutingChannel;
    channel.exclusive = 0;
    setup.PutChannelId(channel);
    rerouted->channelId = channel;
    rerouted->channelSent = 1;
    Q931Facility facility;
    facility.length = SsctSetupOperationApdu(rerouted->callId).encode(facility.octets);
    setup.PutFacility(kProfileRose, facility);
    Q931CallingPartyNumber calling;
    strncpy(calling.digits, arg.transferredAddress.addressScreened.partyNumber.number.value,
            sizeof calling.digits - 1);
    setup.PutCallingNumber(calling);
    Q931CalledPartyNumber called;
    strncpy(called.digits, arg.reroutingNumber.number.value, sizeof called.digits - 1);
    setup.PutCalledNumber(called);
    memcpy(rerouted->remoteNumber, called.digits, sizeof rerouted->remoteNumber);
    setup.PutHighLayerCompatibility(kHighLayerTelephony);
    rerouted->setupDelivered = 1;
    Q931Mgr_send(setup);
    rerouted->state = csU1CallInitiated;

    call.reroutingState = kReroutingPending;
    IsdnMgr_logCall(klNotice, call.nai, call.callId, "Call[%d] Received ssctInitiate.inv",
                    call.callId);
}

void SsctRerouting::SetupReceived(Q931Call& call, const uint8_t* argument, int size) {
    // Set before the argument is looked at, so even an empty or undecodable one marks the call.
    call.setup.redirectingNumber = 1;
    if (size < 1 || argument[0] != 0x30) {
        if (size > 0)
            IsdnMgr_logCall(klNotice, call.nai, call.callId, "Can't decode facility i.e.");
        return;
    }
    NumberScreened number;
    // Skips the tag and one length octet to reach the number. When the number is refused,
    // remoteNumber keeps what it held.
    if (number.decode(argument + 2, size - 2) > 0) {
        // Emptying first makes strncat a bounded copy: it writes at most the size less one, then
        // the terminator.
        call.remoteNumber[0] = 0;
        strncat(call.remoteNumber, number.partyNumber.number.value, sizeof call.remoteNumber - 1);
    }
}

// The transfer is reported on the call the user knows, as a
// callTransferComplete of the stack's own making.
void SsctRerouting::Connected(Q931Call& call) {
    Q931Call* transferred = call.reroutedFrom;
    if (!transferred || transferred->callId == 0)
        return;
    CTCompleteOperation complete(call.callId & 0x7F);
    complete.argument.redirectionNumber.numberScreened.partyNumber.number.Set("0");
    // The component takes 24 octets: 2 of header, 3 each for invoke id and opcode, and a 16-octet
    // argument around the one-digit number.
    uint8_t component[64];
    const int n = complete.encode(component);
    QsigServices::processEncodedServiceData(*transferred, component, n);
}
