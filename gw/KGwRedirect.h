#pragma once
// Following a redirection (RFC 3261 8.1.3.4): a 301 or 302 to the gateway's
// INVITE becomes a new call towards the answer's Contact on the same
// channel, with the Diversions the answer carried.

#include <cstdint>

namespace voip {

class KGwAddress;
class KGwCall;
class KGwChannel;

// The new call on `channel` towards `target`, with the media of `call`
// on fresh ports; `call` is closing then. 1 when it could not be made:
// the channel stays with `call`.
int CreateRedirectCall(KGwCall& call, KGwChannel& channel, const KGwAddress& target);

}  // namespace voip
