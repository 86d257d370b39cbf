// The session-control events of what the gateway sent: the responses to its
// INVITEs (the first of an outgoing call and the re-INVITEs of a connected
// one), to its PRACKs and UPDATEs; the PRACKs and UPDATEs of the far end,
// and the session timer's refresh request.

#include <cstdio>
#include <string>

#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "gw/KGwRedirect.h"
#include "gw/KGwSdp.h"
#include "gw/KGwSscSteps.h"
#include "gw/KGwTransfer.h"
#include "gw/KGwUserAgent.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipMessage.h"
#include "voip/KGlobalParameters.h"
#include "vx9results.h"
#include "voip/Records/KVoIPEventRecords.h"

namespace voip {

using namespace sscsteps;

namespace {

bool IsOutgoingUnanswered(uint32_t state) {
    return state == CALL_STATE_OUTGOING_SENT || state == CALL_STATE_OUTGOING_ALERTING ||
           state == CALL_STATE_OUTGOING_EARLY_MEDIA;
}

bool IsConnected(uint32_t state) {
    return state == CALL_STATE_OUTGOING_CONNECTED || state == CALL_STATE_INCOMING_CONNECTED;
}

bool RequiresReliable(const KSscEvent& e) {
    for (const ssc_header& h : e.handle->headers)
        if (h.id == sipkit::SSC_H_REQUIRE && h.name == "100rel")
            return true;
    return false;
}

// When the media's saved mode is set, the mode takes it back.
void RestoreMode(KGwSdpMedia* media) {
    if (media && media->PreviousMediaMode != kgmmNotSet) {
        media->MediaMode = media->PreviousMediaMode;
        media->PreviousMediaMode = kgmmNotSet;
    }
}

void RaiseT38Result(KGwCall& call, bool success, bool fallback) {
    KVoIPSwitchToT38ResultEventMsg result;
    result.success = success;
    result.fallback_g711 = fallback;
    Manager().IndEvent(&call, KGwEvtId::SWITCH_TO_T38_RESULT, -1, result);
}

void RaiseSdpUpdateResult(KGwCall& call, bool success) {
    KVoIPSdpUpdateResultEventMsg result;
    result.success = success;
    Manager().IndEvent(&call, KGwEvtId::SDP_UPDATE_RESULT, -1, result);
}

// A G.711 re-INVITE that replaced a refused T.38 offer is out.
bool FallbackOffered(KGwT38State state) {
    return T38Row(state).fallbackOffer;
}

void RaiseProgress(KGwCall& call) {
    KVoIPProgressIndicatorEventMsg record;
    if (const KGwSdpMedia* media = call.Sdp->CurrentMedia()) {
        record.audio_transport_type = media->MediaProfile;
        record.codecs.assign(media->RemoteCodecs.begin(), media->RemoteCodecs.end());
    }
    Manager().IndEvent(&call, KGwEvtId::PROGRESS_INDICATOR, -1, record);
}

// 101 to 199.
void Provisional(KSscEvent& e, KGwCall& call, bool withSdp) {
    if (RequiresReliable(e))
        Manager().Stack().SendPrackRequest(call);
    if (withSdp) {
        if (call.State == CALL_STATE_OUTGOING_SENT) {
            Manager().IndEvent(call, KGwEvtId::CALL_SUCCESS);
            if (!Again(e))
                return;
        }
        if (call.State == CALL_STATE_OUTGOING_SENT || call.State == CALL_STATE_OUTGOING_ALERTING) {
            call.State = CALL_STATE_OUTGOING_EARLY_MEDIA;
            RaiseProgress(call);
        }
    } else if (call.State == CALL_STATE_OUTGOING_SENT) {
        call.State = CALL_STATE_OUTGOING_ALERTING;
        Manager().IndEvent(call, KGwEvtId::CALL_SUCCESS);
    }
}

// 200 to 299; false when the call was failed.
bool Success(KSscEvent& e, KGwCall& call) {
    KGwUserApplication& app = Manager();
    if (const ssc_header* via = Header(e, sipkit::SSC_H_VIA))
        if (const uint8_t letter = TransportLetter(via->name))
            call.SourceAddress = TransportSource(*via, letter);
    app.Stack().SendAckRequest(call);
    KGwSdp& sdp = *call.Sdp;
    KGwSdpMedia* media = sdp.CurrentMedia();
    if (!media && sdp.RelayChannel == -1) {
        call.Log.Notice("SSC_INVITE_CO - Failed to get SDP media");
        app.CallFailed(call, 500);
        return false;
    }
    if (const uint16_t status = AnswerChecks(call, "SSC_INVITE_CO")) {
        app.CallFailed(call, status);
        return false;
    }
    if (IsOutgoingUnanswered(call.State)) {
        if (const ssc_header* expires = Header(e, sipkit::SSC_H_SESSION_EXPIRES))
            call.SessionExpires = int32_t(expires->number);
        if (const ssc_header* callId = Header(e, sipkit::SSC_H_CALL_ID))
            call.SipCallId = callId->text;
        if (const ssc_header* from = Header(e, sipkit::SSC_H_FROM))
            call.LocalTag = from->tag;
        if (const ssc_header* to = Header(e, sipkit::SSC_H_TO))
            call.RemoteTag = to->tag;
        call.State = CALL_STATE_OUTGOING_CONNECTED;
        if (call.TransferredCallId == -1) {
            Manager().IndEvent(call, KGwEvtId::CONNECT);
            if (!Again(e))
                return false;
        }
    } else if (IsConnected(call.State)) {
        if (media && media->MediaProfile == kMediaProfileT38 && T38OfferSent(sdp.T38State)) {
            sdp.T38State = T38Row(sdp.T38State).accepted;
            RaiseT38Result(call, true, false);
        } else if (FallbackOffered(sdp.T38State)) {
            sdp.T38State = KGwT38State::None;
            RaiseT38Result(call, false, true);
        }
        if (!Again(e))
            return false;
    }
    if (call.SdpUpdateState == 1) {
        call.SdpUpdateState = 0;
        RaiseSdpUpdateResult(call, true);
    }
    return true;
}

// The target of a redirection as the application reads it:
// user@host:port.
rozozi::kstring TargetText(const KGwAddress& target) {
    rozozi::kstring text;
    if (!target.User.empty())
        text = target.User + "@";
    text += target.Host;
    if (target.Port != kNoPort)
        text += ":" + std::to_string(target.Port);
    return text;
}

// 300 to 699 and the stack's own failure (below 100); false when the
// handling ends here.
bool Failure(KSscEvent& e, KGwCall& call, int status) {
    KGwSdp& sdp = *call.Sdp;
    if (IsOutgoingUnanswered(call.State)) {
        KGwUserApplication::GetDiversionHeader(call, e.handle);
        KVoIPStatusEventMsg record;
        StatusRecord(e, record, uint16_t(status < 100 ? 504 : status));
        record.diversions = call.DiversionsIn;
        if (status == 301 || status == 302) {
            const KGwAddress target = KGwUserApplication::GetContactHeader(e.handle, call.Transport);
            KGwChannel* channel = Manager().GetChannel(call);
            if (channel && !target.Host.empty()) {
                if (!GlobalParameters[kReportRedirectParameter]) {
                    // Followed on the same channel; one that cannot be is
                    // the call's failure.
                    if (CreateRedirectCall(call, *channel, target) == 0)
                        return false;
                } else {
                    record.contact_addr = TargetText(target);
                }
                call.State = CALL_STATE_CLOSING;
                Manager().IndEvent(&call, KGwEvtId::CALL_FAIL, -1, record);
                return false;
            }
        }
        call.State = CALL_STATE_CLOSING;
        Manager().IndEvent(&call, KGwEvtId::CALL_FAIL, -1, record);
        return Again(e) != nullptr;
    }
    if (!IsConnected(call.State))
        return true;
    KGwSdpMedia* media = sdp.CurrentMedia();
    if (media && media->MediaProfile == kMediaProfileT38 && T38OfferSent(sdp.T38State)) {
        if (media->SavedMediaProfile != kMediaProfileNone) {
            media->MediaProfile = media->SavedMediaProfile;
            media->SavedMediaProfile = kMediaProfileNone;
        }
        if (media->T38.G711Fallback) {
            sdp.T38State = T38Row(sdp.T38State).fallback;
            media->T38.SavedCodecs = media->CustomCodecs;
            media->CustomCodecs = {kvciG711A, kvciG711U};
            Manager().Stack().SendInviteRequest(call, KGwCmdId::Code(0), nullptr);
        } else {
            sdp.T38State = KGwT38State::None;
            RestoreMode(media);
            RaiseT38Result(call, false, false);
        }
    } else if (FallbackOffered(sdp.T38State)) {
        sdp.T38State = KGwT38State::None;
        RestoreMode(media);
        if (media)
            media->CustomCodecs = media->T38.SavedCodecs;
        RaiseT38Result(call, false, false);
    }
    KGwCall* again = Again(e);
    if (again && again->SdpUpdateState == 1) {
        again->SdpUpdateState = 0;
        RestoreMode(again->Sdp->CurrentMedia());
        RaiseSdpUpdateResult(*again, false);
    }
    return Again(e) != nullptr;
}

}  // namespace

// --- SSC_INVITE_CO (193) --------------------------------------------------------

int SscInviteCo(KSscEvent& e) {
    KGwCall& call = *e.call;
    const ssc_header* statusHeader = Header(e, sipkit::SSC_H_STATUS);
    if (!statusHeader) {
        call.UaLog.Notice("SSC_INVITE_CO - No return code");
        return ksSuccess;
    }
    const int status = int(statusHeader->number);
    call.UaLog.With("code=%d", status).Trace("SSC_INVITE_CO");
    KGwUserApplication& app = Manager();
    if (!call.Sdp) {
        call.Log.Notice("SSC_INVITE_CO - Failed to get SDP");
        app.CallFailed(call, 500);
        return ksSuccess;
    }
    const std::string key = std::to_string(status) + " INVITE";
    KGwUserApplication::CheckHeaderExtensions(call, e.handle, key.c_str());
    call.PendingEvent = 0;
    KGwSdp& sdp = *call.Sdp;
    const ssc_header* body = Header(e, sipkit::SSC_H_SDP_BODY);
    if (body) {
        if (!AnswerIntake(call, e, body, "SSC_INVITE_CO - Failed to create SDP media default")) {
            app.CallFailed(call, 500);
            return ksSuccess;
        }
        if (sdp.OfferAnswerState == KGwSdp::kNothingPending)
            sdp.OfferAnswerState = KGwSdp::kRemoteOfferReceived;
        else if (sdp.OfferAnswerState == KGwSdp::kLocalOfferSent)
            sdp.OfferAnswerState = KGwSdp::kAnswerReceived;
    }
    app.Stack().CallTransferProcess(&call, sipkit::kInvite + sipkit::kCo, e.handle, nullptr);
    if (!Again(e))
        return ksSuccess;
    if (status == 100) {
        if (call.State == CALL_STATE_OUTGOING_SENT)
            Manager().IndEvent(call, KGwEvtId::TRYING);
    } else if (status > 100 && status < 200) {
        Provisional(e, call, body != nullptr);
    } else if (status >= 200 && status < 300) {
        if (!Success(e, call))
            return ksSuccess;
    } else if (!Failure(e, call, status)) {
        return ksSuccess;
    }
    if (KGwCall* again = Again(e))
        PendingHoldReport(*again);
    return ksSuccess;
}

// --- SSC_PRACK_CO (200) and SSC_UPDATE_CO (204) ----------------------------------

namespace {

int RequestConfirm(KSscEvent& e, const char* name, bool update) {
    KGwCall& call = *e.call;
    const ssc_header* statusHeader = Header(e, sipkit::SSC_H_STATUS);
    const int status = statusHeader ? int(statusHeader->number) : 0;
    call.UaLog.With("code=%d", status).Trace("%s", name);
    if (!call.Sdp) {
        call.Log.Notice("%s - Failed to get SDP", name);
        return ksSuccess;
    }
    if (status) {
        const std::string key = std::to_string(status) + (update ? " UPDATE" : " PRACK");
        KGwUserApplication::CheckHeaderExtensions(call, e.handle, key.c_str());
    }
    call.PendingEvent = 0;
    KGwSdp& sdp = *call.Sdp;
    if (sdp.OfferAnswerState == KGwSdp::kLocalOfferSent) {
        if (const ssc_header* body = Header(e, sipkit::SSC_H_SDP_BODY)) {
            const std::string failure = std::string(name) + " - Failed to create SDP media default";
            if (!AnswerIntake(call, e, body, failure.c_str()))
                return ksSuccess;
            sdp.OfferAnswerState = KGwSdp::kAnswerReceived;
        } else if (update) {
            sdp.OfferAnswerState = KGwSdp::kNothingPending;
        }
    }
    PendingHoldReport(call);
    return ksSuccess;
}

// A PRACK or UPDATE of the far end: its offer answered at once, held for
// the application, or refused.
int RequestIn(KSscEvent& e, const char* name, uint32_t heldState,
              int (KGwSipStack::*answer)(KGwCall&, uint16_t, bool)) {
    KGwCall& call = *e.call;
    call.UaLog.Trace("%s", name);
    KGwSipStack& stack = Manager().Stack();
    const bool update = heldState == 4;
    if (!call.Sdp) {
        call.Log.Notice("%s - Failed to get SDP", name);
        if (update)
            (stack.*answer)(call, 500, false);
        return ksSuccess;
    }
    KGwUserApplication::CheckHeaderExtensions(call, e.handle, update ? "UPDATE" : "PRACK");
    call.PendingEvent = 0;
    KGwSdp& sdp = *call.Sdp;
    const ssc_header* body = Header(e, sipkit::SSC_H_SDP_BODY);
    const uint32_t oa = sdp.OfferAnswerState;
    if (body && oa == KGwSdp::kLocalOfferSent) {
        // RFC 3262 5: the answer to the gateway's offer in a reliable
        // provisional response; read, and the request answered without SDP.
        const std::string failure = std::string(name) + " - Failed to create SDP media default";
        if (AnswerIntake(call, e, body, failure.c_str()))
            sdp.OfferAnswerState = KGwSdp::kAnswerReceived;
    }
    if (!body || oa == KGwSdp::kLocalOfferSent || oa == KGwSdp::kRemoteOfferReceived) {
        (stack.*answer)(call, 200, false);
        PendingHoldReport(call);
        return ksSuccess;
    }
    bool t38 = false;
    const KIntake intake = OfferIntake(call, e, body, t38);
    if (intake == KIntake::kNoMedia) {
        (stack.*answer)(call, 500, false);
        return ksSuccess;
    }
    KGwSdpMedia* media = sdp.CurrentMedia();
    if (!media && sdp.RelayChannel == -1) {
        call.Log.Notice("%s - Failed to get SDP media", name);
        (stack.*answer)(call, 500, false);
        return ksSuccess;
    }
    if (intake != KIntake::kUsable || (media && media->MediaProfile == kMediaProfileNone)) {
        call.UaLog.Notice("%s - Unknown media profile", name);
        (stack.*answer)(call, 488, false);
        return ksSuccess;
    }
    sdp.OfferAnswerState = KGwSdp::kRemoteOfferReceived;
    if (t38) {
        Manager().IndEvent(call, KGwEvtId::SWITCH_TO_T38);
        if (KGwCall* again = Again(e))
            (stack.*answer)(*again, 200, true);
        return ksSuccess;
    }
    if (GlobalParameters[kApproveOffersParameter] && call.SdpUpdateState == 0) {
        call.SdpUpdateState = heldState;
        (stack.*answer)(call, 100, false);
        KVoIPSdpUpdatedEventMsg updated;
        updated.needs_response = true;
        Manager().IndEvent(&call, KGwEvtId::SDP_UPDATED, -1, updated);
        if (KGwCall* again = Again(e))
            again->StartTimer(CALL_TIMER_WAIT_SDP_UPDATED_RESPONSE);
        return ksSuccess;
    }
    (stack.*answer)(call, 200, true);
    PendingHoldReport(call);
    return ksSuccess;
}

}  // namespace

int SscPrackCo(KSscEvent& e) { return RequestConfirm(e, "SSC_PRACK_CO", false); }
int SscUpdateCo(KSscEvent& e) { return RequestConfirm(e, "SSC_UPDATE_CO", true); }
int SscPrackIn(KSscEvent& e) {
    return RequestIn(e, "SSC_PRACK_IN", 6, &KGwSipStack::SendPrackResult);
}
int SscUpdateIn(KSscEvent& e) {
    return RequestIn(e, "SSC_UPDATE_IN", 4, &KGwSipStack::SendUpdateResult);
}

// --- SSC_SESSION_REFRESH_RQ (115) ------------------------------------------------

int SscSessionRefreshRq(KSscEvent& e) {
    e.call->UaLog.Trace("SSC_SESSION_REFRESH_RQ");
    Manager().Stack().SendInviteRequest(*e.call, KGwCmdId::Code(0), nullptr);
    return ksSuccess;
}

}  // namespace voip
