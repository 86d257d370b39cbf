#include "sipkit/KSipUasChecks.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "sipkit/KSipCodes.h"

namespace sipkit {
namespace {

// The body types a session description may come in: SDP, a SIP-I part
// alone, or both as multipart/mixed (RFC 3204).
constexpr const char* kSessionBodyTypes[] = {"application/sdp", "application/ISUP",
                                             "multipart/mixed"};

// Methods whose body the kit reads as the session's description. The
// bodies of the others (INFO, MESSAGE, NOTIFY ...) go to the application
// with their type, which decides what it reads.
bool CarriesSessionBody(uint8_t method) {
    return method == kInvite || method == kUpdate || method == kPrack;
}

// The type and subtype of a Content-Type value, without its parameters.
std::string MediaTypeOf(const std::string& value) {
    return Trimmed(value.substr(0, value.find(';')));
}

bool KnownType(const std::string& type) {
    return std::any_of(std::begin(kSessionBodyTypes), std::end(kSessionBodyTypes),
                       [&](const char* known) { return strcasecmp(known, type.c_str()) == 0; });
}

bool Listed(const std::vector<std::string>& tags, const std::string& tag) {
    return std::any_of(tags.begin(), tags.end(), [&](const std::string& t) {
        return strcasecmp(t.c_str(), tag.c_str()) == 0;
    });
}

// The option tags of every Require header (a comma list each) that neither
// the kit nor the application supports, in order.
std::vector<std::string> UnsupportedTags(const KSipText& request,
                                         const std::vector<std::string>& supported) {
    std::vector<std::string> out;
    for (const auto& [name, value] : request.headers) {
        if (strcasecmp(name.c_str(), "Require") != 0)
            continue;
        for (size_t at = 0; at <= value.size();) {
            size_t end = value.find(',', at);
            if (end == std::string::npos)
                end = value.size();
            const std::string tag = Trimmed(value.substr(at, end - at));
            at = end + 1;
            if (!tag.empty() && !Listed(KitOptionTags(), tag) && !Listed(supported, tag) &&
                !Listed(out, tag))
                out.push_back(tag);
        }
    }
    return out;
}

std::string Joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items)
        out += (out.empty() ? "" : ", ") + item;
    return out;
}

}  // namespace

const std::vector<std::string>& KitOptionTags() {
    static const std::vector<std::string> tags{"100rel", "timer", "replaces", "norefersub"};
    return tags;
}

KUasRefusal CheckReceivedRequest(const KSipText& request,
                                 const std::vector<std::string>& supported) {
    KUasRefusal refusal;
    const uint8_t method = MethodCode(request.method.c_str());
    if (method == kAck || method == kCancel)
        return refusal;
    // 8.2.1: a method the kit does not know at all.
    if (method == kUnknownMethod) {
        refusal.status = 501;
        return refusal;
    }
    // 8.2.2.3: every required extension must be understood.
    if (const std::vector<std::string> unknown = UnsupportedTags(request, supported);
        !unknown.empty()) {
        refusal.status = 420;
        refusal.headers.emplace_back("Unsupported", Joined(unknown));
        return refusal;
    }
    // 8.2.3: a session body of a type nobody here reads.
    if (CarriesSessionBody(method) && !request.body.empty() && !request.contentType.empty() &&
        !KnownType(MediaTypeOf(request.contentType))) {
        refusal.status = 415;
        refusal.headers.emplace_back(
            "Accept", Joined({std::begin(kSessionBodyTypes), std::end(kSessionBodyTypes)}));
    }
    return refusal;
}

bool IsSipToken(const std::string& text) {
    static const char kMarks[] = "-.!%*_+`'~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return isalnum(static_cast<unsigned char>(c)) || (c != '\0' && strchr(kMarks, c));
    });
}

namespace {

// RFC 3261 8.2.1 comes before the headers are inspected: the answer to an
// unknown method needs no more of them than their reading. A control
// character quoted in a header (RFC 3261 25.1 quoted-pair), which Sofia
// cannot read as NUL and the kit keeps in no record, reads as '?'.
void QuotedControlsReadAsMarks(std::string& text) {
    const size_t headers = std::min(text.find("\r\n\r\n"), text.size());
    bool quoted = false;
    for (size_t i = 0; i < headers; ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n')
            quoted = false;
        else if (c == '"')
            quoted = !quoted;
        else if (c == '\\' && quoted && i + 1 < headers && text[i + 1] != '\r' && text[i + 1] != '\n') {
            const unsigned char next = static_cast<unsigned char>(text[++i]);
            if ((next < 0x20 && next != '\t') || next == 0x7F)
                text[i] = '?';
        }
    }
}

}  // namespace

std::string WithStandInMethod(const uint8_t* data, size_t size, std::string& method) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t space = text.find(' ');
    method = space == std::string::npos ? "" : text.substr(0, space);
    if (!IsSipToken(method) || method.find_first_of("+`") == std::string::npos)
        return "";
    static const char kStandIn[] = "X-UNREADABLE-METHOD";
    std::string out = kStandIn + text.substr(space);
    // RFC 3261 20.16: CSeq has no compact form.
    for (size_t at = out.find("\r\n"); at != std::string::npos; at = out.find("\r\n", at + 2)) {
        if (strncasecmp(out.c_str() + at + 2, "CSeq", 4) != 0)
            continue;
        const size_t found = out.find(" " + method, at + 6);
        if (found != std::string::npos && found < out.find("\r\n", at + 2))
            out.replace(found + 1, method.size(), kStandIn);
    }
    QuotedControlsReadAsMarks(out);
    return out;
}

}  // namespace sipkit
