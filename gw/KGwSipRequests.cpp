// The requests of the gateway's calls and sessions as session-control
// messages: INVITE, ACK, PRACK, UPDATE, INFO, MESSAGE, OPTIONS, REGISTER,
// SUBSCRIBE, NOTIFY, REFER, the closing of a session and its flush. What a
// request consumes of the call (extension headers, SIP-I body, diversions,
// Session-Expires, INFO data, DTMF digit, MESSAGE body) is cleared once it
// was handed over.

#include <cstring>

#include "gw/KGwCall.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "gw/KGwOutgoing.h"
#include "gw/KGwSdp.h"
#include "gw/KGwSipUri.h"
#include "gw/KGwSscStack.h"
#include "gw/KGwUserAgent.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipMessage.h"
#include "sipkit/KSipStack.h"
#include "voip/Config/VoIPConfig.h"
#include "vx9results.h"

namespace voip {

using App = KGwUserApplication;
using rozozi::kstring;

namespace {

constexpr uint32_t kNotifyExpires = 60;
constexpr uint16_t kDtmfDuration = 160;

// Route, then the explicit send-to address, then the extension headers.
void AddRouting(KGwCall& call, ssc_handle* handle) {
    App::SetRoute(call, handle);
    App::SetSendTo(call, handle);
    App::SetHeaderExtensions(call, handle);
}

// RFC 3264 5: an offer (or answer) when the call has media, and the state
// it leaves.
void AddSdp(KGwCall& call, ssc_handle* handle, bool offer, KGwSdp::OfferAnswer next) {
    if (!call.Sdp->HasMedia())
        return;
    KGwManager::Instance()->CreateSdpBody(call, handle, offer);
    call.Sdp->OfferAnswerState = next;
}

void ClearIsup(KGwCall& call) {
    call.IsupOutLength = 0;
    call.IsupOutVersion.clear();
}

void ClearDtmf(KGwCall& call) {
    call.DtmfInfoType = 4;
    call.DtmfDigit = 255;
}

bool NeedsSdp(const KGwCall& call, const char* failure) {
    if (call.Sdp)
        return true;
    call.Log.Notice("%s", failure);
    return false;
}

// RFC 4733 3.2 event codes: 0-9, 10 '*', 11 '#', 12-15 A-D; -1 for another.
int DtmfEvent(uint8_t digit) {
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit == '*')
        return 10;
    if (digit == '#')
        return 11;
    if (digit >= 'A' && digit <= 'D')
        return 12 + digit - 'A';
    return -1;
}

// The DTMF body of the call's digit by DtmfInfoType; false (logged) for a
// digit that is none or a header that could not be had.
bool AddDtmf(KGwCall& call, KGwOutgoing& m) {
    const int event = DtmfEvent(call.DtmfDigit);
    if (event < 0) {
        GwLog().Notice("Invalid DTMF digit (dtmf=%c)", char(call.DtmfDigit));
        return false;
    }
    const char digit = char(call.DtmfDigit);
    switch (call.DtmfInfoType) {
        case 1:
            return m.AddBody(
                "application/dtmf-relay",
                std::string("Signal= ") + digit + "\r\nDuration= " + std::to_string(kDtmfDuration),
                "Failed to allocate dtmf relay header");
        case 2:
            return m.AddBody("application/dtmf", std::string(1, digit),
                             "Failed to allocate message body header");
        default: {
            // End bit set, volume 10, then the duration in network order.
            const char payload[4] = {char(event), char(0x8A), char(kDtmfDuration >> 8),
                                     char(kDtmfDuration & 0xFF)};
            return m.AddBody("audio/telephone-event", std::string(payload, 4),
                             "Failed to allocate message body header");
        }
    }
}

// The INFO's body by precedence: application data, a DTMF digit, the SIP-I
// body, none. False when nothing may be sent.
bool AddInfoBody(KGwCall& call, KGwOutgoing& m) {
    if (call.InfoDataPending) {
        const kstring data = call.InfoData;
        call.InfoData.clear();
        call.InfoDataPending = false;
        return m.AddName(sipkit::SSC_H_SUBJECT, "PELMO_DATA",
                         "Failed to allocate subject header") &&
               m.AddBody("application/pelmo_data", data, "Failed to allocate message body header");
    }
    if (call.DtmfInfoType >= 1 && call.DtmfInfoType <= 3) {
        const bool added = AddDtmf(call, m);
        ClearDtmf(call);
        return added;
    }
    if (call.IsupOutLength != 0 && App::SetIsup(call, m.Handle()) != 0) {
        ClearIsup(call);
        return false;
    }
    return true;
}

// A sip URI of an address as Refer-To and Referred-By carry it: the user as
// given, the host in its form, the configured URI parameters.
bool AddReferAddress(KGwCall& call, KGwOutgoing& m, uint16_t id, const KGwAddress& address,
                     const kstring& headers, const char* failure) {
    ssc_header* h = m.Add(id, failure);
    if (!h)
        return false;
    h->display = DisplayNameText(address.DisplayName);
    h->uri.user = address.User;
    SetUriHost(call, h->uri, address.Host);
    h->uri.port = UriPort(address.Port);
    h->uri.params = UriConfigParams(call.Transport);
    h->uri.headers = headers;
    return true;
}

// The status line a NOTIFY reports, and the subscription state it leaves
// (RFC 3515 2.4.5): from the received message when its status can be read.
std::string Sipfrag(const ssc_handle* received, uint16_t status, char& state) {
    const ssc_header* line =
        received ? ssc_parse_header(received, sipkit::SSC_H_STATUS, 0, 1) : nullptr;
    std::string phrase;
    if (line) {
        status = uint16_t(line->number < 100 ? 504 : line->number);
        phrase = line->number < 100 ? "" : line->text;
        state = status < 200 ? 'a' : 't';
    } else if (status >= 100 && status <= 699) {
        state = status < 200 ? 'a' : 't';
    }
    if (phrase.empty())
        phrase = App::SipStatusCode2Text(status);
    return "SIP/2.0 " + std::to_string(status) + " " + phrase + "\r\n";
}

// States of an incoming call not answered yet, where closing is a refusal
// that may carry a challenge.
bool IsUnansweredIncoming(uint32_t state) {
    switch (state) {
        case CALL_STATE_INCOMING_NEW:
        case CALL_STATE_INCOMING_RINGBACK:
        case CALL_STATE_INCOMING_RINGBACK_STUN:
        case CALL_STATE_INCOMING_PRE_CONNECT:
        case CALL_STATE_INCOMING_PRE_CONNECT_STUN:
            return true;
        default:
            return false;
    }
}

}  // namespace

