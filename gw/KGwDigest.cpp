// Digest authentication (RFC 2617 as RFC 3261 22 uses it) on the server
// side: the challenge the gateway sends for the application, and the
// credentials it reads out of received requests. The digest itself is the
// application's (received requests) or the stack's (the session's own).

#include <strings.h>

#include "gw/KGwCall.h"
#include "gw/KGwLog.h"
#include "gw/KGwSipUri.h"
#include "gw/KGwUserAgent.h"
#include "gw/KGwUserApplication.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipDigest.h"
#include "sipkit/KSipText.h"
#include "sipkit/KSscHandle.h"
#include "vx9results.h"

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

// A digest parameter list as the gateway writes it: texts quoted, tokens
// as they are; a text a header cannot carry is left out with a notice.
class KDigestList {
public:
    explicit KDigestList(int callId) : callId(callId) {}
    void Quoted(const char* name, const kstring& text) {
        std::string quoted;
        if (text.empty())
            return;
        if (!Quote(text, quoted))
            return Refused(name);
        Add(name, quoted);
    }
    void Token(const char* name, const kstring& text) {
        // Never a character that would end the parameter list or the header.
        if (text.find_first_of(std::string(",\"\r\n\0 ", 6)) != std::string::npos)
            return Refused(name);
        Add(name, text);
    }
    void Algorithm(const kstring& text) {
        if (!text.empty())
            Token("algorithm", Known(text, {"MD5", "MD5-sess"}));
    }
    std::string text;

private:
    void Add(const char* name, const std::string& value) {
        if (!text.empty())
            text += ", ";
        text += std::string(name) + "=" + value;
    }
    void Refused(const char* name) {
        GwLog().Notice("Digest parameter %s left out (callid=%d): invalid character", name, callId);
    }
    int callId;
};

// A Digest header of that id; none (with the failure notice) when it could
// not be allocated.
ssc_header* DigestHeader(const KGwCall& call, ssc_handle* message, uint16_t id,
                         const char* failure) {
    ssc_header* h = ssc_alloc_header_id(message, id, 1);
    if (!h) {
        call.Log.Notice("%s", failure);
        return nullptr;
    }
    h->name = "Digest";
    return h;
}

}  // namespace

int KGwUserApplication::SetAuthenticate(KGwCall& call, ssc_handle* message, bool proxy) {
    if (call.ChallengeRealm.empty() || call.ChallengeNonce.empty())
        return ksSuccess;
    const int callId = int(call.UniqueCallId);
    ssc_header* h = DigestHeader(
        call, message, proxy ? sipkit::SSC_H_PROXY_AUTHENTICATE : sipkit::SSC_H_WWW_AUTHENTICATE,
        proxy ? "Failed to allocate proxy authenticate header"
              : "Failed to allocate www authenticate header");
    if (!h)
        return ksFail;
    KDigestList list(callId);
    list.Quoted("realm", call.ChallengeRealm);
    list.Quoted("domain", call.ChallengeDomain);
    list.Quoted("nonce", call.ChallengeNonce);
    list.Quoted("opaque", call.ChallengeOpaque);
    if (strcasecmp(call.ChallengeStale.c_str(), "true") == 0)
        list.Token("stale", "true");
    else if (strcasecmp(call.ChallengeStale.c_str(), "false") == 0)
        list.Token("stale", "false");
    list.Algorithm(call.ChallengeAlgorithm);
    list.Quoted("qop", call.ChallengeQop);
    h->params = list.text;
    return ksSuccess;
}

int KGwUserApplication::SetAuthorization(KGwCall& call, ssc_handle* message, bool proxy) {
    if (call.CredentialUsername.empty() || call.CredentialRealm.empty() || call.CredentialResponse.empty())
        return ksSuccess;
    const KGwProfile* profile = call.Profile;
    if (profile && !profile->AuthorizationUser.empty() && !profile->Credential.empty() && !profile->Realm.empty())
        return ksSuccess;  // the stack answers with the profile's credentials
    const int callId = int(call.UniqueCallId);
    ssc_header* h = DigestHeader(
        call, message, proxy ? sipkit::SSC_H_PROXY_AUTHORIZATION : sipkit::SSC_H_AUTHORIZATION,
        proxy ? "Failed to allocate proxy authorization header"
              : "Failed to allocate authorization header");
    if (!h)
        return ksFail;
    KDigestList list(callId);
    list.Quoted("username", call.CredentialUsername);
    list.Quoted("realm", call.CredentialRealm);
    list.Quoted("nonce", call.CredentialNonce);
    list.Quoted("uri", call.CredentialUri);
    list.Quoted("response", call.CredentialResponse);
    list.Algorithm(call.CredentialAlgorithm);
    list.Quoted("cnonce", call.CredentialCnonce);
    list.Quoted("opaque", call.CredentialOpaque);
    if (!call.CredentialQop.empty())
        list.Token("qop", call.CredentialQop);
    // RFC 2617 3.2.2: nc is 8LHEX.
    const std::string& nc = call.CredentialNonceCount;
    if (!nc.empty() && nc.size() <= 8 && nc.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos)
        list.Token("nc", nc);
    h->params = list.text;
    return ksSuccess;
}

void KGwUserApplication::GetAuthenticateHeader(KGwCall& call, const ssc_handle* message) {
    kstring* const texts[] = {&call.ChallengeRealm, &call.ChallengeDomain, &call.ChallengeNonce,
                              &call.ChallengeOpaque, &call.ChallengeStale, &call.ChallengeAlgorithm,
                              &call.ChallengeQop};
    for (kstring* text : texts)
        text->clear();
    for (const uint16_t id : {sipkit::SSC_H_WWW_AUTHENTICATE, sipkit::SSC_H_PROXY_AUTHENTICATE}) {
        const ssc_header* h = ssc_parse_header(message, id, 0, 1);
        if (!h || strcasecmp(h->name.c_str(), "Digest") != 0)
            continue;
        for (kstring* text : texts)
            text->clear();
        for (const auto& [name, value] : sipkit::DigestParams(h->params)) {
            const char* const names[] = {"realm", "domain", "nonce", "opaque", "stale", "algorithm", "qop"};
            for (size_t i = 0; i < 7; ++i)
                if (strcasecmp(name.c_str(), names[i]) == 0)
                    *texts[i] = value;
        }
        call.ChallengeStale = strcasecmp(call.ChallengeStale.c_str(), "true") == 0 ? "true" : "";
        call.ChallengeAlgorithm = Known(call.ChallengeAlgorithm, {"MD5", "MD5-sess"});
    }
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
