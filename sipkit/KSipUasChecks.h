#pragma once
// RFC 3261 8.2: what the UAS core checks of a received request before its
// application may see it, in the standard's order: the method (8.2.1), the
// extensions the request requires (8.2.2.3) and the type of a session body
// (8.2.3). A refusal carries the header the standard asks of it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sipkit/KSipText.h"

namespace sipkit {

struct KUasRefusal {
    int status = 0;  // 0: the request may go on
    // Unsupported (420) or Accept (415).
    std::vector<std::pair<std::string, std::string>> headers;
};

// The option tags the kit implements itself: reliable provisional responses
// (RFC 3262), session timers (RFC 4028), Replaces (RFC 3891) and REFER
// without a subscription (RFC 4488).
const std::vector<std::string>& KitOptionTags();

// `supported`: the option tags the application registered besides the
// kit's own. ACK and CANCEL are never refused (RFC 3261 8.2.2.3).
KUasRefusal CheckReceivedRequest(const KSipText& request,
                                 const std::vector<std::string>& supported);

// RFC 3261 25.1 token.
bool IsSipToken(const std::string& text);

// Sofia-SIP 1.12 reads no method that holds '+' or '`', both RFC 3261
// token characters (RFC 4475 3.1.1.4 sends one). The text of such a request
// with a stand-in method in its request line and its CSeq, and '?' for each
// control character quoted in a header (RFC 4475 3.1.1.4 quotes NUL, which
// Sofia cannot read), so that it can be read and answered, and the method it
// had; empty for any other text.
std::string WithStandInMethod(const uint8_t* data, size_t size, std::string& method);

}  // namespace sipkit