int KGwSscStack::SendInviteRequest(KGwCall& call, KGwCmdId::Code code, const char* uriHeaders) {
    if (!NeedsSdp(call, "Failed to get SDP when sending INVITE request"))
        return ksFail;
    if (code == KGwCmdId::MAKE_CALL)
        App::SendSetSessionParamRequest(call, false, true);
    KGwOutgoing m(call, sipkit::SSC_M_ID_INVITE, "Failed to allocate invite request handle");
    if (!m)
        return ksFail;
    if (uriHeaders && *uriHeaders) {
        ssc_header* h = m.Add(sipkit::SSC_H_URI_HEADERS, "Failed to allocate uri headers header");
        if (!h)
            return ksFail;
        h->text = uriHeaders;
    }
    if (call.RequireOption &&
        !m.AddName(sipkit::SSC_H_REQUIRE, "100rel", "Failed to allocate require header"))
        return ksFail;
    AddRouting(call, m.Handle());
    App::SetIsup(call, m.Handle());
    App::SetDiversion(call, m.Handle());
    if (call.Sdp->HasMedia())
        AddSdp(call, m.Handle(), true, KGwSdp::kLocalOfferSent);
    else
        call.Sdp->OfferAnswerState = KGwSdp::kNothingPending;
    // RFC 4028 7.1: the far end refreshes the sessions the gateway asks for.
    if (!m.AddSessionExpires("uas"))
        return ksFail;
    m.SendConsuming("Failed to send SSC_M_ID_INVITE message (code=%d)", code);
    ClearIsup(call);
    call.DiversionsOut.clear();
    return ksSuccess;
}

