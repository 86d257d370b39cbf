#pragma once
// Digest authentication (RFC 2617) as the kit answers challenges to the
// requests of a session with the session's credentials.
#include <string>
#include <utility>
#include <vector>

namespace sipkit {

// The name=value pairs of a digest parameter list (a challenge or
// credentials after the scheme), values unquoted, in order.
std::vector<std::pair<std::string, std::string>> DigestParams(const std::string& list);

struct KDigestCredentials {
    std::string realm;
    std::string user;
    std::string password;
};

// The Authorization (or Proxy-Authorization) value answering the
// parameters of a Digest challenge for a request: qop auth when offered,
// MD5 or MD5-sess, a new cnonce, nc 00000001. False when the challenge
// has no nonce, names another realm than the credentials, or asks for an
// algorithm or qop the kit does not compute; `realm` is the challenge's.
bool DigestAnswer(const std::string& challenge, const KDigestCredentials& credentials,
                  const std::string& method, const std::string& uri, std::string& answer,
                  std::string& realm);

}  // namespace sipkit
