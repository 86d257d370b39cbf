// The call-control commands: handing an offered call to a channel or
// refusing it, ending and flushing calls, hold and re-offers, the answer to
// the far end's SDP change, the incoming lock of a channel, DTMF by INFO and
// STUN packets of the media ports.

#include <strings.h>

#include "gw/KGwCommandSteps.h"
#include "gw/KGwSdp.h"
#include "gw/KGwTransfer.h"
#include "gw/KGwTransferOut.h"
#include "vx9results.h"
#include "voip/Records/KVoIPCommandRecords.h"
#include "voip/Records/KVoIPMediaRecords.h"

namespace voip {

namespace {

// Plays two parts: in PreviousMediaMode it means that no earlier mode is kept, and in Hold it
// marks a mode from which the asked change is not possible.
constexpr uint32_t kNoSavedMode = kgmmNotSet;

int CallIdOf(const KGwCall& call) { return int(call.UniqueCallId); }

// ASSOCIATE_SIP_CHANNEL (1).
int Associate(KGwManager& manager, comm::KEnvelope& envelope) {
    const int channelId = int(envelope.id);
    KGwChannel* channel = manager.GetChannel(envelope.id);
    // The channel must exist and be free. Both failures give the same result, so the sender cannot
    // tell an unknown channel from an occupied one.
    if (!channel || channel->Call) {
        ChannelLog(channelId).Notice("ASSOCIATE_SIP_CHANNEL - Invalid channel");
        return ksInvalidState;
    }
    // Unique call ids run from 0 to 2147483647, so this start value belongs to no call. If the
    // read leaves it untouched, the command is refused instead of reaching call 0.
    rozozi::KPlainData<uint32_t> id(0xFFFFFFFF);
    ReadRecord(envelope, id);
    KGwCall* call = manager.GetCallByUniqueCallId(id.value);
    if (!call) {
        CallLog(channelId, int(id.value)).Notice("ASSOCIATE_SIP_CHANNEL - Invalid callid");
        return ksInvalidParams;
    }
    const KLogContext log = CallLog(channelId, CallIdOf(*call));
    // Only a call still on offer can be taken. The state moves on below, so a second
    // ASSOCIATE_SIP_CHANNEL for the same call, from whatever channel, ends here.
    if (call->State != CALL_STATE_INCOMING_OFFERED) {
        log.With("state=%d", int(call->State)).Notice("ASSOCIATE_SIP_CHANNEL - Invalid call state");
        return ksInvalidState;
    }
    // The flags must be equal in both directions: an interconnection call needs an interconnection
    // channel, and an ordinary call an ordinary one.
    if (channel->Interconnection != call->Interconnection) {
        log.Notice("ASSOCIATE_SIP_CHANNEL - Invalid interconnection call or channel");
        return ksInvalidParams;
    }
    // Reserving comes after the other checks, so a command refused by one of them leaves no
    // reserved channel behind.
    if (!channel->Reserve()) {
        log.Notice("ASSOCIATE_SIP_CHANNEL - Failed to reserve channel");
        return ksBusy;
    }
    channel->SetCall(call);
    log.Trace("ASSOCIATE_SIP_CHANNEL");
    // The state changes before the event is raised, so whatever handles NEW_CALL sees a call that
    // has its channel. From here CANCEL_SIP_CALL refuses the call and DISCONNECT is the way to end
    // it.
    call->State = CALL_STATE_INCOMING_NEW;
    manager.IndEvent(*call, KGwEvtId::NEW_CALL);
    return ksSuccess;
}

// CANCEL_SIP_CALL (2): an offered call that no channel took is refused.
int CancelOffered(KGwManager& manager, comm::KEnvelope& envelope) {
    const int channelId = int(envelope.id);
    KVoIPCancelMsg record;
    ReadRecord(envelope, record);
    // The call is looked up by the id in the record, since an offered call has no channel to lead
    // to it. The envelope's id serves only the log lines here.
    KGwCall* call = manager.GetCallByUniqueCallId(record.call_id);
    if (!call) {
        CallLog(channelId, int(record.call_id)).Notice("CANCEL_SIP_CALL - Invalid callid");
        return ksInvalidParams;
    }
    const KLogContext log = CallLog(channelId, CallIdOf(*call));
    if (call->State != CALL_STATE_INCOMING_OFFERED) {
        log.With("state=%d", int(call->State)).Notice("CANCEL_SIP_CALL - Invalid call state");
        return ksInvalidState;
    }
    // A body above IsupSize (272 bytes) is not taken and the call keeps what it had. The refusal
    // goes out all the same.
    call->SetIsupOut(record.sip_i, record.sip_i_content_type_params);
    log.Trace("CANCEL_SIP_CALL");
    // The send comes first, so the stack still sees the call in its offered state. The call is
    // then closing whatever the send returned, and the sender of the command gets that result.
    const int result = manager.Stack().SendCloseSessionRequest(*call, 503);
    call->State = CALL_STATE_CLOSING;
    return result;
}

// The incoming states in which Disconnect may still answer with a digest challenge.
// INCOMING_OFFERED is not among them: such a call has no channel yet and is refused by
// CancelOffered.
bool IsUnansweredIncoming(uint32_t state) {
    return state == CALL_STATE_INCOMING_NEW || state == CALL_STATE_INCOMING_RINGBACK ||
           state == CALL_STATE_INCOMING_RINGBACK_STUN || state == CALL_STATE_INCOMING_PRE_CONNECT ||
           state == CALL_STATE_INCOMING_PRE_CONNECT_STUN;
}

// The parameter is optional and its case does not matter: an empty text, "true" and "FALSE" pass,
// "yes" does not.
bool IsStaleText(const rozozi::kstring& stale) {
    return stale.empty() || strcasecmp(stale.c_str(), "true") == 0 ||
           strcasecmp(stale.c_str(), "false") == 0;
}

// DISCONNECT (4).
int Disconnect(KGwManager& manager, comm::KEnvelope& envelope) {
    const int channelId = int(envelope.id);
    KGwCall* call = nullptr;
    // No states are listed because a call in the middle of a transfer must be handled before its
    // state is judged. The range check follows further down.
    if (int refused = CallOf(manager, envelope, "DISCONNECT", {}, call))
        return refused;
    const KLogContext log = CallLog(channelId, CallIdOf(*call));
    // The transfer logic takes over with command code 4 (DISCONNECT). The record is not read on
    // this path, so its status code, SIP-I body and diversions are not used, and the call's state
    // is not changed here.
    if (call->TransferState == 2 || call->TransferState == 3) {
        log.Trace("DISCONNECT - Transfer");
        return manager.Stack().CallTransferProcess(call, 4, nullptr, nullptr);
    }
    // This relies on the numeric order of the call states: each value from OUTGOING_SENT to
    // INCOMING_CONNECT_STUN is accepted. A state added or moved inside that range changes what
    // DISCONNECT allows.
    if (call->State < CALL_STATE_OUTGOING_SENT || call->State > CALL_STATE_INCOMING_CONNECT_STUN) {
        log.With("state=%d", int(call->State)).Notice("DISCONNECT - Invalid call state");
        return ksInvalidState;
    }
    KVoIPDisconnectMsg record;
    ReadRecord(envelope, record);
    // A challenge counts only where a final response can still carry it. With 407 on a ringing
    // incoming call the record's challenge is checked and kept; with 486, or on a connected call,
    // it is ignored.
    const bool challenge = IsUnansweredIncoming(call->State) &&
                           (record.status_code == 401 || record.status_code == 407);
    // Checked before anything is written to the call, so a refused command leaves the call as it
    // was and a corrected one can follow.
    if (challenge && !IsStaleText(record.challenge.stale)) {
        log.With("stale=%s", record.challenge.stale.c_str())
            .Notice("DISCONNECT - Invalid stale parameter");
        return ksInvalidParams;
    }
    if (challenge)
        call->SetChallenge(record.challenge);
    // The stack gets only the call and the status code, so the SIP-I body and the diversions must
    // be stored in the call before the close request is sent.
    call->SetIsupOut(record.sip_i, record.sip_i_content_type_params);
    call->DiversionsOut = record.diversions;
    log.Trace("DISCONNECT");
    const int result = manager.Stack().SendCloseSessionRequest(*call, record.status_code);
    call->State = CALL_STATE_CLOSING;
    return result;
}

// RESET_CHANNEL (22): the stack forgets the call's dialog.
int ResetChannel(KGwManager& manager, comm::KEnvelope& envelope) {
    KGwCall* call = nullptr;
    if (int refused = CallOf(manager, envelope, "RESET_CHANNEL", {}, call))
        return refused;
    CallLog(int(envelope.id), CallIdOf(*call)).Trace("RESET_CHANNEL");
    return manager.Stack().SendCallFlushRequest(*call);
}

// The connected call of a re-offer with no offer pending; its result.
int ReofferCall(KGwManager& manager, comm::KEnvelope& envelope, const char* name, KGwCall*& call) {
    // Shared by Hold and SdpUpdate. Callers treat any nonzero result as a refusal, so ksSuccess
    // must stay zero. On success the call is connected, has its SDP and has no offer under way.
    if (int refused = CallOf(manager, envelope, name,
                             {CALL_STATE_OUTGOING_CONNECTED, CALL_STATE_INCOMING_CONNECTED}, call))
        return refused;
    const int channelId = int(envelope.id);
    const KLogContext log = CallLog(channelId, CallIdOf(*call));
    if (!call->Sdp) {
        log.Notice("%s - Failed to get SDP", name);
        return ksFail;
    }
    // One offer at a time: 1 marks an offer of our own, and 2, 4 and 6 one from the far end that
    // awaits SDP_UPDATED_RESPONSE. A second offer would overwrite the media modes saved for the
    // first.
    if (call->SdpUpdateState != 0) {
        log.With("state=%d", int(call->SdpUpdateState))
            .Notice("%s - Invalid SDP update state", name);
        return ksInvalidState;
    }
    return ksSuccess;
}

// CALL_HOLD_START (8) and CALL_HOLD_STOP (9): the current media's
// direction changes and a re-INVITE offers it.
int Hold(KGwManager& manager, comm::KEnvelope& envelope, bool start) {
    const KGwCmdId::Code code = start ? KGwCmdId::CALL_HOLD_START : KGwCmdId::CALL_HOLD_STOP;
    const char* name = KGwManager::CmdId2Text(code);
    const int channelId = int(envelope.id);
    KGwCall* call = nullptr;
    if (int refused = ReofferCall(manager, envelope, name, call))
        return refused;
    KGwSdpMedia* media = call->Sdp->CurrentMedia();
    const KLogContext log = CallLog(channelId, CallIdOf(*call));
    if (!media) {
        log.Notice("%s - Failed to get SDP media", name);
        return ksFail;
    }
    uint32_t next = kNoSavedMode;
    const uint32_t mode = media->MediaMode;
    // Starting a hold takes away the receiving direction: SendRecv becomes SendOnly and RecvOnly
    // becomes Inactive. Stopping turns SendOnly or Inactive into SendRecv. Other modes leave the
    // marker in place, so holding a line that is already SendOnly is refused below.
    if (start && (mode == kgmmRecvOnly || mode == kgmmSendRecv))
        next = mode == kgmmRecvOnly ? kgmmInactive : kgmmSendOnly;
    else if (!start && (mode == kgmmInactive || mode == kgmmSendOnly))
        next = kgmmSendRecv;
    if (next == kNoSavedMode) {
        log.With("state=%d", int(mode)).Notice("%s - Invalid media state", name);
        return ksInvalidState;
    }
    // The old mode must be saved before it is overwritten. Only the current media is touched; the
    // call's other lines keep their direction.
    media->PreviousMediaMode = mode;
    media->MediaMode = next;
    // Set before the request goes out. While it stands, ReofferCall turns away further holds and
    // updates, and SDP_UPDATED_RESPONSE is refused too, since there is no offer of the far end to
    // answer.
    call->SdpUpdateState = 1;
    log.Trace("%s", name);
    return manager.Stack().SendInviteRequest(*call, code, nullptr);
}

// SDP_UPDATE (35): the call's media offered again as they stand.
int SdpUpdate(KGwManager& manager, comm::KEnvelope& envelope) {
    KGwCall* call = nullptr;
    if (int refused = ReofferCall(manager, envelope, "SDP_UPDATE", call))
        return refused;
    // Unlike Hold, this saves the mode of every media line and changes none.
    for (const auto& media : call->Sdp->Media)
        media->PreviousMediaMode = media->MediaMode;
    call->SdpUpdateState = 1;
    CallLog(int(envelope.id), CallIdOf(*call)).Trace("SDP_UPDATE");
    return manager.Stack().SendInviteRequest(*call, KGwCmdId::SDP_UPDATE, nullptr);
}

// SDP_UPDATED_RESPONSE (36): the application's verdict on the far end's
// offer, answered in the request that carried it.
int SdpUpdatedResponse(KGwManager& manager, comm::KEnvelope& envelope) {
    const char* name = "SDP_UPDATED_RESPONSE";
    const int channelId = int(envelope.id);
    KGwCall* call = nullptr;
    if (int refused = CallOf(manager, envelope, name, {}, call))
        return refused;
    const KLogContext log = CallLog(channelId, CallIdOf(*call));
    // Tested before the call state, since a transfer has its own rules. The envelope goes along
    // unread, so that the transfer logic can take the verdict from it.
    if (call->TransferState == 6 && call->SdpUpdateState == 2) {
        log.Trace("SDP_UPDATED_RESPONSE - Transfer");
        return manager.Stack().CallTransferProcess(call, 36, nullptr, &envelope);
    }
    if (call->State != CALL_STATE_OUTGOING_CONNECTED && call->State != CALL_STATE_INCOMING_CONNECTED) {
        log.With("state=%d", int(call->State)).Notice("SDP_UPDATED_RESPONSE - Invalid call state");
        return ksInvalidState;
    }
    if (!call->Sdp) {
        log.Notice("SDP_UPDATED_RESPONSE - Failed to get SDP");
        return ksFail;
    }
    const uint32_t state = call->SdpUpdateState;
    if (state != 2 && state != 4 && state != 6) {
        log.With("state=%d", int(state)).Notice("SDP_UPDATED_RESPONSE - Invalid SDP update state");
        return ksInvalidState;
    }
    KVoIPSdpUpdatedResponseMsg record;
    ReadRecord(envelope, record);
    // Stopped only once the command has passed its checks; a refused one leaves the timer running.
    // A callback already waiting for the manager lock finds its timer id gone from the call and
    // does nothing.
    call->StopTimer(CALL_TIMER_WAIT_SDP_UPDATED_RESPONSE);
    KGwSipStack& stack = manager.Stack();
    const uint16_t status = record.accept ? 200 : 488;
    log.Trace("%s",
              record.accept ? "SDP_UPDATED_RESPONSE - Accept" : "SDP_UPDATED_RESPONSE - Reject");
    // The update state tells which request carried the offer: 4 an UPDATE, 6 a PRACK, 2 a
    // re-INVITE. Rejecting in state 4, for example, answers the UPDATE with 488.
    const int result = state == 4   ? stack.SendUpdateResult(*call, status, record.accept)
                       : state == 6 ? stack.SendPrackResult(*call, status, record.accept)
                                    : stack.SendInviteResult(*call, status, true, record.accept);
    // When the answer could not be sent, the update state, the pending event and the saved modes
    // are left alone here.
    if (result != 0)
        return result;
    call->SdpUpdateState = 0;
    if (record.accept) {
        // An event held back during the offer is reported now. It is cleared first, so that it is
        // raised once even if its handling comes back to this call.
        if (const uint32_t pending = call->PendingEvent) {
            call->PendingEvent = 0;
            manager.IndEvent(*call, uint16_t(pending));
        }
        return ksSuccess;
    }
    // The rejected offer is undone: a line now SendOnly with SendRecv saved returns to SendRecv.
    // The saved mode is then cleared, so a later rejection cannot bring it back, and lines without
    // one stay as they are.
    for (const auto& media : call->Sdp->Media)
        if (media->PreviousMediaMode != kNoSavedMode) {
            media->MediaMode = media->PreviousMediaMode;
            media->PreviousMediaMode = kNoSavedMode;
        }
    return ksSuccess;
}

// LOCK_INCOMING (16) and UNLOCK_INCOMING (17).
int LockIncoming(KGwManager& manager, comm::KEnvelope& envelope, bool lock) {
    const char* name = lock ? "LOCK_INCOMING" : "UNLOCK_INCOMING";
    // The lock belongs to the channel, so no call is needed, and repeating the command succeeds
    // without further effect.
    KGwChannel* channel = nullptr;
    if (int refused = ChannelOf(manager, envelope, name, channel))
        return refused;
    ChannelLog(int(envelope.id)).Trace("%s", name);
    channel->IncomingLocked = lock;
    return ksSuccess;
}

// SEND_DTMF (33).
int SendDtmf(KGwManager& manager, comm::KEnvelope& envelope) {
    KGwCall* call = nullptr;
    if (int refused = CallOf(manager, envelope, "SEND_DTMF",
                             {CALL_STATE_OUTGOING_EARLY_MEDIA, CALL_STATE_INCOMING_PRE_CONNECT,
                              CALL_STATE_INCOMING_CONNECT, CALL_STATE_OUTGOING_CONNECTED,
                              CALL_STATE_INCOMING_CONNECTED},
                             call))
        return refused;
    KVoIPSendDtmfMsg record;
    ReadRecord(envelope, record);
    // SendInfoRequest gets only the call, so type and digit travel in its fields, where each new
    // command replaces the previous digit.
    call->DtmfInfoType = int32_t(record.dtmf_type);
    call->DtmfDigit = record.digit;
    CallLog(int(envelope.id), CallIdOf(*call))
        .With("type=%d, dtmf=%c", int(record.dtmf_type), char(record.digit))
        .Trace("SEND_DTMF");
    return manager.Stack().SendInfoRequest(*call);
}

// STUN_MESSAGE_RX (34): a STUN packet of a media port, for the media line
// of its context id.
int StunMessageRx(KGwManager& manager, comm::KEnvelope& envelope) {
    KVoipStunMessageMsg record;
    ReadRecord(envelope, record);
    KGwCall* call = nullptr;
    if (int refused = CallOf(manager, envelope, "STUN_MESSAGE_RX", {}, call))
        return refused;
    // Without SDP there is no media line to take the packet. It is dropped and the command still
    // succeeds, as it does when no context id matches.
    if (!call->Sdp)
        return ksSuccess;
    // The search does not stop at the first match: each line with this context id gets the packet,
    // marked as RTP or RTCP by the record's flag.
    for (const auto& media : call->Sdp->Media)
        if (media->ContextId == record.media_context_id)
            media->StunMessageReceived(record.local_addr, record.local_port, record.remote_addr,
                                       record.remote_port, record.rtcp ? STUN_RTCP : STUN_RTP,
                                       record.packet.data(), record.packet.size());
    return ksSuccess;
}

}  // namespace

// Ties each command code to its handler. Hold and LockIncoming each serve two codes, so small
// lambdas supply the flag that the common handler signature does not carry. A new call-control
// command needs its entry here.
void KGwManager::SetCallCommandHandlers() {
    auto bind = [this](unsigned code, KCommandProcedure procedure) {
        BindCommand(*this, code, procedure);
    };
    bind(KGwCmdId::ASSOCIATE_SIP_CHANNEL, &Associate);
    bind(KGwCmdId::CANCEL_SIP_CALL, &CancelOffered);
    bind(KGwCmdId::DISCONNECT, &Disconnect);
    bind(KGwCmdId::RESET_CHANNEL, &ResetChannel);
    bind(KGwCmdId::SDP_UPDATE, &SdpUpdate);
    bind(KGwCmdId::SDP_UPDATED_RESPONSE, &SdpUpdatedResponse);
    bind(KGwCmdId::SEND_DTMF, &SendDtmf);
    bind(KGwCmdId::STUN_MESSAGE_RX, &StunMessageRx);
    bind(KGwCmdId::ACCEPT_TRANSFER_CALL, &AcceptTransferCallCommand);
    bind(KGwCmdId::CALL_HOLD_START, [](KGwManager& m, comm::KEnvelope& e) { return Hold(m, e, true); });
    bind(KGwCmdId::CALL_HOLD_STOP, [](KGwManager& m, comm::KEnvelope& e) { return Hold(m, e, false); });
    bind(KGwCmdId::LOCK_INCOMING,
         [](KGwManager& m, comm::KEnvelope& e) { return LockIncoming(m, e, true); });
    bind(KGwCmdId::UNLOCK_INCOMING,
         [](KGwManager& m, comm::KEnvelope& e) { return LockIncoming(m, e, false); });
    BindTransferorCommands(*this);
}

}  // namespace voip
