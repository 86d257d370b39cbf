#pragma once
// SIP text in the kit's own records: parsed by Sofia-SIP, printed by the kit.
// Sofia's types stay inside KSipText.cpp.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sipkit {

// A tel URI (RFC 3966) keeps its number in `user` and has no host.
struct KSipUri {
    std::string scheme = "sip";
    std::string user;
    std::string password;
    std::string host;
    uint16_t port = 0;
    std::string params;   // without the leading ';'
    std::string headers;  // without the leading '?'
    std::string Text() const;
};

// From, To and Contact.
struct KSipAddress {
    std::string display;
    KSipUri uri;
    std::string tag;
    std::string params;  // other parameters, without the leading ';'
    std::string Text() const;
};

struct KSipVia {
    std::string transport = "UDP";
    std::string host;
    uint16_t port = 0;
    std::string branch;
    std::string params;  // other parameters, without the leading ';'
    std::string Text() const;
};

struct KSipText {
    bool request = true;
    std::string method;  // request method
    KSipUri uri;         // Request-URI
    int status = 0;
    std::string phrase;
    std::vector<KSipVia> via;
    int maxForwards = -1;
    KSipAddress from;
    KSipAddress to;
    std::string callId;
    uint32_t cseq = 0;
    std::string cseqMethod;
    std::vector<KSipAddress> contact;
    int expires = -1;
    // Every other header, in order (name, value).
    std::vector<std::pair<std::string, std::string>> headers;
    std::string contentType;
    std::string body;

    // The first value of a header by name (case-insensitive), or none.
    const std::string* Header(const std::string& name) const;
    std::string Print() const;
};

// The text without the blanks (and a trailing CR) around it.
std::string Trimmed(const std::string& text);

// Parses one SIP message. False when it is not SIP or when a header it has
// is malformed or a mandatory one is missing; `answerable` then tells whether
// enough was read (a request with its Via) to refuse it
// with a response.
// withoutVia: text of session control, which leaves the Via to the SIP entity.
bool ParseSipText(const uint8_t* data, size_t size, KSipText& out, bool* answerable = nullptr,
                  bool withoutVia = false);

// RFC 3261 25.1 quoted-string: the text between double quotes, '"' and
// '\\' as quoted-pairs.
std::string QuotedString(const std::string& text);
// The addresses of a header value of name-addr entries with parameters
// (Contact grammar), in order; none for a value that does not parse.
std::vector<KSipAddress> ParseNameAddrList(const std::string& text);
// Length of the first message in a stream (headers, blank line and the body
// of its Content-Length): 0 when more bytes are needed, -1 when the header
// part exceeds `limit` or its Content-Length is invalid or above `limit`.
long SipFrameLength(const uint8_t* data, size_t size, size_t limit);

}  // namespace sipkit
