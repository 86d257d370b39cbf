// A far end's REFER as the transferee reads it (RFC 3515): the Refer-To's
// name-addr as the target it reports and dials, the Refer-To URI's headers
// as headers of the INVITE to the target (RFC 3261 19.1.5); and, as the
// transferor, the Replaces (RFC 3891) the gateway writes into its own
// Refer-To from a call's Call-ID and tags, taken here from the REFER's own.
// The input is the REFER's wire bytes, through the kit's parser and its
// handle records.
//
// Invariants: the target's display name, host and user (as the gateway
// writes it) hold no CR, LF or NUL and its port is the URI's, else the default; the INVITE with the URI
// headers prints and reads again with the dialog and routing it had (Call-ID,
// CSeq, From, To, Via, Contact, Max-Forwards, body), every header taken
// a token name and a value without CR, LF or NUL; the Replaces of a call
// with the REFER's Call-ID and tags, sent in a Refer-To and read back at the
// far end as the INVITE's header, is "<Call-ID>;from-tag=<local>;to-tag=
// <remote>" exactly.

#include <cstdlib>
#include <deque>
#include <string>

#include "gw/KGwCall.h"
#include "gw/KGwSscSteps.h"
#include "gw/KGwTransferOut.h"
#include "gw/KGwUserApplication.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipText.h"
#include "sipkit/KSscContent.h"
#include "sipkit/KSscHandle.h"

namespace {

void Require(bool ok) {
    if (!ok) std::abort();
}

constexpr uint16_t kDefaultPort = 5060;

bool Clean(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// The transfer call's INVITE before the Refer-To's headers join it.
const sipkit::KSipText& Invite() {
    static const sipkit::KSipText invite = [] {
        static const char kText[] =
            "INVITE sip:2000@127.0.0.2:5070 SIP/2.0\r\n"
            "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-1\r\n"
            "From: <sip:gw@127.0.0.1>;tag=a1\r\n"
            "To: <sip:2000@127.0.0.2:5070>\r\n"
            "Call-ID: transfer-1@127.0.0.1\r\n"
            "CSeq: 1 INVITE\r\n"
            "Contact: <sip:gw@127.0.0.1:5060>\r\n"
            "Max-Forwards: 70\r\n"
            "Content-Type: application/sdp\r\n"
            "Content-Length: 4\r\n\r\n"
            "v=0\n";
        sipkit::KSipText sip;
        Require(sipkit::ParseSipText(reinterpret_cast<const uint8_t*>(kText), sizeof kText - 1, sip));
        return sip;
    }();
    return invite;
}

// The message with the URI headers as a handle's record adds them.
sipkit::KSipText WithUriHeaders(const std::string& headers) {
    sipkit::KSipText sip = Invite();
    std::deque<ssc_header> records(1);
    records[0].id = sipkit::SSC_H_URI_HEADERS;
    records[0].text = headers;
    sipkit::ssc::AddContent(sip, records);
    return sip;
}

void CheckUriHeaders(const std::string& headers) {
    const sipkit::KSipText& before = Invite();
    const sipkit::KSipText sip = WithUriHeaders(headers);
    Require(sip.headers.size() >= before.headers.size());
    for (size_t n = before.headers.size(); n < sip.headers.size(); ++n)
        Require(!sip.headers[n].first.empty() && Clean(sip.headers[n].first) &&
                Clean(sip.headers[n].second));
    const std::string text = sip.Print();
    sipkit::KSipText again;
    // The kit's URI header filter reads each header by its grammar: a
    // Replaces that is no Call-ID, an empty "x" or compact Session-Expires
    // is left out (seeds replaces_not_a_callid, session_expires_empty), so
    // the INVITE always reads.
    Require(sipkit::ParseSipText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), again));
    Require(again.callId == before.callId && again.cseq == before.cseq &&
            again.cseqMethod == before.cseqMethod);
    Require(again.from.Text() == before.from.Text() && again.to.Text() == before.to.Text());
    Require(again.via.size() == before.via.size() && again.via[0].Text() == before.via[0].Text());
    Require(again.contact.size() == before.contact.size() &&
            again.contact[0].Text() == before.contact[0].Text());
    Require(again.maxForwards == before.maxForwards && again.body == before.body);
}

void CheckReplaces(const sipkit::KSipText& refer) {
    voip::KGwCall call(1, nullptr, nullptr), target(2, nullptr, nullptr);
    target.SipCallId = refer.callId;
    target.LocalTag = refer.to.tag;
    target.RemoteTag = refer.from.tag;
    voip::BuildReferTo(call, target);
    // The Refer-To as the far end receives it, and its URI's headers.
    sipkit::KSipUri uri;
    uri.user = "2000";
    uri.host = "127.0.0.2";
    uri.headers = call.ReferToReplaces;
    const std::vector<sipkit::KSipAddress> referTo = sipkit::ParseNameAddrList("<" + uri.Text() + ">");
    Require(referTo.size() == 1);
    const sipkit::KSipText invite = WithUriHeaders(referTo[0].uri.headers);
    const std::string* replaces = invite.Header("Replaces");
    Require(replaces != nullptr);
    Require(*replaces == refer.callId + ";from-tag=" + refer.to.tag + ";to-tag=" + refer.from.tag);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sipkit::KSipText sip;
    if (!sipkit::ParseSipText(data, size, sip) || !sip.request)
        return 0;
    ssc_handle handle;
    handle.headers = sipkit::HeadersOf(sip);
    if (const ssc_header* referTo = ssc_parse_header(&handle, sipkit::SSC_H_REFER_TO, 0, 1)) {
        const voip::KGwAddress address = voip::sscsteps::NameAddr(*referTo, kDefaultPort);
        // A user may hold any character once its escapes are read (with
        // ReplaceEscapedChars); as the gateway writes it again it holds none.
        Require(Clean(address.DisplayName) &&
                Clean(voip::KGwUserApplication::EscapedUser(address.User)) && Clean(address.Host));
        Require(address.Port == (referTo->uri.port ? referTo->uri.port : kDefaultPort));
        CheckUriHeaders(referTo->uri.headers);
    }
    if (!sip.to.tag.empty() && !sip.from.tag.empty())
        CheckReplaces(sip);
    return 0;
}
