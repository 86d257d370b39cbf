// Session control: the answer to a digest challenge of the session's own
// request (RFC 3261 22.2) with the session's credentials.
#include <strings.h>

#include <algorithm>

#include "sipkit/KSipDigest.h"
#include "sipkit/KSscContent.h"
#include "sipkit/KSscSessions.h"

namespace sipkit::ssc {

// A 401 or 407 to the session's request is answered once per realm: the
// request again with a new CSeq and the Authorization (or
// Proxy-Authorization). True when it was sent again; the challenge then
// stays with the kit.
bool KSscSessions::Authenticate(KSession& s, const KSipText& sip) {
    if (sip.status != 401 && sip.status != 407)
        return false;
    const ssc_header* user = First(s.params, SSC_H_USER_AUTH);
    if (!user || s.call.cancel != KCancel::kNotAsked)
        return false;
    const bool proxy = sip.status == 407;
    const char* challengeName = proxy ? "Proxy-Authenticate" : "WWW-Authenticate";
    const char* answerName = proxy ? "Proxy-Authorization" : "Authorization";
    const KDigestCredentials credentials{user->name, user->display, user->text};
    for (const auto& [name, value] : sip.headers) {
        if (strcasecmp(name.c_str(), challengeName) != 0 || strncasecmp(value.c_str(), "Digest ", 7) != 0)
            continue;
        std::string answer, realm;
        KSipText& r = s.request;
        if (!DigestAnswer(value.substr(7), credentials, r.method, r.uri.Text(), answer, realm))
            continue;
        if (std::find(s.answeredRealms.begin(), s.answeredRealms.end(), realm) != s.answeredRealms.end())
            return false;  // challenged again: the answer is the application's
        s.answeredRealms.push_back(realm);
        std::erase_if(r.headers, [&](const auto& h) { return strcasecmp(h.first.c_str(), answerName) == 0; });
        r.headers.emplace_back(answerName, answer);
        r.cseq = ++s.localCseq;
        // The challenged transaction is done: nothing more of it reaches the session.
        Forget(s, s.tx);
        s.tx = NewTx();
        Track(s, s.tx);
        s.last = r;
        ToSip(MethodCode(r.method.c_str()), s.ua, s.tx, s.route, r);
        return true;
    }
    return false;
}

}  // namespace sipkit::ssc