int KGwSscStack::SendAckRequest(KGwCall& call) {
    if (!NeedsSdp(call, "Failed to get SDP when sending ACK request"))
        return ksFail;
    KGwOutgoing m(call, sipkit::SSC_M_ID_ACK, "Failed to allocate ack request handle");
    if (!m)
        return ksFail;
    AddRouting(call, m.Handle());
    // RFC 3264 4: a 2xx that carried the offer is answered in the ACK.
    if (call.Sdp->OfferAnswerState == KGwSdp::kRemoteOfferReceived)
        AddSdp(call, m.Handle(), false, KGwSdp::kAnswerSent);
    m.SendConsuming("Failed to send SSC_M_ID_ACK message");
    return ksSuccess;
}

int KGwSscStack::SendPrackRequest(KGwCall& call) {
    KGwOutgoing m(call, sipkit::SSC_M_ID_PRACK, "Failed to allocate prack request handle");
    if (!m)
        return ksFail;
    AddRouting(call, m.Handle());
    m.SendConsuming("Failed to send SSC_M_ID_PRACK message");
    return ksSuccess;
}

int KGwSscStack::SendUpdateRequest(KGwCall& call) {
    if (!NeedsSdp(call, "Failed to get SDP when sending UPDATE request"))
        return ksFail;
    KGwOutgoing m(call, sipkit::SSC_M_ID_UPDATE, "Failed to allocate update request handle");
    if (!m)
        return ksFail;
    AddRouting(call, m.Handle());
    AddSdp(call, m.Handle(), true, KGwSdp::kLocalOfferSent);
    m.SendConsuming("Failed to send SSC_M_ID_UPDATE message");
    return ksSuccess;
}

int KGwSscStack::SendInfoRequest(KGwCall& call) {
    KGwOutgoing m(call, sipkit::SSC_M_ID_INFO, "Failed to allocate info request handle");
    if (!m) {
        // Nothing of what it would have carried is kept for later.
        call.InfoData.clear();
        call.InfoDataPending = false;
        ClearDtmf(call);
        ClearIsup(call);
        return ksFail;
    }
    if (!AddInfoBody(call, m))
        return ksFail;
    AddRouting(call, m.Handle());
    m.SendConsuming("Failed to send SSC_M_ID_INFO message");
    ClearIsup(call);
    return ksSuccess;
}

int KGwSscStack::SendMessageRequest(KGwCall& call) {
    KGwOutgoing m(call, sipkit::SSC_M_ID_MESSAGE, "Failed to allocate message request handle");
    const kstring body = call.MessageBody;
    const bool pending = call.MessagePending;
    call.MessageBody.clear();
    call.MessagePending = false;
    if (!m)
        return ksFail;
    if (pending && !m.AddBody("text/plain", body, "Failed to allocate message body header"))
        return ksFail;
    AddRouting(call, m.Handle());
    m.SendConsuming("Failed to send SSC_M_ID_MESSAGE message");
    return ksSuccess;
}

int KGwSscStack::SendOptionsRequest(KGwCall& call) {
    App::SendSetSessionParamRequest(call, false, true);
    KGwOutgoing m(call, sipkit::SSC_M_ID_OPTIONS, "Failed to allocate options request handle");
    if (!m)
        return ksFail;
    m.CarryProfile();
    App::SetRoute(call, m.Handle());
    App::SetHeaderExtensions(call, m.Handle());
    m.SendConsuming("Failed to send SSC_M_ID_OPTIONS message");
    return ksSuccess;
}

int KGwSscStack::SendRegisterRequest(KGwCall& call) {
    App::SendSetSessionParamRequest(call, true, true);
    KGwOutgoing m(call, sipkit::SSC_M_ID_REGISTER, "Failed to allocate register request handle");
    if (!m)
        return ksFail;
    m.CarryProfile();
    ssc_header* expires = m.Add(sipkit::SSC_H_EXPIRES, "Failed to allocate expires header");
    if (!expires)
        return ksFail;
    // RFC 3261 10.2.2: 0 removes the registration.
    expires->number = uint32_t(call.RegisterExpires);
    App::SetRoute(call, m.Handle());
    // Kept: the next REGISTER of the registration carries them again.
    App::SetHeaderExtensions(call, m.Handle());
    m.Send("Failed to send SSC_M_ID_REGISTER message");
    return ksSuccess;
}

