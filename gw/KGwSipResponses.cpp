// The gateway's answers to the requests it receives (INVITE, UPDATE, PRACK,
// REGISTER, OPTIONS, NOTIFY, REFER, MESSAGE, INFO and the far end's closing
// of a session), the end of a call that cannot go on, and the reading of
// received extension headers and SIP-I parts for the application.

#include "ROzozi/KEnvelope.h"
#include "gw/KGwApi.h"
#include "gw/KGwCall.h"
#include "gw/KGwChannel.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "gw/KGwOutgoing.h"
#include "gw/KGwSdp.h"
#include "gw/KGwSipUri.h"
#include "gw/KGwSscStack.h"
#include "gw/KGwUserAgent.h"
#include "sipkit/KSipCodes.h"
#include "voip/KGlobalParameters.h"
#include "vx9results.h"
#include "voip/Records/KVoIPEventRecords.h"

namespace voip {

using App = KGwUserApplication;
using rozozi::kstring;

namespace {

// An incoming call whose INVITE is not answered yet: every answer carries
// the session's current identities.
bool IsUnanswered(uint32_t state) {
    switch (state) {
        case CALL_STATE_INCOMING_OFFERED:
        case CALL_STATE_INCOMING_NEW:
        case CALL_STATE_INCOMING_RINGBACK:
        case CALL_STATE_INCOMING_RINGBACK_STUN:
        case CALL_STATE_INCOMING_PRE_CONNECT:
        case CALL_STATE_INCOMING_PRE_CONNECT_STUN:
        case CALL_STATE_INCOMING_CONNECT_STUN:
            return true;
        default:
            return false;
    }
}

bool HaveSdp(const KGwCall& call, const char* failure) {
    if (call.Sdp)
        return true;
    call.Log.Notice("%s", failure);
    return false;
}

// RFC 3264 4: an answer to a pending remote offer when the call has media;
// a refusal (above 299) without a body ends the offer all the same.
void AnswerPendingOffer(KGwCall& call, ssc_handle* handle, uint16_t status, bool withSdp) {
    KGwSdp& sdp = *call.Sdp;
    if (withSdp && sdp.OfferAnswerState == KGwSdp::kRemoteOfferReceived) {
        if (sdp.HasMedia()) {
            KGwManager::Instance()->CreateSdpBody(call, handle, false);
            sdp.OfferAnswerState = KGwSdp::kAnswerSent;
        }
    } else if (status > 299) {
        sdp.OfferAnswerState = KGwSdp::kAnswerSent;
    }
}

// Extension headers; send; the extensions are consumed.
int SendWithExtensions(KGwCall& call, KGwOutgoing& m, const char* failure) {
    App::SetHeaderExtensions(call, m.Handle());
    m.SendConsuming(failure);
    return ksSuccess;
}

struct KResultTexts {
    const char* noSdp;
    const char* allocation;
    const char* send;
};

// An UPDATE or PRACK answer: status, extension headers, and the answer to
// a pending offer.
int SendOfferAnswerResult(KGwCall& call, uint8_t messageId, uint16_t status, bool withSdp,
                          const KResultTexts& texts) {
    if (!HaveSdp(call, texts.noSdp))
        return ksFail;
    KGwOutgoing m(call, messageId, texts.allocation);
    if (!m || !m.AddStatus(status))
        return ksFail;
    App::SetHeaderExtensions(call, m.Handle());
    AnswerPendingOffer(call, m.Handle(), status, withSdp);
    m.SendConsuming(texts.send);
    return ksSuccess;
}

// A Contact that echoes the registered one (RFC 3261 10.3 step 8).
bool AddRegisteredContact(KGwCall& call, KGwOutgoing& m) {
    ssc_header* h = m.Add(sipkit::SSC_H_CONTACT, "Failed to allocate contact header");
    if (!h)
        return false;
    const KGwAddress& contact = call.RegisterContact;
    h->display = DisplayNameText(contact.DisplayName);
    h->uri.user = App::EscapedUser(contact.User);
    SetUriHost(call, h->uri, contact.Host);
    h->uri.port = UriPort(contact.Port);
    h->uri.params = UriConfigParams(call.Transport);
    if (call.RegisterContactExpires != -1)
        h->params = "expires=" + std::to_string(call.RegisterContactExpires);
    return true;
}

// Each entry as "name: value" with backslash and double quote escaped, the
// entries joined by the two characters '\' 'n'.
kstring ExtensionsText(const std::map<kstring, kstring>& extensions) {
    kstring text;
    for (const auto& [name, value] : extensions) {
        if (!text.empty())
            text += "\\n";
        for (char c : name + ": " + value) {
            if (c == '\\' || c == '"')
                text += '\\';
            text += c;
        }
    }
    return text;
}

}  // namespace

int KGwSscStack::SendInviteResult(KGwCall& call, uint16_t status, bool withContact, bool withSdp) {
    if (!HaveSdp(call, "Failed to get SDP when sending INVITE result"))
        return ksFail;
    if (IsUnanswered(call.State))
        App::SendSetSessionParamRequest(call, false, withContact);
    KGwOutgoing m(call, sipkit::SSC_M_ID_INVITE_CO, "Failed to allocate invite result handle");
    if (!m || !m.AddStatus(status))
        return ksFail;
    // RFC 3262 3: reliable provisionals only; never a 100.
    if (call.RequireOption && status > 100 && status < 200 &&
        !m.AddName(sipkit::SSC_H_REQUIRE, "100rel", "Failed to allocate require header"))
        return ksFail;
    App::SetHeaderExtensions(call, m.Handle());
    App::SetIsup(call, m.Handle());
    KGwSdp& sdp = *call.Sdp;
    if (withSdp) {
        if (sdp.OfferAnswerState == KGwSdp::kNothingPending && sdp.HasMedia()) {
            KGwManager::Instance()->CreateSdpBody(call, m.Handle(), true);
            sdp.OfferAnswerState = KGwSdp::kLocalOfferSent;
        } else if ((sdp.OfferAnswerState == KGwSdp::kRemoteOfferReceived ||
                    sdp.OfferAnswerState == KGwSdp::kAnswerSent) &&
                   sdp.HasMedia()) {
            KGwManager::Instance()->CreateSdpBody(call, m.Handle(), false);
            sdp.OfferAnswerState = KGwSdp::kAnswerSent;
        }
    } else if (status > 299) {
        sdp.OfferAnswerState = KGwSdp::kAnswerSent;
    }
    // RFC 4028 9: the gateway as UAS leaves the refreshes to the caller.
    if (!m.AddSessionExpires("uac"))
        return ksFail;
    m.SendConsuming("Failed to send SSC_M_ID_INVITE_CO message");
    call.IsupOutLength = 0;
    call.IsupOutVersion.clear();
    return ksSuccess;
}

int KGwSscStack::SendUpdateResult(KGwCall& call, uint16_t status, bool withSdp) {
    return SendOfferAnswerResult(
        call, sipkit::SSC_M_ID_UPDATE_CO, status, withSdp,
        {"Failed to get SDP when sending UPDATE result", "Failed to allocate update result handle",
         "Failed to send SSC_M_ID_UPDATE_CO message"});
}

int KGwSscStack::SendPrackResult(KGwCall& call, uint16_t status, bool withSdp) {
    return SendOfferAnswerResult(
        call, sipkit::SSC_M_ID_PRACK_CO, status, withSdp,
        {"Failed to get SDP when sending PRACK result", "Failed to allocate prack result handle",
         "Failed to send SSC_M_ID_PRACK_CO message"});
}

int KGwSscStack::SendRegisterResult(KGwCall& call, uint16_t status) {
    KGwOutgoing m(call, sipkit::SSC_M_ID_REGISTER_CO, "Failed to allocate register result handle");
    if (!m)
        return ksFail;
    m.CarryProfile();
    if (!m.AddStatus(status))
        return ksFail;
    if (call.RegisterContactExpires == 0)
        call.RegisterExpires = 0;
    if (call.RegisterExpires != -1) {
        ssc_header* h = m.Add(sipkit::SSC_H_EXPIRES, "Failed to allocate expires header");
        if (!h)
            return ksFail;
        h->number = uint32_t(call.RegisterExpires);
    }
    if (status >= 200 && status <= 299 && !call.RegisterContact.Host.empty() &&
        !AddRegisteredContact(call, m))
        return ksFail;
    if (status == 401 || status == 407)
        App::SetAuthenticate(call, m.Handle(), status == 407);
    m.Send("Failed to send SSC_M_ID_REGISTER_CO message");
    return ksSuccess;
}

int KGwSscStack::SendOptionsResult(KGwCall& call, uint16_t status) {
    KGwOutgoing m(call, sipkit::SSC_M_ID_OPTIONS_CO, "Failed to allocate options result handle");
    if (!m)
        return ksFail;
    m.CarryProfile();
    if (!m.AddStatus(status))
        return ksFail;
    m.Send("Failed to send SSC_M_ID_OPTIONS_CO message");
    return ksSuccess;
}

int KGwSscStack::SendReferResult(KGwCall& call, uint16_t status, const ssc_header* cseq) {
    KGwOutgoing m(call, sipkit::SSC_M_ID_REFER_CO, "Failed to allocate refer result handle");
    if (!m || !m.AddStatus(status))
        return ksFail;
    if (cseq) {
        ssc_header* h = m.Add(sipkit::SSC_H_CSEQ, "Failed to allocate cseq header");
        if (!h)
            return ksFail;
        *h = *cseq;
        h->id = sipkit::SSC_H_CSEQ;
    }
    return SendWithExtensions(call, m, "Failed to send SSC_M_ID_REFER_CO message");
}

int KGwSscStack::SendNotifyResult(KGwCall& call, const ssc_handle* received) {
    KGwOutgoing m(call, sipkit::SSC_M_ID_NOTIFY_CO, "Failed to allocate notify result handle");
    if (!m)
        return ksFail;
    // The answer goes to the NOTIFY of that transaction.
    if (const ssc_header* cseq =
            received ? ssc_parse_header(received, sipkit::SSC_H_CSEQ, 0, 1) : nullptr)
        if (ssc_header* h = m.Add(sipkit::SSC_H_CSEQ, "Failed to allocate cseq header"))
            *h = *cseq;
    return SendWithExtensions(call, m, "Failed to send SSC_M_ID_NOTIFY_CO message");
}

int KGwSscStack::SendInfoResult(KGwCall& call) {
    KGwOutgoing m(call, sipkit::SSC_M_ID_INFO_CO, "Failed to allocate info result handle");
    return m ? SendWithExtensions(call, m, "Failed to send SSC_M_ID_INFO_CO message") : 1;
}

int KGwSscStack::SendMessageResult(KGwCall& call) {
    KGwOutgoing m(call, sipkit::SSC_M_ID_MESSAGE_CO, "Failed to allocate message result handle");
    return m ? SendWithExtensions(call, m, "Failed to send SSC_M_ID_MESSAGE_CO message") : 1;
}

int KGwSscStack::SendCloseSessionResult(KGwCall& call) {
    KGwOutgoing m(call, sipkit::SSC_M_ID_CLOSE_SESSION_CO,
                  "Failed to allocate close session result handle");
    return m ? SendWithExtensions(call, m, "Failed to send SSC_M_ID_CLOSE_SESSION_CO message") : 1;
}

void KGwUserApplication::CallFailed(KGwCall& call, uint16_t status) {
    // The status stays in the gateway: the session is refused with the default.
    stack->SendCloseSessionRequest(call, 0);
    call.State = CALL_STATE_CLOSING;
    KVoIPStatusEventMsg record;
    record.status_code = status;
    KGwManager::Instance()->IndEvent(&call, KGwEvtId::CALL_FAIL, -1, record);
}

void KGwUserApplication::CheckHeaderExtensions(KGwCall& call, const ssc_handle* message,
                                               const char* key) {
    if (!GlobalParameters[kHeaderExtensionsParameter])
        return;
    call.HeaderExtensionsIn.clear();
    if (message)
        for (const ssc_header& h : message->headers)
            if (h.id == sipkit::SSC_H_EXTENSION)
                call.HeaderExtensionsIn[h.name] = h.text;
    KGwManager::Instance()->IndHeaderExtensions(call, key);
}

void KGwUserApplication::GetIsupBody(KVoIPStatusEventMsg& record, const ssc_header& body) {
    // The record never holds more than a call's SIP-I buffer.
    const size_t room = KGwCall::IsupSize - std::min(record.sip_i.size(), KGwCall::IsupSize);
    size_t length = body.text.size();
    if (length > room) {
        CallIdLog(int(record.call_id))
            .With("length=%zu", length)
            .Notice("SIP-I body cut to %zu bytes", room);
        length = room;
    }
    record.sip_i.insert(record.sip_i.end(), body.text.begin(), body.text.begin() + length);
    GetIsupParamsBody(body, record.sip_i_content_type_params);
}

void KGwManager::IndHeaderExtensions(KGwCall& call, const char* message) {
    if (!GlobalParameters[kHeaderExtensionsParameter] || call.HeaderExtensionsIn.empty())
        return;
    KGwChannel* channel = GetChannel(call);
    CallLog(channel ? int(channel->Id) : -1, int(call.UniqueCallId))
        .With("message=\"%s\"", message)
        .Trace("HEADER_EXTENSIONS");
    KVoIPHeaderExtensionsEventMsg record;
    record.call_id = call.UniqueCallId;
    record.message = message;
    record.headers = ExtensionsText(call.HeaderExtensionsIn);
    comm::KEnvelope envelope(1, KGwEvtId::HEADER_EXTENSIONS, 0xFFFFFFFF,
                             channel ? channel->Id : 0xFFFFFFFF, record);
    GwSendEvent(envelope);
}

}  // namespace voip
