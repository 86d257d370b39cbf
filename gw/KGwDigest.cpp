// Digest authentication (RFC 2617 as RFC 3261 22 uses it) on the server
// side: the challenge the gateway sends for the application, and the
// credentials it reads out of received requests. The digest itself is the
// application's (received requests) or the stack's (the session's own).

#include <strings.h>

#include "gw/KGwCall.h"
#include "gw/KGwLog.h"
#include "gw/KGwSipUri.h"
#include "gw/KGwUserApplication.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipDigest.h"
#include "sipkit/KSipText.h"
#include "sipkit/KSscHandle.h"

namespace voip {

using rozozi::kstring;

namespace {

// RFC 2616 2.2 quoted-string; false for a text that a header cannot carry.
bool Quote(const kstring& text, std::string& out) {
    if (!IsSafeHeaderValue(text))
        return false;
    out = sipkit::QuotedString(text);
    return true;
}

// The canonical name of a text the stack recognises, else the text.
kstring Known(const kstring& text, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (strcasecmp(text.c_str(), name) == 0)
            return name;
    return text;
}

void FillCredentials(KGwCall& call, const ssc_header& h) {
    call.CredentialUsername.clear();
    call.CredentialRealm.clear();
    call.CredentialNonce.clear();
    call.CredentialUri.clear();
    call.CredentialResponse.clear();
    call.CredentialAlgorithm.clear();
    call.CredentialCnonce.clear();
    call.CredentialOpaque.clear();
    call.CredentialQop.clear();
    call.CredentialNonceCount.clear();
    const std::pair<const char*, kstring*> fields[] = {
        {"username", &call.CredentialUsername}, {"realm", &call.CredentialRealm},
        {"nonce", &call.CredentialNonce},       {"uri", &call.CredentialUri},
        {"response", &call.CredentialResponse}, {"algorithm", &call.CredentialAlgorithm},
        {"cnonce", &call.CredentialCnonce},     {"opaque", &call.CredentialOpaque},
        {"qop", &call.CredentialQop},           {"nc", &call.CredentialNonceCount},
    };
    for (const auto& [name, value] : sipkit::DigestParams(h.params))
        for (const auto& [field, text] : fields)
            if (strcasecmp(name.c_str(), field) == 0)
                *text = value;
    call.CredentialAlgorithm = Known(call.CredentialAlgorithm, {"MD5", "MD5-sess"});
    call.CredentialQop = Known(call.CredentialQop, {"auth", "auth-int"});
}

}  // namespace

int KGwUserApplication::SetAuthenticate(KGwCall& call, ssc_handle* message, bool proxy) {
    if (call.ChallengeRealm.empty() || call.ChallengeNonce.empty())
        return 0;
    const int callId = int(call.UniqueCallId);
    ssc_header* h = ssc_alloc_header_id(
        message, proxy ? sipkit::SSC_H_PROXY_AUTHENTICATE : sipkit::SSC_H_WWW_AUTHENTICATE, 1);
    if (!h) {
        GwLog().Notice(proxy ? "Failed to allocate proxy authenticate header (callid=%d)"
                             : "Failed to allocate www authenticate header (callid=%d)",
                       callId);
        return 1;
    }
    h->name = "Digest";
    std::string params;
    const auto add = [&](const char* name, const kstring& text) {
        std::string quoted;
        if (text.empty())
            return;
        if (!Quote(text, quoted)) {
            GwLog().Notice("Challenge parameter %s left out (callid=%d): invalid character", name, callId);
            return;
        }
        if (!params.empty())
            params += ", ";
        params += std::string(name) + "=" + quoted;
    };
    const auto addToken = [&](const char* name, const kstring& text) {
        if (!params.empty())
            params += ", ";
        params += std::string(name) + "=" + text;
    };
    add("realm", call.ChallengeRealm);
    add("domain", call.ChallengeDomain);
    add("nonce", call.ChallengeNonce);
    add("opaque", call.ChallengeOpaque);
    if (strcasecmp(call.ChallengeStale.c_str(), "true") == 0)
        addToken("stale", "true");
    else if (strcasecmp(call.ChallengeStale.c_str(), "false") == 0)
        addToken("stale", "false");
    if (!call.ChallengeAlgorithm.empty()) {
        const kstring algorithm = Known(call.ChallengeAlgorithm, {"MD5", "MD5-sess"});
        // Another name goes as the application gave it, but never with a
        // character that would end the parameter list or the header.
        if (algorithm.find_first_of(std::string(",\"\r\n\0 ", 6)) == std::string::npos)
            addToken("algorithm", algorithm);
        else
            GwLog().Notice("Challenge parameter algorithm left out (callid=%d): invalid character", callId);
    }
    add("qop", call.ChallengeQop);
    h->params = params;
    return 0;
}

void KGwUserApplication::GetAuthorizationHeader(KGwCall& call, const ssc_handle* message) {
    ssc_header none;
    FillCredentials(call, none);
    for (const uint16_t id : {sipkit::SSC_H_AUTHORIZATION, sipkit::SSC_H_PROXY_AUTHORIZATION}) {
        const ssc_header* h = ssc_parse_header(message, id, 0, 1);
        if (h && strcasecmp(h->name.c_str(), "Digest") == 0)
            FillCredentials(call, *h);
    }
}

}  // namespace voip
