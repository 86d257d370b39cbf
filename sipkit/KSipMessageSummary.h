// application/simple-message-summary bodies (RFC 3842 5): the message
// waiting indication a notifier sends in the NOTIFYs of a message-summary
// subscription.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sipkit {

struct KMessageSummary {
    bool messagesWaiting = false;
    std::string waitingText;  // "yes" or "no", as the body gave it
    std::string account;      // Message-Account URI, empty without one
    // Each message-context-class line ("voice-message", "2/8 (0/2)"), in body order.
    std::vector<std::pair<std::string, std::string>> counts;
    // The counts of one class; empty when the body has no line of it.
    std::string Count(const std::string& messageClass) const;
};

// False (and a reason) for a body without a valid Messages-Waiting line or
// with a malformed count line of a known class; lines of unknown names are
// skipped (RFC 3842 5: extension headers).
bool ParseMessageSummary(const std::string& body, KMessageSummary& out, std::string* reason = nullptr);

}  // namespace sipkit
