// The transferee's and the target's sides of a call transfer: the far end's
// REFER (RFC 3515), the wait for the application's consent, the call towards
// the Refer-To target and the NOTIFYs that tell the transferor how it goes,
// an INVITE that replaces one of our calls (RFC 3891), and the call's
// closing once it is over.

#include "gw/KGwTransfer.h"
#include "vx9results.h"

#include <strings.h>

#include <cstring>

#include "ROzozi/TimerManager.h"
#include "gw/KGwCall.h"
#include "gw/KGwChannel.h"
#include "gw/KGwCommandSteps.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "gw/KGwSdp.h"
#include "gw/KGwSscEvent.h"
#include "gw/KGwSscStack.h"
#include "gw/KGwSscSteps.h"
#include "gw/KGwTransferOut.h"
#include "gw/KGwUserAgent.h"
#include "gw/KGwUserApplication.h"
#include "sipkit/KSipCodes.h"
#include "voip/Config/VoIPConfig.h"
#include "voip/KGlobalParameters.h"
#include "voip/Records/KVoIPCommandRecords.h"
#include "voip/Records/KVoIPEventRecords.h"

namespace voip {

namespace {

// The transfer states of the transferee and the target.
constexpr uint32_t kTransferIdle = 0, kTransferCalling = 2, kTransferAwaitingConsent = 3,
                   kTransferDialling = 4, kReplacingAnswered = 5, kReplacingAwaitingConsent = 6;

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

// Calls refer to each other by id, not by pointer, so a partner that has ended comes back as null
// here. Negative ids mean no partner and are filtered first, because the cast would turn -1 into
// 4294967295 and look that up.
KGwCall* CallById(int32_t id) {
    return id < 0 ? nullptr : sscsteps::Manager().GetCallByUniqueCallId(uint32_t(id));
}

void RaiseTransferResult(KGwCall& call, bool success) {
    KVoIPTransferResultEventMsg record;
    record.success = success;
    sscsteps::Manager().IndEvent(&call, KGwEvtId::TRANSFER_RESULT, -1, record);
}

void RaiseSdpUpdated(KGwCall& call, bool needsResponse) {
    KVoIPSdpUpdatedEventMsg record;
    record.needs_response = needsResponse;
    sscsteps::Manager().IndEvent(&call, KGwEvtId::SDP_UPDATED, -1, record);
}

// A call that takes over from a held one resumes it towards the
// application: the old media did not send, the new one does.
void HoldCheck(const KGwCall& old, KGwCall& now) {
    // A call without SDP or without a current media line gives nothing to compare, and then no
    // event is raised. With the old call at kgmmRecvOnly and the new one at kgmmSendRecv,
    // CALL_HOLD_STOP goes out; an old call at kgmmSendRecv was not held and raises nothing.
    const KGwSdpMedia* before = old.Sdp ? old.Sdp->CurrentMedia() : nullptr;
    const KGwSdpMedia* after = now.Sdp ? now.Sdp->CurrentMedia() : nullptr;
    if (!before || !after)
        return;
    const bool held = before->MediaMode == kgmmInactive || before->MediaMode == kgmmRecvOnly;
    const bool sends = after->MediaMode == kgmmSendOnly || after->MediaMode == kgmmSendRecv;
    if (held && sends)
        sscsteps::Manager().IndEvent(now, KGwEvtId::CALL_HOLD_STOP);
}

// The application must consent unless the ReferWithoutConsent key allows
// dialling the far end's target on its own.
bool ConsentWanted() {
    // The global parameter is tested first and overrides the configuration key.
    if (GlobalParameters[kConfirmTransferParameter])
        return true;
    auto values = VoIPValues();
    // A missing configuration counts as consent required, so the far end cannot make us dial by
    // default.
    return !values || !values->ReferWithoutConsent;
}

// The answers to the transfer call's INVITE: each is relayed to the
// transferor as a sipfrag; a 2xx gives the transferred call's channel to
// the new call, a failure leaves it where it was.
int TransferCallAnswered(KGwSipStack& stack, KGwCall& call, const ssc_handle* response) {
    const ssc_header* line = response ? ssc_parse_header(response, sipkit::SSC_H_STATUS, 0, 1) : nullptr;
    // Nothing has been changed yet at this point, so the transfer stays under way and a later
    // answer can still complete it.
    if (!line) {
        call.Log.Notice("SSC_INVITE_CO (TRANSFER) - No return code");
        return ksFail;
    }
    const int status = int(line->number);
    // A 100 only says that the next hop has the INVITE. The transferor gets its own 100 from
    // TransferReferReceived, so this one is not relayed.
    if (status == 100)
        return ksSuccess;
    call.Log.Trace("SSC_INVITE_CO (TRANSFER) - Transferring call: %d %s", status,
                   line->text.c_str());
    // The events raised below run application code that may end either call. The id is kept so
    // that the call can be looked up again instead of being reached through a stale reference.
    const uint32_t id = call.UniqueCallId;
    KGwCall* transferred = CallById(call.TransferredCallId);
    if (transferred) {
        char state = 'a';
        stack.SendNotifyRequest(*transferred, state, response, 0);
        // A provisional answer leaves both transfer states alone, so the next answer is still
        // taken by TransfereeStep. For example, a 180 is relayed and ends here, while the 200
        // after it is relayed and goes on to the channel handover.
        if (status > 100 && status < 200)
            return ksSuccess;
        // Set after the final answer has been relayed and before any event: if the transferred
        // call closes from now on, the SSC_CALL_CLOSED_IN step finds it idle and sends no further
        // NOTIFY.
        transferred->TransferState = kTransferIdle;
    }
    call.TransferState = kTransferIdle;
    KGwManager& manager = sscsteps::Manager();
    KGwChannel* channel = call.TransferChannel < 0 ? nullptr : manager.GetChannel(uint32_t(call.TransferChannel));
    // The channel is the transfer's only while the transferred call holds
    // it: once that call closed, the channel was freed and reported, and
    // may carry another call by now.
    if (channel && (!transferred || channel->Call != transferred))
        channel = nullptr;
    if (status >= 200 && status < 300) {
        // The target has answered, but there is no channel to give it. The transferred call, if it
        // still exists, hears of a failure, and the new call is ended by timer.
        if (!channel) {
            if (transferred)
                RaiseTransferResult(*transferred, false);
            // Closed once its answer is acknowledged, which follows this step.
            if (KGwCall* again = manager.GetCallByUniqueCallId(id))
                again->StartTimer(CALL_TIMER_CLOSE_AFTER_TRANSFER);
            return ksSuccess;
        }
        // Read before the event, as the new call may be gone after it.
        const int32_t original = call.TransferredCallId;
        // The channel changes hands before the result is raised, so the application already finds
        // the new call on it when it handles TRANSFER_RESULT.
        channel->SetCall(&call);
        RaiseTransferResult(call, true);
        KGwCall* again = manager.GetCallByUniqueCallId(id);
        transferred = CallById(original);
        if (!again)
            return ksSuccess;
        // A transferred call that has ended in the meantime is no error and only skips the hold
        // check. One that still exists must have its SDP.
        if (!again->Sdp || (transferred && !transferred->Sdp)) {
            again->Log.With("original=%d", transferred ? CallIdOf(*transferred) : -1)
                .Notice("SSC_INVITE_CO (TRANSFER) - Failed to get SDP");
            return ksFail;
        }
        // The transferred call is not closed here, even after a 2xx.
        if (transferred)
            HoldCheck(*transferred, *again);
        // The hold check may have raised an event too, hence one more lookup. The record asks for
        // no response, since the media is already agreed and the application is only informed.
        if (GlobalParameters[kApproveOffersParameter])
            if (KGwCall* last = manager.GetCallByUniqueCallId(id))
                RaiseSdpUpdated(*last, false);
        return ksSuccess;
    }
    // The channel was never moved, so the transferred call still has it and can go on after the
    // failure.
    if (transferred)
        RaiseTransferResult(*transferred, false);
    return ksSuccess;
}

}  // namespace

int CreateTransferCall(KGwSipStack& stack, KGwCall& call) {
    // The existing call's SDP is the model for the new call's media, so this is checked before a
    // call is added that would have to be removed again.
    if (!call.Sdp) {
        call.Log.Notice("Creating transfer call: Failed to get SDP");
        return ksFail;
    }
    KGwManager& manager = sscsteps::Manager();
    KGwCall* made = call.UserAgent ? call.UserAgent->AddCall(call.Profile, KGwUserAgent::AnyCallId) : nullptr;
    if (!made) {
        call.Log.Notice("Creating transfer call: Failed to add call");
        return ksFail;
    }
    made->TakeRouteOf(call);
    made->RemoteParty = call.ReferToAddress;
    made->Sdp = std::make_unique<KGwSdp>(made);
    // RelayChannel -1 means that no relay is in use. With a relay, the new call shares the same
    // relay channel and needs no media lines or ports of its own here; without one, each media
    // line of the model is rebuilt on a fresh port.
    if (call.Sdp->RelayChannel != -1) {
        made->Sdp->RelayChannel = call.Sdp->RelayChannel;
    } else {
        const rozozi::kstring rtp = call.Profile ? call.Profile->RtpAddress : rozozi::kstring();
        for (const auto& model : call.Sdp->Media) {
            KGwSdpMedia& media = made->Sdp->AddMedia();
            media.MediaProfile = model->MediaProfile;
            // The direction is not copied from the model. A call on hold at kgmmInactive would
            // otherwise pass its hold on to the target; the new call offers both directions, and
            // HoldCheck can then report the end of the hold.
            media.MediaMode = kgmmSendRecv;
            media.RtcpEnabled = model->RtcpEnabled;
            // The original call keeps its ports while the new one is being set up, so these cannot
            // be reused. If a later media line finds no port, the whole new call is given up,
            // including the lines already prepared.
            if (!media.TakeFreePort(rtp)) {
                made->Log.Notice("Creating transfer call: Failed to get free media port");
                manager.IndCallClosed(*made);
                return ksFail;
            }
            media.SetLocalRtcpMux(model->LocalRtcpMux);
            media.PacketTime = model->PacketTime;
            media.LocalAttributes = model->LocalAttributes;
            media.LocalConnection = model->LocalConnection;
            media.LocalSetup = model->LocalSetup;
            media.CustomCodecs = model->CustomCodecs;
        }
    }
    // Passes null rather than an empty string when the Refer-To had no URI headers.
    const char* headers = call.ReferToHeaders.empty() ? nullptr : call.ReferToHeaders.c_str();
    // An INVITE that could not be built leaves no call behind.
    if (stack.SendInviteRequest(*made, KGwCmdId::MAKE_CALL, headers) != 0) {
        made->Log.Notice("Creating transfer call: Failed to send INVITE");
        manager.IndCallClosed(*made);
        return ksFail;
    }
    made->State = CALL_STATE_OUTGOING_SENT;
    // TransfereeStep hands INVITE answers to TransferCallAnswered only in this state. The original
    // call's own state is set by the callers, to kTransferCalling, before they come here.
    made->TransferState = kTransferDialling;
    // Both calls get the same pair of ids, so either can find the other. If call 12 is transferred
    // by new call 15, each holds TransferredCallId 12 and TransferCallId 15. The answer step
    // follows the first id, and a DISCONNECT follows the second.
    made->TransferredCallId = call.TransferredCallId = int32_t(call.UniqueCallId);
    made->TransferCallId = call.TransferCallId = int32_t(made->UniqueCallId);
    // The channel's id is stored, not its ownership: SetCall is left to the 2xx.
    // TransferCallAnswered checks then that the channel still belongs to the transferred call.
    if (KGwChannel* channel = manager.GetChannel(call))
        made->TransferChannel = call.TransferChannel = int32_t(channel->Id);
    return ksSuccess;
}

namespace {

// RFC 3891 and RFC 3261 19.1.5: an attended transfer's Refer-To carries a
// Replaces among its URI's headers. Header names are read without case
// (RFC 3261 7.3.1) and as whole names: a value or another name that holds
// the word is no Replaces.
bool NamesReplaces(const std::string& headers) {
    // The bound includes the string's size so that an empty string or a trailing '&' yields one
    // empty pair, which matches nothing. For "a=1" the first pass ends at 3, the next start is 4
    // and the loop stops.
    for (size_t at = 0; at <= headers.size();) {
        size_t end = headers.find('&', at);
        if (end == std::string::npos)
            end = headers.size();
        const std::string pair = headers.substr(at, end - at);
        // Splitting comes before unescaping, so an escaped '&' or '=' inside a value cannot start
        // a new header. "%52eplaces=x" is recognised, while "Subject=Replaces" is not, because
        // only the part before '=' is compared. A pair without '=' is taken whole as a name.
        const std::string name =
            KGwUserApplication::ReplaceEscapedDecoder(pair.substr(0, pair.find('=')));
        if (strcasecmp(name.c_str(), "Replaces") == 0)
            return true;
        at = end + 1;
    }
    return false;
}

// An INVITE whose Replaces names a call of ours (RFC 3891): the new call
// takes the replaced call's channel and addresses, answers with media on
// a port of its own and the replaced call is closed; with global parameter
// 8 the application approves first.
int ReplacingInvite(KGwSipStack& stack, KGwCall& call, const ssc_handle* invite) {
    const ssc_header* replaces = invite ? ssc_parse_header(invite, sipkit::SSC_H_REPLACES, 0, 1) : nullptr;
    // An INVITE without Replaces is an ordinary one, and a call past the offered state is not
    // taken over again. Both leave with success and the call untouched.
    if (!replaces || call.State != CALL_STATE_INCOMING_OFFERED)
        return ksSuccess;
    // The header's number is used as the connection id of the replaced call. The cast keeps 16
    // bits, so a number of -1 arrives as 0xFFFF, the value that stands for no call here and in
    // ReplacingConsent.
    call.ReplacedConnId = uint16_t(replaces->number);
    if (call.ReplacedConnId == 0xFFFF) {
        call.Log.Notice("SSC_INVITE_IN (TRANSFER) - Unknown replaced call");
        return ksSuccess;
    }
    // Sends the final answer, marks the call as closing and yields ksFail, so that each check
    // below can refuse and return in one statement.
    auto refuse = [&](uint16_t status) {
        stack.SendInviteResult(call, status, true, false);
        call.State = CALL_STATE_CLOSING;
        return ksFail;
    };
    KGwManager& manager = sscsteps::Manager();
    KGwCall* replaced = call.UserAgent->GetCall(call.ReplacedConnId);
    // A call cannot replace itself: it would be given its own channel and then be closed as the
    // replaced one.
    if (!replaced || replaced == &call) {
        call.Log.With("replaced=%d", int(call.ReplacedConnId))
            .Notice("SSC_INVITE_IN (TRANSFER) - Invalid replaced connid");
        return refuse(404);
    }
    const int original = CallIdOf(*replaced);
    KGwChannel* channel = manager.GetChannel(*replaced);
    if (!channel) {
        call.Log.With("original=%d", original)
            .Notice("SSC_INVITE_IN (TRANSFER) - Invalid original channel");
        return refuse(404);
    }
    if (!call.Sdp || !replaced->Sdp) {
        call.Log.With("original=%d", original)
            .Notice("SSC_INVITE_IN (TRANSFER) - Failed to get SDP");
        return refuse(404);
    }
    call.Log.With("original=%d", original).Trace("SSC_INVITE_IN (TRANSFER) - Replacing call");
    call.ExternalAddress = replaced->ExternalAddress;
    call.LocalAddress = replaced->LocalAddress;
    call.ProxyAddress = replaced->ProxyAddress;
    KGwSdp& sdp = *call.Sdp;
    if (replaced->Sdp->RelayChannel != -1) {
        sdp.RelayChannel = replaced->Sdp->RelayChannel;
    } else {
        const KGwSdpMedia* model = replaced->Sdp->CurrentMedia();
        if (!model) {
            call.Log.Notice("SSC_INVITE_IN (TRANSFER) - Failed to get original SDP media");
            return refuse(404);
        }
        KGwSdpMedia* media = nullptr;
        // An INVITE that brought no media gets one line made here, to be filled from the replaced
        // call below. If lines exist, the current one is used and keeps the direction it was
        // given.
        if (sdp.Media.empty()) {
            media = &sdp.AddMedia();
            media->MediaProfile = 0;
            media->MediaMode = kgmmSendRecv;
            media->SetLocalRtcpMux(false);
        } else if (!(media = sdp.CurrentMedia())) {
            call.Log.Notice("SSC_INVITE_IN (TRANSFER) - Failed to get SDP media");
            return refuse(404);
        }
        media->RtcpEnabled = model->RtcpEnabled;
        // The replaced call still exists and may even get its channel back if the application
        // refuses, so its port stays its own. Running out of ports is answered with 480, unlike
        // the 404 of the checks above.
        if (!media->TakeFreePort(replaced->Profile ? replaced->Profile->RtpAddress : rozozi::kstring())) {
            call.Log.Notice("SSC_INVITE_IN (TRANSFER) - Failed to get free media port");
            return refuse(480);
        }
        media->PacketTime = model->PacketTime;
        media->CustomCodecs = model->CustomCodecs;
    }
    // The handover comes after the last check that can refuse, so none of the refusals above has
    // to give the channel back. From here on, only ReplacingConsent undoes it.
    channel->SetCall(&call);
    const uint32_t replacedId = replaced->UniqueCallId;
    // Without the approval parameter, or with an SDP update already pending on this call, the
    // INVITE is answered at once. Only a call with SdpUpdateState 0 can start waiting for the
    // application.
    if (!GlobalParameters[kApproveOffersParameter] || call.SdpUpdateState != 0) {
        stack.SendInviteResult(call, 200, true, true);
        call.State = CALL_STATE_INCOMING_CONNECT;
        call.TransferState = kReplacingAnswered;
        // The media must be compared while the replaced call still exists, so this precedes its
        // closing. It may raise an event, after which the replaced call is looked up by id.
        HoldCheck(*replaced, call);
        if (KGwCall* again = manager.GetCallByUniqueCallId(replacedId))
            Close(stack, *again);
        call.Log.With("original=%d", original).Trace("SSC_INVITE_IN (TRANSFER) - Call transferred");
        return ksSuccess;
    }
    // All three values are set before the event is raised: TransfereeStep passes
    // SDP_UPDATED_RESPONSE on to ReplacingConsent only in this transfer state, and
    // ReplacingConsent in turn insists on SdpUpdateState 2.
    call.State = CALL_STATE_INCOMING_NEW;
    call.SdpUpdateState = 2;
    call.TransferState = kReplacingAwaitingConsent;
    const uint32_t self = call.UniqueCallId;
    RaiseSdpUpdated(call, true);
    if (KGwCall* again = manager.GetCallByUniqueCallId(self)) {
        again->StartTimer(CALL_TIMER_WAIT_SDP_UPDATED_RESPONSE);
        again->Log.Trace("SSC_INVITE_IN (TRANSFER) - Waiting for confirmation to transfer");
    }
    return ksSuccess;
}

// SDP_UPDATED_RESPONSE to an INVITE that replaces a call: accepted, the
// INVITE is answered and the replaced call closed; refused, the channel
// goes back to the replaced call and the INVITE gets 488.
int ReplacingConsent(KGwSipStack& stack, KGwCall& call, comm::KEnvelope* envelope) {
    if (call.SdpUpdateState != 2 || call.ReplacedConnId == 0xFFFF)
        return ksSuccess;
    KVoIPSdpUpdatedResponseMsg record;
    if (envelope)
        ReadRecord(*envelope, record);
    call.StopTimer(CALL_TIMER_WAIT_SDP_UPDATED_RESPONSE);
    // The replaced call may have ended while the application was deciding. That is no error:
    // accepting then just answers the INVITE with nobody left to close. The connection id must not
    // resolve to the new call itself either.
    KGwCall* replaced = call.UserAgent->GetCall(call.ReplacedConnId);
    if (replaced == &call)
        replaced = nullptr;
    const int original = replaced ? CallIdOf(*replaced) : -1;
    auto refuse = [&](uint16_t status) {
        stack.SendInviteResult(call, status, true, false);
        call.State = CALL_STATE_CLOSING;
        return ksFail;
    };
    if (!call.Sdp || (replaced && !replaced->Sdp)) {
        call.Log.With("original=%d", original)
            .Notice("SDP_UPDATED_RESPONSE (TRANSFER) - Failed to get SDP");
        return refuse(404);
    }
    KGwManager& manager = sscsteps::Manager();
    if (record.accept) {
        call.Log.Trace("SDP_UPDATED_RESPONSE (TRANSFER) - Transfer accepted");
        // The states below move on only once the 200 has gone out.
        if (stack.SendInviteResult(call, 200, true, true) != 0)
            return ksFail;
        call.SdpUpdateState = 0;
        call.State = CALL_STATE_INCOMING_CONNECT;
        call.TransferState = kReplacingAnswered;
        const uint32_t self = call.UniqueCallId;
        const uint32_t replacedId = replaced ? replaced->UniqueCallId : 0;
        if (replaced) {
            HoldCheck(*replaced, call);
        } else if (const uint32_t pending = call.PendingEvent) {
            // With the replaced call gone there is no hold to compare, and an event kept in
            // PendingEvent is delivered instead. It is cleared first so that it cannot be raised a
            // second time.
            call.PendingEvent = 0;
            manager.IndEvent(call, uint16_t(pending));
        }
        if (KGwCall* again = replaced ? manager.GetCallByUniqueCallId(replacedId) : nullptr)
            Close(stack, *again);
        // The event above or the closing of the replaced call may have ended this call, so it is
        // touched again only if it can still be found.
        if (manager.GetCallByUniqueCallId(self))
            call.Log.With("replaced=%d", original)
                .Trace("SDP_UPDATED_RESPONSE (TRANSFER) - Call transferred");
        return ksSuccess;
    }
    call.Log.With("original=%d", original)
        .Trace("SDP_UPDATED_RESPONSE (TRANSFER) - Transfer rejected");
    KGwChannel* channel = manager.GetChannel(call);
    if (!channel) {
        call.Log.Notice("SDP_UPDATED_RESPONSE (TRANSFER) - Invalid original channel");
        return refuse(404);
    }
    // If the replaced call has ended, there is nobody to return the channel to and it stays with
    // this call.
    if (replaced)
        channel->SetCall(replaced);
    if (stack.SendInviteResult(call, 488, true, false) != 0)
        return ksFail;
    // Takes back the direction change that was waiting for approval. A line at kgmmInactive with
    // kgmmSendRecv stored returns to kgmmSendRecv; kgmmNotSet means that nothing was stored, and
    // such a line keeps its mode.
    for (const auto& media : call.Sdp->Media)
        if (media->PreviousMediaMode != kgmmNotSet) {
            media->MediaMode = media->PreviousMediaMode;
            media->PreviousMediaMode = kgmmNotSet;
        }
    call.SdpUpdateState = 0;
    return ksSuccess;
}

}  // namespace

int TransferReferReceived(KGwSipStack& stack, KGwCall& call, const ssc_handle* refer) {
    const ssc_header* cseq = ssc_parse_header(refer, sipkit::SSC_H_CSEQ, 0, 1);
    // Anything but idle counts, including the states of an INVITE that replaces a call, so at most
    // one transfer runs on a call and the ids linking it to its partner are not overwritten.
    if (call.TransferState != kTransferIdle) {
        call.Log.With("state=%d", int(call.TransferState))
            .Notice("SSC_REFER_IN (TRANSFER) - Call transfer state is not idle");
        stack.SendReferResult(call, 491, cseq);
        return ksFail;
    }
    const ssc_header* referTo = ssc_parse_header(refer, sipkit::SSC_H_REFER_TO, 0, 1);
    if (!referTo) {
        call.Log.Notice("SSC_REFER_IN (TRANSFER) - No refer-to header field");
        stack.SendReferResult(call, 484, cseq);
        return ksFail;
    }
    // The REFER is answered before the application hears of it, so the transferor does not wait
    // for a person's decision. The outcome follows in NOTIFYs.
    stack.SendReferResult(call, 202, cseq);
    const KGwAddress target = sscsteps::NameAddr(*referTo, KGwManager::GetDefaultPort(call.Transport));
    call.ReferToAddress = target;
    // Only the address to be dialled loses its display name; the local copy keeps it for the event
    // below.
    call.ReferToAddress.DisplayName.clear();
    call.ReferToHeaders = referTo->uri.headers;

    KVoIPTransferEventMsg received;
    received.dest_display = target.DisplayName;
    received.dest_addr = target.User;
    received.network_dest_addr = target.Host;
    received.dest_port = target.Port;
    received.attended = NamesReplaces(referTo->uri.headers);
    const uint32_t id = call.UniqueCallId;
    sscsteps::Manager().IndEvent(&call, KGwEvtId::TRANSFER_RECEIVED, -1, received);
    KGwCall* again = sscsteps::Manager().GetCallByUniqueCallId(id);
    if (!again)
        return ksSuccess;  // the application ended the call on the event

    if (ConsentWanted()) {
        again->TransferState = kTransferAwaitingConsent;
        // A timer that is already running is left as it is.
        if (again->Timers[CALL_TIMER_WAIT_TRANSFER_ACCEPT] == TimerManager::INVALID_TIMER_ID)
            again->StartTimer(CALL_TIMER_WAIT_TRANSFER_ACCEPT);
        again->Log.Trace("SSC_REFER_IN (TRANSFER) - Waiting for confirmation to transfer");
    } else {
        again->TransferState = kTransferCalling;
        if (CreateTransferCall(stack, *again) != 0) {
            again->Log.Notice("SSC_REFER_IN (TRANSFER) - Failed to create transfer call");
            return ksFail;
        }
        again->Log.Trace("SSC_REFER_IN (TRANSFER) - Transferring call to callid: %d",
                         int(again->TransferCallId));
    }
    // RFC 3515 wants a NOTIFY right after the REFER is accepted. 100 says that the outcome is
    // still open, which holds both while waiting for consent and while dialling.
    Notify(stack, *again, 100);
    return ksSuccess;
}

// The return value says whether the event was handled here, and result carries the outcome. An
// event can therefore be handled and still fail, as ACCEPT_TRANSFER_CALL does with 7 in the wrong
// state.
bool TransfereeStep(KGwSipStack& stack, KGwCall& call, uint8_t event, int& result,
                    const ssc_handle* message, comm::KEnvelope* envelope) {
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
            // The call towards the target is looked up and closed first, as it has no purpose
            // without the transferred call; 487 then tells the transferor that the request was
            // ended.
            if (KGwCall* transfer = call.TransferCallId < 0 ? nullptr
                                    : sscsteps::Manager().GetCallByUniqueCallId(uint32_t(call.TransferCallId)))
                Close(stack, *transfer);
            Notify(stack, call, 487);
        } else {
            // In the remaining states DISCONNECT is no matter of the transferee, and false lets
            // the caller go on with it.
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
        // Consent has arrived, so the time-out step must not run any more: it would report 504 and
        // close the call while the target is being dialled.
        call.StopTimer(CALL_TIMER_WAIT_TRANSFER_ACCEPT);
        if (CreateTransferCall(stack, call) != 0) {
            call.Log.Notice("ACCEPT_TRANSFER_CALL (TRANSFER) - Failed to create transfer call");
            result = 1;
            return true;
        }
        call.Log.Trace("ACCEPT_TRANSFER_CALL (TRANSFER) - Accepted transfer to callid: %d",
                       int(call.TransferCallId));
        return true;
    case sipkit::SSC_CALL_CLOSED_IN:
        call.StopTimer(CALL_TIMER_CLOSE_AFTER_TRANSFER);
        call.StopTimer(CALL_TIMER_WAIT_TRANSFER_ACCEPT);
        // Only a transfer without a final answer needs this last NOTIFY. After a final one,
        // TransferCallAnswered has already set the state back to idle.
        if (call.TransferState == kTransferCalling) {
            char state = 't';
            stack.SendNotifyRequest(call, state, nullptr, 0);
        }
        call.TransferState = kTransferIdle;
        return true;
    case sipkit::kInvite + sipkit::kCo:
        // Answers in other states count as handled, with result 0, and change nothing.
        if (call.TransferState == kTransferDialling)
            result = TransferCallAnswered(stack, call, message);
        return true;
    case sipkit::kInvite + sipkit::kIn:
        result = ReplacingInvite(stack, call, message);
        return true;
    case KGwCmdId::SDP_UPDATED_RESPONSE:
        // Returning false leaves the response to other handling when it does not concern a
        // replaced call.
        if (call.TransferState != kReplacingAwaitingConsent)
            return false;
        result = ReplacingConsent(stack, call, envelope);
        return true;
    case sipkit::kAck + sipkit::kIn:
        // The ACK completes the takeover, and the call can be transferred again from now on.
        if (call.TransferState == kReplacingAnswered)
            call.TransferState = kTransferIdle;
        return true;
    default:
        return false;
    }
}

