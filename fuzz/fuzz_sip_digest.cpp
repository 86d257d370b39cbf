// A Digest challenge of a registrar or proxy (the parameters after the
// scheme, as the session reads them from WWW-Authenticate or
// Proxy-Authenticate) and the answer the kit makes to it. The first byte
// picks the method and whether the credentials name the challenge's own
// realm; the rest is the challenge.
//
// Invariants: the parameters hold no more pairs than the list has '='
// signs; an answer is made only to a challenge with a nonce, of MD5 or
// MD5-sess, and it reads back as parameters that carry the challenge's
// realm, nonce and opaque and the request's user and uri unchanged, with
// a response of 32 lowercase hexadecimal digits.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <strings.h>

#include "FuzzInput.h"
#include "sipkit/KSipDigest.h"

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

void Require(bool ok) {
    if (!ok) std::abort();
}

// The first value of a name, as the kit looks it up (case-insensitively).
const std::string* Find(const Params& params, const char* name) {
    for (const auto& [key, value] : params)
        if (strcasecmp(key.c_str(), name) == 0) return &value;
    return nullptr;
}

std::string Value(const Params& params, const char* name) {
    const std::string* value = Find(params, name);
    return value ? *value : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kMethods[] = {"REGISTER", "INVITE", "BYE", "SUBSCRIBE"};
    fuzz::FuzzInput input(data, size);
    const uint8_t mode = input.Byte();
    const std::string challenge = input.RestText();

    const Params params = sipkit::DigestParams(challenge);
    Require(params.size() <= size_t(std::count(challenge.begin(), challenge.end(), '=')));

    sipkit::KDigestCredentials credentials{"", "al\"ice\\", "secret"};
    if (mode & 1) credentials.realm = Value(params, "realm");
    const std::string method = kMethods[(mode >> 1) & 3];
    const std::string uri = "sip:registrar.example.com;transport=tcp";
    std::string answer, realm;
    if (!sipkit::DigestAnswer(challenge, credentials, method, uri, answer, realm)) return 0;

    Require(!Value(params, "nonce").empty() && realm == credentials.realm);
    const std::string algorithm = Value(params, "algorithm");
    Require(algorithm.empty() || strcasecmp(algorithm.c_str(), "MD5") == 0 ||
            strcasecmp(algorithm.c_str(), "MD5-sess") == 0);
    Require(answer.rfind("Digest ", 0) == 0);
    const Params back = sipkit::DigestParams(answer.substr(7));
    Require(Value(back, "username") == credentials.user);
    Require(Value(back, "realm") == realm);
    Require(Value(back, "nonce") == Value(params, "nonce"));
    Require(Value(back, "uri") == uri);
    Require(Value(back, "opaque") == Value(params, "opaque"));
    const std::string response = Value(back, "response");
    Require(response.size() == 32 &&
            response.find_first_not_of("0123456789abcdef") == std::string::npos);
    return 0;
}
