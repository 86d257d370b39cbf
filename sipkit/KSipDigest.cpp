// Digest answers on Sofia-SIP's digest computation (auth_digest).
#include "sipkit/KSipDigest.h"

#include <sofia-sip/auth_digest.h>
#include <strings.h>

#include <cstring>

#include "sipkit/KSipRandom.h"
#include "sipkit/KSipText.h"

namespace sipkit {

// Walks the list with one cursor: skip blanks and commas, take the name up to '=', then a quoted
// or bare value. A comma inside quotes does not split, so realm="a,b", qop=auth gives (realm, a,b)
// and (qop, auth).
std::vector<std::pair<std::string, std::string>> DigestParams(const std::string& list) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    size_t at = 0;
    while (at < list.size()) {
        while (at < list.size() && (blank(list[at]) || list[at] == ','))
            ++at;
        const size_t eq = list.find('=', at);
        if (at >= list.size() || eq == std::string::npos)
            break;
        std::string name = list.substr(at, eq - at);
        while (!name.empty() && blank(name.back()))
            name.pop_back();
        at = eq + 1;
        while (at < list.size() && blank(list[at]))
            ++at;
        std::string value;
        if (at < list.size() && list[at] == '"') {
            // RFC 2616 2.2 quoted-string with quoted-pairs.
            for (++at; at < list.size() && list[at] != '"'; ++at) {
                if (list[at] == '\\' && at + 1 < list.size())
                    ++at;
                value += list[at];
            }
            // Steps over the closing quote. An unterminated value leaves the cursor one past the
            // end, which ends the outer loop with the text read so far kept.
            ++at;
        } else {
            const size_t end = list.find(',', at);
            value = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
            while (!value.empty() && blank(value.back()))
                value.pop_back();
            // The cursor stays on the comma; the skip at the top of the next pass takes it.
            at = end == std::string::npos ? list.size() : end;
        }
        out.emplace_back(std::move(name), std::move(value));
    }
    return out;
}

namespace {

// The first match wins, whatever its letter case. A missing parameter and an empty one both come
// back as "".
std::string Param(const std::vector<std::pair<std::string, std::string>>& params, const char* name) {
    for (const auto& [key, value] : params)
        if (strcasecmp(key.c_str(), name) == 0)
            return value;
    return "";
}

// "auth" among the comma-separated qop options.
bool OffersAuth(const std::string& options) {
    size_t at = 0;
    // The bound is inclusive so that the last option is examined and empty text gets one harmless
    // pass. Whole options are compared: in "auth-int, auth" the first fails and the second,
    // trimmed, matches.
    while (at <= options.size()) {
        size_t end = options.find(',', at);
        if (end == std::string::npos)
            end = options.size();
        std::string option = options.substr(at, end - at);
        option.erase(0, option.find_first_not_of(" \t"));
        option.erase(option.find_last_not_of(" \t") + 1);
        if (strcasecmp(option.c_str(), "auth") == 0)
            return true;
        at = end + 1;
    }
    return false;
}

}  // namespace

bool DigestAnswer(const std::string& challenge, const KDigestCredentials& credentials,
                  const std::string& method, const std::string& uri, std::string& answer,
                  std::string& realm) {
    const auto params = DigestParams(challenge);
    // Set ahead of every check, so the caller learns the challenge's realm even when the result is
    // false.
    realm = Param(params, "realm");
    const std::string nonce = Param(params, "nonce"), opaque = Param(params, "opaque");
    const std::string algorithm = Param(params, "algorithm"), qop = Param(params, "qop");
    if (nonce.empty() || realm != credentials.realm)
        return false;
    // An absent algorithm means MD5, so only a present and different name is refused below.
    const bool md5sess = strcasecmp(algorithm.c_str(), "MD5-sess") == 0;
    if (!md5sess && !algorithm.empty() && strcasecmp(algorithm.c_str(), "MD5") != 0)
        return false;
    const bool auth = OffersAuth(qop);
    if (!qop.empty() && !auth)
        return false;  // only auth-int or unknown options: not computed
    const std::string cnonce = RandomHex(16);
    // The structure only points into the strings above and the caller's arguments, which must all
    // stay alive until both digest calls are done.
    auth_response_t ar{};
    ar.ar_size = sizeof ar;
    ar.ar_username = credentials.user.c_str();
    ar.ar_realm = realm.c_str();
    ar.ar_nonce = nonce.c_str();
    ar.ar_uri = uri.c_str();
    ar.ar_cnonce = cnonce.c_str();
    ar.ar_nc = "00000001";
    // Without qop the response is hashed without nc, cnonce and qop, which is why these stay out
    // of the hash and qop and nc out of the answer.
    ar.ar_qop = auth ? "auth" : nullptr;
    ar.ar_auth = auth;
    ar.ar_md5 = !md5sess;
    ar.ar_md5sess = md5sess;
    auth_hexmd5_t ha1, response;
    if (auth_digest_sessionkey(&ar, ha1, credentials.password.c_str()) < 0 ||
        auth_digest_response(&ar, response, ha1, method.c_str(), nullptr, 0) < 0)
        return false;
    answer = "Digest username=" + QuotedString(credentials.user) + ", realm=" + QuotedString(realm) +
             ", nonce=" + QuotedString(nonce) + ", uri=" + QuotedString(uri) + ", response=\"" + response + "\"";
    answer += md5sess ? ", algorithm=MD5-sess" : ", algorithm=MD5";
    // MD5-sess mixes the cnonce into the session key even without qop, so the server needs it to
    // recompute the response.
    if (auth || md5sess)
        answer += ", cnonce=" + QuotedString(cnonce);
    if (!opaque.empty())
        answer += ", opaque=" + QuotedString(opaque);
    // The nc text must equal ar_nc, which went into the hash.
    if (auth)
        answer += ", qop=auth, nc=00000001";
    return true;
}

}  // namespace sipkit