int KGwSscStack::SendSubscribeRequest(KGwCall& call) {
    App::SendSetSessionParamRequest(call, true, true);
    KGwOutgoing m(call, sipkit::SSC_M_ID_SUBSCRIBE, "Failed to allocate subscribe request handle");
    if (!m)
        return ksFail;
    m.CarryProfile();
    // RFC 3842: the message-summary package.
    if (!m.AddName(sipkit::SSC_H_EVENT, "message-summary", "Failed to allocate event header"))
        return ksFail;
    ssc_header* expires = m.Add(sipkit::SSC_H_EXPIRES, "Failed to allocate expires header");
    if (!expires)
        return ksFail;
    expires->number = uint32_t(call.RegisterExpires);
    if (!m.AddName(sipkit::SSC_H_ACCEPT, "application/simple-message-summary",
                   "Failed to allocate accept header"))
        return ksFail;
    App::SetRoute(call, m.Handle());
    m.Send("Failed to send SSC_M_ID_SUBSCRIBE message");
    return ksSuccess;
}

int KGwSscStack::SendNotifyRequest(KGwCall& call, char& state, const ssc_handle* received,
                                   uint16_t status) {
    KGwOutgoing m(call, sipkit::SSC_M_ID_NOTIFY, "Failed to allocate notify request handle");
    if (!m)
        return ksFail;
    if (!m.AddName(sipkit::SSC_H_EVENT, "refer", "Failed to allocate event header"))
        return ksFail;
    if (state == 'a') {
        const std::string frag = Sipfrag(received, status, state);
        if (!m.AddBody("message/sipfrag", frag, "Failed to allocate sipfrag body header"))
            return ksFail;
    }
    ssc_header* subscription =
        m.Add(sipkit::SSC_H_SUBSCRIPTION_STATE, "Failed to allocate subscription state header");
    if (!subscription)
        return ksFail;
    subscription->name = state == 'a' ? "active" : "terminated";
    subscription->number = kNotifyExpires;
    AddRouting(call, m.Handle());
    m.SendConsuming("Failed to send SSC_M_ID_NOTIFY message");
    return ksSuccess;
}

int KGwSscStack::SendReferRequest(KGwCall& call) {
    KGwOutgoing m(call, sipkit::SSC_M_ID_REFER, "Failed to allocate refer request handle");
    if (!m)
        return ksFail;
    // RFC 3891: the Replaces of an attended transfer after the application's headers.
    kstring headers = call.ReferToHeaders;
    if (!headers.empty() && !call.ReferToReplaces.empty())
        headers += "&";
    headers += call.ReferToReplaces;
    if (!AddReferAddress(call, m, sipkit::SSC_H_REFER_TO, call.ReferToAddress, headers,
                         "Failed to allocate refer to header") ||
        !AddReferAddress(call, m, sipkit::SSC_H_REFERRED_BY, call.LocalParty(), "",
                         "Failed to allocate referred by header"))
        return ksFail;
    AddRouting(call, m.Handle());
    m.SendConsuming("Failed to send SSC_M_ID_REFER message");
    return ksSuccess;
}

int KGwSscStack::SendCloseSessionRequest(KGwCall& call, uint16_t status) {
    KGwOutgoing m(call, sipkit::SSC_M_ID_CLOSE_SESSION,
                  "Failed to allocate close session request handle");
    if (!m)
        return ksFail;
    if (status == 0)
        status = 480;
    if (!m.AddStatus(status))
        return ksFail;
    if (IsUnansweredIncoming(call.State) && (status == 401 || status == 407))
        App::SetAuthenticate(call, m.Handle(), status == 407);
    AddRouting(call, m.Handle());
    App::SetIsup(call, m.Handle());
    App::SetDiversion(call, m.Handle());
    m.SendConsuming("Failed to send SSC_M_ID_CLOSE_SESSION message");
    ClearIsup(call);
    call.DiversionsOut.clear();
    return ksSuccess;
}

int KGwSscStack::SendCallFlushRequest(KGwCall& call) {
    if (!call.UserAgent)
        return ksSuccess;
    message* msg = sipkit::NewMessage(sipkit::kEntityApplication, sipkit::kEntitySsc,
                                      sipkit::SSC_CALL_FLUSH_RQ, call.UserAgent->Id, call.ConnId);
    if (msg && !sipkit::SetPayload(msg, sipkit::EncodeHeaders({}))) {
        free_msg(msg);
        msg = nullptr;
    }
    if (!msg || o_send_message(msg) != 2)
        call.Log.Notice("Failed to send SSC_CALL_FLUSH_RQ message");
    return ksSuccess;
}

}  // namespace voip