int KGwSscStack::CallTransferProcess(KGwCall* call, uint8_t code, const ssc_handle* message,
                                     comm::KEnvelope* envelope) {
    int result = 0;
    // The transferee's step is asked first, then the transferor's, and the base class gets what
    // neither handles. Without a call, both are skipped.
    if (call && TransfereeStep(*this, *call, code, result, message, envelope))
        return result;
    if (call && TransferorStep(*this, *call, code, message, envelope, result))
        return result;
    return KGwRefusingSipStack::CallTransferProcess(call, code, message, envelope);
}

int AcceptTransferCallCommand(KGwManager& manager, comm::KEnvelope& envelope) {
    KGwCall* call = nullptr;
    if (int refused = CallOf(manager, envelope, "ACCEPT_TRANSFER_CALL",
                             {CALL_STATE_OUTGOING_CONNECTED, CALL_STATE_INCOMING_CONNECTED, CALL_STATE_CLOSING},
                             call))
        return refused;
    const KLogContext log = CallLog(int(envelope.id), CallIdOf(*call));
    // Checked here as well as in TransfereeStep, so that a command sent too early or twice is
    // logged with the state found and refused before it reaches the stack.
    if (call->TransferState != kTransferAwaitingConsent) {
        log.With("state=%d", int(call->TransferState))
            .Notice("ACCEPT_TRANSFER_CALL - Invalid transfer state");
        return ksInvalidState;
    }
    log.Trace("ACCEPT_TRANSFER_CALL");
    return manager.Stack().CallTransferProcess(call, KGwCmdId::ACCEPT_TRANSFER_CALL, nullptr, nullptr);
}

// --- SSC_REFER_IN (235) ---------------------------------------------------------

int SscReferIn(KSscEvent& e) {
    e.call->UaLog.Trace("SSC_REFER_IN");
    KGwUserApplication::CheckHeaderExtensions(*e.call, e.handle, "REFER");
    // The call is fetched anew after the header check and may be gone by then, in which case
    // nothing is left to transfer.
    KGwCall* call = sscsteps::Again(e);
    if (!call)
        return ksSuccess;
    // The result is dropped on purpose: a refused REFER has already been answered and logged
    // inside, and the event itself counts as handled.
    TransferReferReceived(sscsteps::Manager().Stack(), *call, e.handle);
    return ksSuccess;
}

}  // namespace voip
