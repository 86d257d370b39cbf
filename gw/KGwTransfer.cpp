// The transferee's side of a call transfer (RFC 3515): the far end's REFER,
// the wait for the application's consent, the NOTIFYs that tell the
// transferor how it went, and the call's closing once it is over.

#include "gw/KGwTransfer.h"

#include <cstring>

#include "VX9/Config/VoIPConfig.h"
#include "VX9/KApiGlobals.h"
#include "VX9/VoIP/Records/KVoIPEventRecords.h"
#include "ROzozi/TimerManager.h"
#include "gw/KGwCall.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "gw/KGwSscEvent.h"
#include "gw/KGwSscStack.h"
#include "gw/KGwSscSteps.h"
#include "gw/KGwTransferOut.h"
#include "gw/KGwUserApplication.h"
#include "sipkit/KSipCodes.h"

namespace voip {

namespace {

constexpr int kConfirmTransferParameter = 3;

// The transfer states of the transferee.
constexpr uint32_t kTransferIdle = 0, kTransferCalling = 2, kTransferAwaitingConsent = 3;

int CallIdOf(const KGwCall& call) { return int(call.UniqueCallId); }

// A NOTIFY of the transfer's progress with a sipfrag of `status`.
void Notify(KGwSipStack& stack, KGwCall& call, uint16_t status) {
    char state = 'a';
    stack.SendNotifyRequest(call, state, nullptr, status);
}

void Close(KGwSipStack& stack, KGwCall& call) {
    stack.SendCloseSessionRequest(call, 0);
    call.State = CALL_STATE_CLOSING;
}

// The call towards the Refer-To target is not built yet: said by name,
// and the transfer takes its failure path.
int CreateTransferCall(KGwCall&) {
    GwLog().Notice("SIP application not available (CreateTransferCall)");
    return 1;
}

// The application must consent unless the ReferWithoutConsent key allows
// dialling the far end's target on its own.
bool ConsentWanted() {
    if (GlobalParameters[kConfirmTransferParameter])
        return true;
    auto values = VoIPValues();
    return !values || !values->ReferWithoutConsent;
}

}  // namespace

int TransferReferReceived(KGwSipStack& stack, KGwCall& call, const ssc_handle* refer) {
    const ssc_header* cseq = ssc_parse_header(refer, sipkit::SSC_H_CSEQ, 0, 1);
    if (call.TransferState != kTransferIdle) {
        GwLog().Notice("SSC_REFER_IN (TRANSFER) - Call transfer state is not idle (callid=%d, state=%d)",
                       CallIdOf(call), int(call.TransferState));
        stack.SendReferResult(call, 491, cseq);
        return 1;
    }
    const ssc_header* referTo = ssc_parse_header(refer, sipkit::SSC_H_REFER_TO, 0, 1);
    if (!referTo) {
        GwLog().Notice("SSC_REFER_IN (TRANSFER) - No refer-to header field (callid=%d)", CallIdOf(call));
        stack.SendReferResult(call, 484, cseq);
        return 1;
    }
    stack.SendReferResult(call, 202, cseq);
    const KGwAddress target = sscsteps::NameAddr(*referTo, KGwManager::GetDefaultPort(call.Transport));
    call.ReferToAddress = target;
    call.ReferToAddress.DisplayName.clear();
    call.ReferToHeaders = referTo->uri.headers;

    KVoIPTransferEventMsg received;
    received.dest_display = target.DisplayName;
    received.dest_addr = target.User;
    received.network_dest_addr = target.Host;
    received.dest_port = target.Port;
    received.attended = referTo->uri.headers.find("Replaces") != std::string::npos;
    const uint32_t id = call.UniqueCallId;
    sscsteps::Manager().IndEvent(&call, KGwEvtId::TRANSFER_RECEIVED, -1, received);
    KGwCall* again = sscsteps::Manager().GetCallByUniqueCallId(id);
    if (!again)
        return 0;  // the application ended the call on the event

    if (ConsentWanted()) {
        again->TransferState = kTransferAwaitingConsent;
        if (again->Timers[CALL_TIMER_WAIT_TRANSFER_ACCEPT] == TimerManager::INVALID_TIMER_ID)
            again->StartTimer(CALL_TIMER_WAIT_TRANSFER_ACCEPT);
        GwLog().Trace("SSC_REFER_IN (TRANSFER) - Waiting for confirmation to transfer (callid=%d)",
                      CallIdOf(*again));
    } else {
        again->TransferState = kTransferCalling;
        if (CreateTransferCall(*again) != 0) {
            GwLog().Notice("SSC_REFER_IN (TRANSFER) - Failed to create transfer call (callid=%d)",
                           CallIdOf(*again));
            return 1;
        }
        GwLog().Trace("SSC_REFER_IN (TRANSFER) - Transferring call to callid: %d (callid=%d)",
                      int(again->TransferCallId), CallIdOf(*again));
    }
    Notify(stack, *again, 100);
    return 0;
}

bool TransfereeStep(KGwSipStack& stack, KGwCall& call, uint8_t event, int& result) {
    result = 0;
    switch (event) {
    case 0:  // the call closes after its transfer
        call.TransferState = kTransferIdle;
        Close(stack, call);
        call.StartTimer(CALL_TIMER_RESET_CHANNEL);
        return true;
    case 1:  // no consent in time: the transferor hears of the time-out
        Notify(stack, call, 504);
        call.TransferState = kTransferIdle;
        call.StartTimer(CALL_TIMER_CLOSE_AFTER_TRANSFER);
        return true;
    case 3:
        stack.SendCallFlushRequest(call);
        return true;
    case 4:  // DISCONNECT while a transfer is under way
        if (call.TransferState == kTransferAwaitingConsent) {
            call.StopTimer(CALL_TIMER_WAIT_TRANSFER_ACCEPT);
            Notify(stack, call, 200);
        } else if (call.TransferState == kTransferCalling) {
            if (KGwCall* transfer = call.TransferCallId < 0 ? nullptr
                                    : sscsteps::Manager().GetCallByUniqueCallId(uint32_t(call.TransferCallId)))
                Close(stack, *transfer);
            Notify(stack, call, 487);
        } else {
            return false;
        }
        call.TransferState = kTransferIdle;
        call.StartTimer(CALL_TIMER_CLOSE_AFTER_TRANSFER);
        return true;
    case 13:  // ACCEPT_TRANSFER_CALL
        if (call.TransferState != kTransferAwaitingConsent) {
            result = 7;
            return true;
        }
        call.TransferState = kTransferCalling;
        call.StopTimer(CALL_TIMER_WAIT_TRANSFER_ACCEPT);
        if (CreateTransferCall(call) != 0) {
            GwLog().Notice("ACCEPT_TRANSFER_CALL (TRANSFER) - Failed to create transfer call (callid=%d)",
                           CallIdOf(call));
            result = 1;
            return true;
        }
        GwLog().Trace("ACCEPT_TRANSFER_CALL (TRANSFER) - Accepted transfer to callid: %d (callid=%d)",
                      int(call.TransferCallId), CallIdOf(call));
        return true;
    case sipkit::SSC_CALL_CLOSED_IN:
        call.StopTimer(CALL_TIMER_CLOSE_AFTER_TRANSFER);
        call.StopTimer(CALL_TIMER_WAIT_TRANSFER_ACCEPT);
        if (call.TransferState == kTransferCalling) {
            char state = 't';
            stack.SendNotifyRequest(call, state, nullptr, 0);
        }
        call.TransferState = kTransferIdle;
        return true;
    default:
        return false;
    }
}

int KGwSscStack::CallTransferProcess(KGwCall* call, uint8_t code, const ssc_handle* message,
                                     comm::KEnvelope* envelope) {
    int result = 0;
    if (call && TransfereeStep(*this, *call, code, result))
        return result;
    if (call && TransferorStep(*this, *call, code, message, envelope, result))
        return result;
    return KGwRefusingSipStack::CallTransferProcess(call, code, message, envelope);
}

// --- SSC_REFER_IN (235) ---------------------------------------------------------

int SscReferIn(KSscEvent& e) {
    GwLog().Trace("SSC_REFER_IN (ua=%d, callid=%d)", int(e.msg.nai), CallIdOf(*e.call));
    KGwUserApplication::CheckHeaderExtensions(*e.call, e.handle, "REFER");
    KGwCall* call = sscsteps::Again(e);
    if (!call)
        return 0;
    TransferReferReceived(sscsteps::Manager().Stack(), *call, e.handle);
    return 0;
}

}  // namespace voip
