// Gateway events of calls towards the SIP device: which may be raised, the
// channel they go on, and the records built from the call.

#include "ROzozi/KContextMutex.h"
#include "ROzozi/KEnvelope.h"
#include "gw/KGwApi.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "gw/KGwSdp.h"
#include "gw/KIPCommon.h"
#include "vx9results.h"
#include "voip/Records/KVoIPEventRecords.h"

namespace voip {

namespace {

// The envelope id of events that are sent without a channel.
constexpr uint32_t kNoChannel = 0xFFFFFFFF;
// The result reported in FAX_CHANNEL_FREE, whatever the T.38 state was.
constexpr int32_t kFaxResultUnknown = 6;

// An envelope without a record still carries an empty payload.
struct KNoRecord : rozozi::KSerializable {
    void Serialize(rozozi::KSerializer&) override {}
};

// The events built here leave through this one function, so module and group are the same for
// them, and the handler's result goes back to the caller unchanged.
int Send(uint16_t code, uint32_t id, rozozi::KSerializable& body) {
    comm::KEnvelope envelope(1, code, 0xFFFFFFFF, id, body);
    return GwSendEvent(envelope);
}

// The line that stands for the call's media: the first with both ports,
// else the first.
const KGwSdpMedia* ChosenMedia(const KGwCall& call) {
    // A call may have no SDP state, or one without media lines; callers must be ready for null.
    if (!call.Sdp || call.Sdp->Media.empty())
        return nullptr;
    // With the local and remote ports 0/4000 on the first line and 5000/6000 on the second, the
    // second is chosen, since a zero port on either side rules a line out.
    for (const auto& media : call.Sdp->Media)
        if (media->LocalRtpPort && media->RemoteRtpPort)
            return media.get();
    return call.Sdp->Media.front().get();
}

// Accepts null, so callers can pass on the result of ChosenMedia as it is. A profile above
// kvatUdpTlsRtpSavpf is reported as not given.
uint32_t AudioTransport(const KGwSdpMedia* media) {
    return media && media->MediaProfile <= kvatUdpTlsRtpSavpf ? media->MediaProfile
                                                               : uint32_t(kvatNotGiven);
}

// Turns the gateway's transport letter into the number used in the event record; a letter not
// listed becomes kTransportNotGiven.
uint32_t TransportType(uint8_t letter) {
    switch (letter) {
        case kTransportUdp: return 0;
        case kTransportTcp: return 1;
        case kTransportTls: return 2;
        case kTransportWs: return 3;
        case kTransportWss: return 4;
        default: return kTransportNotGiven;
    }
}

// Copies the credential and leaves the call's own texts in place; clearing them is up to the
// caller.
void TakeCredential(KGwCall& call, KVoIPCredential& credential) {
    rozozi::kstring* texts[] = {&call.CredentialUsername, &call.CredentialRealm,
                                &call.CredentialNonce,    &call.CredentialUri,
                                &call.CredentialResponse, &call.CredentialAlgorithm,
                                &call.CredentialCnonce,   &call.CredentialOpaque,
                                &call.CredentialQop,      &call.CredentialNonceCount};
    // The entries must stand in the same order as in the list above, because the loop pairs them
    // by index, and the two lists must stay equally long.
    rozozi::kstring* fields[] = {&credential.username, &credential.realm,     &credential.nonce,
                                 &credential.digest_uri, &credential.response,
                                 &credential.algorithm,  &credential.cnonce,  &credential.opaque,
                                 &credential.message_qop, &credential.nonce_count};
    for (size_t n = 0; n < std::size(texts); ++n)
        *fields[n] = *texts[n];
}

// Fills the record shared by SIP_INVITE and NEW_CALL. It only reads from the call, so it can run
// for both events of the same call.
void FillSeize(KGwCall& call, KVoIPSeizeEventMsg& r) {
    r.dest_addr = call.LocalParty().User;
    r.orig_display = call.RemoteParty.DisplayName;
    r.orig_addr = call.RemoteParty.User;
    r.network_orig_addr = call.RemoteParty.Host;
    r.orig_port = call.RemoteParty.Port;
    r.dest_request_uri_addr = call.RequestUri.User;
    r.network_request_uri_addr = call.RequestUri.Host;
    r.request_uri_port = call.RequestUri.Port;
    // The first Via is also reported on its own, with the host unbracketed and the port as stored,
    // even when that is kNoPort.
    if (!call.ViaList.empty()) {
        r.orig_via_addr = call.ViaList.front().Host;
        r.orig_via_port = call.ViaList.front().Port;
    }
    for (const KGwAddress& via : call.ViaList) {
        // Brackets keep the colons of an IPv6 host apart from the one before the port. A host
        // "pbx" with port 5070 becomes "pbx:5070", and just "pbx" when the port is kNoPort.
        rozozi::kstring text = KIPCommon::IsIPv6(via.Host) ? rozozi::kstring("[" + via.Host + "]") : via.Host;
        if (via.Port != kNoPort)
            text += ":" + std::to_string(via.Port);
        r.via_sent_by.push_back(text);
    }
    r.call_id = call.UniqueCallId;
    r.x_callid = call.XCallId;
    r.x_callerid = call.XCallerId;
    r.session_expires = uint32_t(call.SessionExpires);
    TakeCredential(call, r.credential);
    r.transport_type = TransportType(call.Transport);
    // The transport type and the codecs come from the same media line; without one, the transport
    // is not given and the codecs are left alone.
    const KGwSdpMedia* media = ChosenMedia(call);
    r.audio_transport_type = AudioTransport(media);
    if (media)
        r.codecs.assign(media->RemoteCodecs.begin(), media->RemoteCodecs.end());
    // Only the first IsupInLength bytes are valid content, so a length of 0 yields an empty body
    // whatever the buffer still holds.
    r.sip_i.assign(call.IsupIn.begin(), call.IsupIn.begin() + call.IsupInLength);
    r.sip_i_content_type_params = call.IsupInVersion;
    r.diversions = call.DiversionsIn;
    r.sip_call_id = call.SipCallId;
}

// False for a call without SDP, which also lets the CHANNEL_FREE branch read call->Sdp once this
// has returned true.
bool IsFaxSession(const KGwCall& call) {
    if (!call.Sdp)
        return false;
    return T38Row(call.Sdp->T38State).faxSession;
}

}  // namespace

// For events that need no record from the caller. SIP_CANCEL, DISCONNECT and CALL_FAIL must not
// come this way, because they write the call id into a status record that the empty one here is
// not.
int KGwManager::IndEvent(KGwCall& call, uint16_t code) {
    KNoRecord none;
    return IndEvent(&call, code, -1, none);
}

int KGwManager::IndEvent(KGwCall* call, uint16_t code, int32_t value, rozozi::KSerializable& body) {
    if (!call) {
        // A media line of no call still stops its media.
        if (code != KGwEvtId::MEDIA_STOP)
            return ksFail;
        CallLog(-1, -1).Trace("MEDIA_STOP");
        return Send(code, kNoChannel, body);
    }
    const int callId = int(call->UniqueCallId);
    // The events in this first switch are sent or refused right here, so the transfer state tested
    // further down does not hold them back.
    switch (code) {
        case KGwEvtId::SIP_INVITE: {
            IndHeaderExtensions(*call, "INVITE");
            call->Log.Trace("SIP_INVITE");
            KVoIPSeizeEventMsg record;
            FillSeize(*call, record);
            // Sent without a channel, as none is allocated for this event. The credential and ISUP
            // data stay in the call, so a following NEW_CALL can still report them.
            return Send(code, kNoChannel, record);
        }
        case KGwEvtId::NEW_CALL: {
            // A call that already has a channel keeps it; a free one is looked for only when there
            // is none.
            KGwChannel* channel = GetChannel(*call);
            if (!channel) {
                // Finding the channel and binding the call happen under one hold of the lock;
                // otherwise two calls could be given the same free channel.
                rozozi::KContextMutex hold(KGwChannel::ChannelAllocationMutex);
                channel = KGwChannel::GetFreeChannel(call->Interconnection);
                if (channel)
                    channel->SetCall(call);
            }
            if (!channel) {
                // With no channel to be had, the call is turned away with 503 (Service
                // Unavailable) and marked as closing, and the application gets no NEW_CALL.
                Stack().SendCloseSessionRequest(*call, 503);
                call->State = CALL_STATE_CLOSING;
                return ksFail;
            }
            // Done only once a channel is certain, so a rejected call reports no extension headers
            // either, and before NEW_CALL itself goes out.
            IndHeaderExtensions(*call, "INVITE");
            CallLog(int(channel->Id), callId).Trace("NEW_CALL");
            KVoIPSeizeEventMsg record;
            FillSeize(*call, record);
            // Reported once: a later NEW_CALL of the call carries none of it.
            for (rozozi::kstring* text :
                 {&call->CredentialUsername, &call->CredentialRealm, &call->CredentialNonce,
                  &call->CredentialUri, &call->CredentialResponse, &call->CredentialAlgorithm,
                  &call->CredentialCnonce, &call->CredentialOpaque, &call->CredentialQop,
                  &call->CredentialNonceCount})
                text->clear();
            // Setting the length to 0 is enough to drop the ISUP body, since FillSeize copies no
            // more than that many bytes.
            call->IsupInLength = 0;
            call->IsupInVersion.clear();
            return Send(code, channel->Id, record);
        }
        case KGwEvtId::REGISTER:
            return IndRegisterEvent(*call);
        case KGwEvtId::MESSAGE_SUMMARY_NOTIFICATION:
            call->Log.Trace("MESSAGE_SUMMARY_NOTIFICATION");
            return Send(code, kNoChannel, body);
        case KGwEvtId::SIP_CANCEL:
            // The cast is unchecked: the caller must pass a KVoIPStatusEventMsg for this code.
            static_cast<KVoIPStatusEventMsg&>(body).call_id = call->UniqueCallId;
            call->Log.Trace("SIP_CANCEL");
            return Send(code, kNoChannel, body);
        case KGwEvtId::MEDIA_START:
        case KGwEvtId::MEDIA_UPDATE: {
            // Starting or updating media makes sense only on a channel, so without one the event
            // fails; MEDIA_STOP below is more lenient.
            KGwChannel* channel = GetChannel(*call);
            if (!channel)
                return ksFail;
            CallLog(int(channel->Id), callId).Trace("%s", EvtId2Text(code));
            return Send(code, channel->Id, body);
        }
        case KGwEvtId::MEDIA_STOP: {
            // A stop is sent even when the call has already lost its channel, then with kNoChannel
            // as its id and -1 in the log.
            KGwChannel* channel = GetChannel(*call);
            CallLog(channel ? int(channel->Id) : -1, callId).Trace("MEDIA_STOP");
            return Send(code, channel ? channel->Id : kNoChannel, body);
        }
        default:
            break;
    }
    // In transfer state 2 none of the remaining events goes out; in state 3 only CHANNEL_FREE
    // does. A DISCONNECT in state 3 thus returns ksFail, while a CHANNEL_FREE goes on and frees
    // the channel.
    if (call->TransferState == 2 || (call->TransferState == 3 && code != KGwEvtId::CHANNEL_FREE))
        return ksFail;
    KGwChannel* channel = GetChannel(*call);
    if (!channel)
        return ksFail;
    const KLogContext log = CallLog(int(channel->Id), callId);
    switch (code) {
        case KGwEvtId::CHANNEL_FREE: {
            {
                // The flag is set under the lock that NEW_CALL holds while it looks for a free
                // channel. The inner block releases it before any event is sent, so the event
                // handler does not run under it.
                rozozi::KContextMutex hold(KGwChannel::ChannelAllocationMutex);
                channel->Free = true;
            }
            // A fax session gets its own closing event first, on the same channel; its result does
            // not affect what is returned.
            if (IsFaxSession(*call)) {
                rozozi::KPlainData<int32_t> result(kFaxResultUnknown);
                log.With("t38_state=%d, result=%d", int(call->Sdp->T38State),
                         kFaxResultUnknown)
                    .Trace("FAX_CHANNEL_FREE");
                Send(KGwEvtId::FAX_CHANNEL_FREE, channel->Id, result);
            }
            log.Trace("CHANNEL_FREE");
            // The caller's body is not used here: CHANNEL_FREE goes out with an empty record.
            KNoRecord none;
            return Send(code, channel->Id, none);
        }
        case KGwEvtId::CONNECT: {
            KVoIPConnectEventMsg record;
            const KGwSdpMedia* media = ChosenMedia(*call);
            record.audio_transport_type = AudioTransport(media);
            // An outgoing call reports the codecs the remote side gave, an incoming one the
            // gateway's own list for the line. In any other state the record carries the audio
            // transport but no codecs.
            if (call->State == CALL_STATE_OUTGOING_CONNECTED) {
                record.session_expires = uint32_t(call->SessionExpires);
                if (media)
                    record.codecs.assign(media->RemoteCodecs.begin(), media->RemoteCodecs.end());
            } else if (call->State == CALL_STATE_INCOMING_CONNECTED && media) {
                record.codecs.assign(media->CustomCodecs.begin(), media->CustomCodecs.end());
            }
            log.Trace("CONNECT");
            return Send(code, channel->Id, record);
        }
        case KGwEvtId::DISCONNECT:
        case KGwEvtId::CALL_FAIL:
            // As with SIP_CANCEL, the body must be a KVoIPStatusEventMsg; the call id is filled in
            // here, overwriting what the caller set.
            static_cast<KVoIPStatusEventMsg&>(body).call_id = call->UniqueCallId;
            log.Trace("%s", EvtId2Text(code));
            return Send(code, channel->Id, body);
        // Any other event passes the caller's record on unchanged, provided the call has a channel
        // and its transfer state allows it.
        default:
            log.Trace("%s", EvtId2Text(code));
            (void)value;
            return Send(code, channel->Id, body);
    }
}

}  // namespace voip
