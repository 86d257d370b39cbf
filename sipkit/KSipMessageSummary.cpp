/*
 * Parses a message-summary body line by line into the waiting flag, the account and the counts per
 * message class. ParseMessageSummary splits each line at its first colon and compares names
 * without regard to case; IsCount checks the count syntax with the small scanners Digits and Skip,
 * which move a shared position forward. The first bad line ends the parse through Fail.
 */
#include "sipkit/KSipMessageSummary.h"

#include <strings.h>

#include <cctype>

#include "sipkit/KSipText.h"

namespace sipkit {

namespace {

// RFC 3842 5.2: message-context-class (RFC 3458).
constexpr const char* kClasses[] = {"voice-message", "fax-message", "pager-message",
                                    "multimedia-message", "text-message", "none"};

// 1*DIGIT at `at`, advancing it; false without a digit.
bool Digits(const std::string& text, size_t& at) {
    const size_t start = at;
    while (at < text.size() && isdigit(static_cast<unsigned char>(text[at])))
        ++at;
    return at > start;
}

// Takes `c` together with blanks and tabs on both sides. On a mismatch `at` may already have
// passed blanks, so a caller must give up and not try another character from there.
bool Skip(const std::string& text, size_t& at, char c) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    if (at >= text.size() || text[at] != c)
        return false;
    ++at;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    return true;
}

// newmsgs SLASH oldmsgs [ LPAREN new-urgentmsgs SLASH old-urgentmsgs RPAREN ]
bool IsCount(const std::string& value) {
    // For "2/8 (0/2)" the first three steps stop behind the 8; the rest must then be a complete
    // bracketed pair that ends the value. "2/8 x" and "2/" fail.
    size_t at = 0;
    if (!Digits(value, at) || !Skip(value, at, '/') || !Digits(value, at))
        return false;
    if (at == value.size())
        return true;
    return Skip(value, at, '(') && Digits(value, at) && Skip(value, at, '/') && Digits(value, at) &&
           Skip(value, at, ')') && at == value.size();
}

// Returns false in every case so that the parser can report and leave in one statement; a null
// `reason` drops the text.
bool Fail(std::string* reason, const std::string& why) {
    if (reason)
        *reason = why;
    return false;
}

}  // namespace

std::string KMessageSummary::Count(const std::string& messageClass) const {
    // If a class has several lines, the first one counts.
    for (const auto& [name, value] : counts)
        if (strcasecmp(name.c_str(), messageClass.c_str()) == 0)
            return value;
    return "";
}

bool ParseMessageSummary(const std::string& body, KMessageSummary& out, std::string* reason) {
    // Results of an earlier parse are dropped. After a failure `out` may hold the lines read
    // before the bad one.
    out = KMessageSummary{};
    bool waitingSeen = false;
    for (size_t at = 0; at < body.size();) {
        size_t end = body.find('\n', at);
        // The last line may lack its newline; `at` then moves past the end and the loop stops.
        if (end == std::string::npos)
            end = body.size();
        const std::string line = Trimmed(body.substr(at, end - at));
        at = end + 1;
        if (line.empty())
            continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            return Fail(reason, "line without a colon: " + line);
        const std::string name = Trimmed(line.substr(0, colon));
        const std::string value = Trimmed(line.substr(colon + 1));
        if (strcasecmp(name.c_str(), "Messages-Waiting") == 0) {
            if (strcasecmp(value.c_str(), "yes") != 0 && strcasecmp(value.c_str(), "no") != 0)
                return Fail(reason, "Messages-Waiting is neither yes nor no: " + value);
            out.messagesWaiting = strcasecmp(value.c_str(), "yes") == 0;
            out.waitingText = value;
            waitingSeen = true;
        } else if (strcasecmp(name.c_str(), "Message-Account") == 0) {
            out.account = value;
        } else {
            for (const char* known : kClasses) {
                if (strcasecmp(name.c_str(), known) != 0)
                    continue;
                if (!IsCount(value))
                    return Fail(reason, "malformed count of " + name + ": " + value);
                // Stored under the table's lower-case spelling, whatever case the body used.
                out.counts.emplace_back(known, value);
            }
        }
    }
    if (!waitingSeen)
        return Fail(reason, "no Messages-Waiting line");
    return true;
}

}  // namespace sipkit
