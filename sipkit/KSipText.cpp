#include "sipkit/KSipText.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <sofia-sip/msg.h>
#include <sofia-sip/msg_addr.h>
#include <sofia-sip/msg_header.h>
#include <sofia-sip/msg_mclass.h>
#include <sofia-sip/msg_parser.h>
#include <sofia-sip/sip.h>
#include <sofia-sip/sip_header.h>
#include <sofia-sip/su_alloc.h>
#include <sofia-sip/url.h>

#include "sipkit/KSipCodes.h"

namespace sipkit {
namespace {

// The text of a Sofia field into a kept string, in place: the record's
// strings keep their room from one message to the next. Cleared then
// appended, as an append to an empty string takes std::string's short path.
void Set(std::string& to, const char* text) {
    to.clear();
    if (text)
        to.append(text);
}

// The same for a text of known length (an append's short way rather than
// assign's, which makes room for a text that overlaps the string).
void Set(std::string& to, std::string_view text) {
    to.clear();
    to.append(text.data(), text.size());
}

// A port as atoi reads it, cut to 16 bits; the digits of a port the usual
// way, without strtol's locale and overflow work.
uint16_t Port(const char* text) {
    if (!text)
        return 0;
    unsigned value = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9' && p - text < 9; ++p)
        value = value * 10 + unsigned(*p - '0');
    return *p == '\0' && p != text ? uint16_t(value) : uint16_t(atoi(text));
}

// The parameters joined by ';', but those that start with `skip`.
void Join(std::string& out, const msg_param_t* params, const char* skip) {
    out.clear();
    const size_t skipLength = skip ? strlen(skip) : 0;
    for (; params && *params; ++params) {
        if (skip && strncasecmp(*params, skip, skipLength) == 0)
            continue;
        if (!out.empty())
            out += ';';
        out += *params;
    }
}

void FillUri(KSipUri& uri, const url_t* url) {
    Set(uri.scheme, url->url_scheme ? url->url_scheme : "sip");
    Set(uri.user, url->url_user);
    Set(uri.password, url->url_password);
    Set(uri.host, url->url_host);
    uri.port = Port(url->url_port);
    Set(uri.params, url->url_params);
    Set(uri.headers, url->url_headers);
}

void FillAddr(KSipAddress& addr, const char* display, const url_t* url, const msg_param_t* params,
              const char* tag) {
    Set(addr.display, display);
    FillUri(addr.uri, url);
    Set(addr.tag, tag);
    Join(addr.params, params, "tag=");
}

// Sofia's decoder of Allow reads the items, then looks up each one's method
// code for the header's bitmap of the methods allowed; the kit reads the
// items only (to join them), so its Allow stops once they are read: the
// same items, and the same refusal of a list that is no list of tokens.
// Every other function of the class is Sofia's own.
issize_t AllowItemsD(su_home_t* home, msg_header_t* h, char* s, isize_t) {
    return msg_commalist_d(home, &s, &reinterpret_cast<msg_list_t*>(h)->k_items, msg_token_scan);
}

const msg_hclass_t* AllowItemsClass() {
    static const msg_hclass_s cls = [] {
        msg_hclass_s c = *sip_allow_class;
        c.hc_parse = AllowItemsD;
        return c;
    }();
    return &cls;
}

// Sofia's SIP message class with the kit's Allow: where the clone cannot
// be had, Sofia's own (which reads the same).
const msg_mclass_t* ReadClass() {
    static const msg_mclass_t* const mc = []() -> const msg_mclass_t* {
        msg_mclass_t* c = msg_mclass_clone(sip_default_mclass(), 0, msg_mclass_copy);
        if (!c)
            return sip_default_mclass();
        for (short i = 0; i < c->mc_hash_size; ++i)
            if (c->mc_hash[i].hr_class == sip_allow_class)
                c->mc_hash[i].hr_class = AllowItemsClass();
        return c;
    }();
    return mc;
}

// How the record takes a header, by Sofia's class (whatever the form of its
// name in the text): into its own field, or among the others as Sofia
// prints its value. For the common classes whose printer only copies or
// joins what it read, the kit writes the same text itself, straight into
// the record, rather than through Sofia's printer and a copy. The class's
// hash picks the one class to compare with: the test runs over every header
// of every received message.
enum class KHeaderKind {
    kCore,          // a field of its own
    kText,          // one string, as read
    kList,          // items joined by ", "
    kSessionTimer,  // delta-seconds, then ";" and each parameter not empty
    kNameAddr,      // display, <URI>, then ";" and each parameter not empty
    kPrinted,       // printed back by Sofia
};

// The kind of a class whose hash is that of `known`.
KHeaderKind KindIf(const msg_hclass_t* cls, const msg_hclass_t* known, KHeaderKind kind) {
    return cls == known ? kind : KHeaderKind::kPrinted;
}

KHeaderKind HeaderKind(const msg_hclass_t* cls) {
    using enum KHeaderKind;
    switch (cls->hc_hash) {
    case sip_via_hash: return KindIf(cls, sip_via_class, kCore);
    case sip_max_forwards_hash: return KindIf(cls, sip_max_forwards_class, kCore);
    case sip_from_hash: return KindIf(cls, sip_from_class, kCore);
    case sip_to_hash: return KindIf(cls, sip_to_class, kCore);
    case sip_call_id_hash: return KindIf(cls, sip_call_id_class, kCore);
    case sip_cseq_hash: return KindIf(cls, sip_cseq_class, kCore);
    case sip_contact_hash: return KindIf(cls, sip_contact_class, kCore);
    case sip_content_length_hash: return KindIf(cls, sip_content_length_class, kCore);
    case sip_content_type_hash: return KindIf(cls, sip_content_type_class, kCore);
    case sip_expires_hash: return KindIf(cls, sip_expires_class, kCore);
    case sip_user_agent_hash: return KindIf(cls, sip_user_agent_class, kText);
    case sip_server_hash: return KindIf(cls, sip_server_class, kText);
    case sip_subject_hash: return KindIf(cls, sip_subject_class, kText);
    case sip_organization_hash: return KindIf(cls, sip_organization_class, kText);
    case sip_priority_hash: return KindIf(cls, sip_priority_class, kText);
    case sip_allow_hash: return cls == AllowItemsClass() ? kList : KindIf(cls, sip_allow_class, kList);
    case sip_supported_hash: return KindIf(cls, sip_supported_class, kList);
    case sip_require_hash: return KindIf(cls, sip_require_class, kList);
    case sip_proxy_require_hash: return KindIf(cls, sip_proxy_require_class, kList);
    case sip_unsupported_hash: return KindIf(cls, sip_unsupported_class, kList);
    case sip_session_expires_hash: return KindIf(cls, sip_session_expires_class, kSessionTimer);
    case sip_min_se_hash: return KindIf(cls, sip_min_se_class, kSessionTimer);
    case sip_route_hash: return KindIf(cls, sip_route_class, kNameAddr);
    case sip_record_route_hash: return KindIf(cls, sip_record_route_class, kNameAddr);
    case sip_path_hash: return KindIf(cls, sip_path_class, kNameAddr);
    case sip_service_route_hash: return KindIf(cls, sip_service_route_class, kNameAddr);
    case sip_refer_to_hash: return KindIf(cls, sip_refer_to_class, kNameAddr);
    case sip_referred_by_hash: return KindIf(cls, sip_referred_by_class, kNameAddr);
    default: return kPrinted;
    }
}

// Longest printed value kept; a longer one is left out.
constexpr size_t kHeaderValueLimit = 4095;

bool IsOtherHeader(const msg_header_t* h, KHeaderKind kind, const msg_header_t* request,
                   const msg_header_t* status) {
    const msg_hclass_t* cls = h->sh_class;
    if (cls->hc_hash == sip_unknown_hash && cls == sip_unknown_class)
        return reinterpret_cast<const msg_unknown_t*>(h)->un_name != nullptr;
    return kind != KHeaderKind::kCore && h != request && h != status && cls->hc_name && *cls->hc_name;
}

// A value written in room for the longest kept, then copied into the record
// at once (its string allocated once, not grown append by append). What
// does not fit still counts in its length, which then tells it is left out.
class KValueRoom {
public:
    void Add(const char* text) { Add(text, strlen(text)); }
    void Add(const char* text, size_t n) {
        if (size_ <= kHeaderValueLimit && n <= kHeaderValueLimit - size_)
            memcpy(room_ + size_, text, n);
        size_ += n;
    }
    bool Kept() const { return size_ <= kHeaderValueLimit; }
    std::string_view Text() const { return std::string_view(room_, size_); }

private:
    char room_[kHeaderValueLimit];
    size_t size_ = 0;
};

// The value as Sofia's printer of the class writes it: a copy of the string
// read; the items joined by ", "; the delta, then each parameter that is not
// empty after a ';'; the display name and URI, then the parameters likewise.
void WriteParams(KValueRoom& room, const msg_param_t* params) {
    for (; params && *params; ++params)
        if (**params) {
            room.Add(";", 1);
            room.Add(*params);
        }
}

void WriteDelta(KValueRoom& room, unsigned long delta, const msg_param_t* params) {
    char digits[24];
    room.Add(digits, size_t(std::to_chars(digits, digits + sizeof digits, delta).ptr - digits));
    WriteParams(room, params);
}

// The display name, URI and parameters of a header of name-addr grammar
// (RFC 3261 20.30, 20.34; RFC 3515 2.1; RFC 3892 3; RFC 3327; RFC 3608).
struct KNameAddr {
    const char* display;
    const url_t* url;
    const msg_param_t* params;
};

KNameAddr NameAddrOf(const msg_header_t* h) {
    const msg_hclass_t* cls = h->sh_class;
    if (cls == sip_refer_to_class) {
        const auto* r = reinterpret_cast<const sip_refer_to_t*>(h);
        return {r->r_display, r->r_url, r->r_params};
    }
    if (cls == sip_referred_by_class) {
        const auto* b = reinterpret_cast<const sip_referred_by_t*>(h);
        return {b->b_display, b->b_url, b->b_params};
    }
    // Route, Record-Route, Path and Service-Route share one record.
    const auto* r = reinterpret_cast<const sip_route_t*>(h);
    return {r->r_display, r->r_url, r->r_params};
}

// The values the kit writes as Sofia's printer does: a name-addr (read with
// its angle brackets: an addr-spec has no display name, not even an empty
// one, and prints back without them) of a SIP, SIPS or tel URI without a
// "//", a path or a fragment, which prints as its parts joined, each behind
// its separator. Sofia prints any other itself.
bool WrittenByKit(const KNameAddr& a) {
    const url_t* url = a.url;
    return a.display &&
           (url->url_type == url_sip || url->url_type == url_sips || url->url_type == url_tel) &&
           url->url_scheme && !url->url_root && !url->url_path && !url->url_fragment;
}

// The separator then the part, where the URI has the part.
void WritePart(KValueRoom& room, char separator, const char* part) {
    if (part) {
        room.Add(&separator, 1);
        room.Add(part);
    }
}

void WriteUrl(KValueRoom& room, const url_t* url) {
    room.Add(url->url_scheme);
    room.Add(":", 1);
    if (url->url_user) {
        room.Add(url->url_user);
        WritePart(room, ':', url->url_password);
        if (url->url_host)
            room.Add("@", 1);
    }
    if (url->url_host) {
        room.Add(url->url_host);
        WritePart(room, ':', url->url_port);
    }
    WritePart(room, ';', url->url_params);
    WritePart(room, '?', url->url_headers);
}

// A display name is followed by one space; the URI is always in angle
// brackets.
void WriteNameAddr(KValueRoom& room, const KNameAddr& a) {
    if (a.display && *a.display) {
        room.Add(a.display);
        room.Add(" ", 1);
    }
    room.Add("<", 1);
    WriteUrl(room, a.url);
    room.Add(">", 1);
    WriteParams(room, a.params);
}

void WriteValue(KValueRoom& room, const msg_header_t* h, KHeaderKind kind) {
    switch (kind) {
    case KHeaderKind::kText:
        if (const char* text = reinterpret_cast<const msg_generic_t*>(h)->g_string)
            room.Add(text);
        break;
    case KHeaderKind::kList: {
        const msg_param_t* items = reinterpret_cast<const msg_list_t*>(h)->k_items;
        for (size_t i = 0; items && items[i]; ++i) {
            if (i)
                room.Add(", ", 2);
            room.Add(items[i]);
        }
        break;
    }
    case KHeaderKind::kSessionTimer:
        if (h->sh_class == sip_session_expires_class) {
            const auto* x = reinterpret_cast<const sip_session_expires_t*>(h);
            WriteDelta(room, x->x_delta, x->x_params);
        } else {
            const auto* min = reinterpret_cast<const sip_min_se_t*>(h);
            WriteDelta(room, min->min_delta, min->min_params);
        }
        break;
    case KHeaderKind::kNameAddr: WriteNameAddr(room, NameAddrOf(h)); break;
    default: break;
    }
}

bool NameAddrReadsBack(const KNameAddr& a);
std::string_view View(const char* text);

// The record's next other header, written over the one of the message
// before at that place (whose strings keep their room) or added after
// them: a message of the shape of the one before allocates nothing here.
void KeepHeader(KSipText& out, size_t& kept, std::string_view name, std::string_view value) {
    if (kept < out.headers.size()) {
        auto& [n, v] = out.headers[kept];
        Set(n, name);
        Set(v, value);
    } else {
        out.headers.emplace_back(name, value);
    }
    ++kept;
}

// False when a header of a known grammar holds what would not read back
// once printed: the message is then refused as malformed.
bool CollectOtherHeaders(msg_t* msg, KSipText& out) {
    msg_header_t** head = msg_chain_head(msg);
    const msg_header_t* const request = reinterpret_cast<msg_header_t*>(sip_object(msg)->sip_request);
    const msg_header_t* const status = reinterpret_cast<msg_header_t*>(sip_object(msg)->sip_status);
    // One pass sorts the headers; the first ones found are kept aside, so
    // that the vector gets room for them all at once rather than grown (and
    // its pairs moved) header by header.
    struct Found {
        msg_header_t* h;
        KHeaderKind kind;
    };
    constexpr size_t kAside = 48;
    Found aside[kAside];
    size_t count = 0;
    msg_header_t* rest = nullptr;
    for (msg_header_t* h = head ? *head : nullptr; h; h = h->sh_succ) {
        if (!h->sh_class)
            continue;
        const KHeaderKind kind = HeaderKind(h->sh_class);
        if (!IsOtherHeader(h, kind, request, status))
            continue;
        if (count == kAside) {
            rest = h;
            break;
        }
        aside[count++] = Found{h, kind};
    }
    out.headers.reserve(count);
    size_t kept = 0;
    const auto take = [&out, &kept](msg_header_t* h, KHeaderKind kind) {
        const msg_hclass_t* cls = h->sh_class;
        if (cls == sip_unknown_class) {
            const msg_unknown_t* unknown = reinterpret_cast<const msg_unknown_t*>(h);
            KeepHeader(out, kept, unknown->un_name, View(unknown->un_value));
            return true;
        }
        if (kind == KHeaderKind::kNameAddr) {
            const KNameAddr a = NameAddrOf(h);
            if (!NameAddrReadsBack(a))
                return false;
            if (!WrittenByKit(a))
                kind = KHeaderKind::kPrinted;
        }
        if (kind != KHeaderKind::kPrinted) {
            KValueRoom room;
            WriteValue(room, h, kind);
            if (room.Kept())
                KeepHeader(out, kept, cls->hc_name, room.Text());
            return true;
        }
        // Sofia's printers stop short of a small room without telling the
        // length they lacked: the value is printed in room for the longest
        // kept.
        char value[kHeaderValueLimit + 1];
        const issize_t n = msg_header_field_e(value, sizeof value, h, 0);
        if (n >= 0 && size_t(n) <= kHeaderValueLimit)
            KeepHeader(out, kept, cls->hc_name, std::string_view(value, size_t(n)));
        return true;
    };
    bool read = true;
    for (size_t i = 0; read && i < count; ++i)
        read = take(aside[i].h, aside[i].kind);
    for (msg_header_t* h = rest; read && h; h = h->sh_succ) {
        if (!h->sh_class)
            continue;
        const KHeaderKind kind = HeaderKind(h->sh_class);
        read = !IsOtherHeader(h, kind, request, status) || take(h, kind);
    }
    // The headers of the message before beyond this one's (a refused
    // message keeps those read up to the refusal, as a fresh record would).
    out.headers.resize(kept);
    return read;
}

// A set of characters, looked up by table (the checks below run over every
// field of every received message).
class KChars {
public:
    // The letters, the digits and the others.
    static constexpr KChars Alnum(const char* others) {
        KChars set;
        for (int c = 0; c < 256; ++c)
            set.in[c] = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        return set.With(others);
    }
    // The hexadecimal digits and the others.
    static constexpr KChars Hex(const char* others) {
        KChars set;
        for (int c = 0; c < 256; ++c)
            set.in[c] = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        return set.With(others);
    }
    // Visible ASCII (0x21 to 0x7E) but the refused.
    static constexpr KChars Visible(const char* refused) {
        KChars set;
        for (int c = 0x21; c <= 0x7E; ++c)
            set.in[c] = true;
        for (; *refused; ++refused)
            set.in[static_cast<unsigned char>(*refused)] = false;
        return set;
    }
    // Printable text: every byte but the control characters (RFC 3261 25.1
    // TEXT-UTF8char and LWS, as a display name holds them).
    static constexpr KChars Printable() {
        KChars set;
        for (int c = 0x20; c < 256; ++c)
            set.in[c] = c != 0x7F;
        return set;
    }
    // Without a branch per character: the texts checked are mostly valid,
    // and an early way out gains nothing on them. Four characters a step,
    // which spares the loop's own count and test on three of them.
    bool All(std::string_view text) const {
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        size_t n = text.size();
        bool all = true;
        for (; n >= 4; p += 4, n -= 4)
            all &= in[p[0]] & in[p[1]] & in[p[2]] & in[p[3]];
        for (; n; --n)
            all &= in[*p++];
        return all;
    }
    bool Has(unsigned char c) const { return in[c]; }

private:
    constexpr KChars With(const char* others) {
        for (; *others; ++others)
            in[static_cast<unsigned char>(*others)] = true;
        return *this;
    }
    bool in[256] = {};
};

// Sofia takes some malformed URIs leniently; the kit keeps only URIs that it
// prints back into valid text (RFC 3261 25.1 character classes).
constexpr KChars kHostChars = KChars::Alnum(".-:[]_");
constexpr KChars kSchemeChars = KChars::Alnum("+-.");
constexpr KChars kTokenChars = KChars::Alnum("-.!%*_+`'~");  // RFC 3261 25.1 token
constexpr KChars kUserChars = KChars::Visible("<>\"@:");
constexpr KChars kPasswordChars = KChars::Visible("<>\"@");
constexpr KChars kUriParamChars = KChars::Visible("<>\"?");
constexpr KChars kUriHeaderChars = KChars::Visible("<>\"");
constexpr KChars kBranchChars = KChars::Visible("<>\";,");
constexpr KChars kTagChars = KChars::Visible("<>\";");
// RFC 3261 25.1 word, the characters of a Call-ID.
constexpr KChars kWordChars = KChars::Alnum("-.!%*_+`'~()<>:\\\"/[]?{}");

bool ValidHost(std::string_view host) {
    return !host.empty() && kHostChars.All(host);
}

// RFC 3966 3 telephone-subscriber, as Sofia keeps it (the user part of a
// tel URI, escapes resolved, its parameters apart): a global number ("+"
// then digits) or a local one (hex digits, '*', '#'), with the visual
// separators, and a digit at least.
bool TelephoneSubscriber(std::string_view number) {
    static constexpr KChars kPhoneChars = KChars::Hex("-.()*#");
    if (!number.empty() && number.front() == '+')
        number.remove_prefix(1);
    bool digit = false, all = true;
    for (unsigned char c : number) {
        digit |= c >= '0' && c <= '9';
        all &= kPhoneChars.Has(c);
    }
    return digit && all;
}

// The scheme is "tel", in any case: the scheme's characters are letters,
// digits and "+-.", of which only 'T' and 't' fold to 't'.
bool TelScheme(std::string_view scheme) {
    return scheme.size() == 3 && (scheme[0] | 0x20) == 't' && (scheme[1] | 0x20) == 'e' &&
           (scheme[2] | 0x20) == 'l';
}

bool ValidUri(std::string_view scheme, std::string_view user, std::string_view password,
              std::string_view host, std::string_view params, std::string_view headers) {
    if (!kSchemeChars.All(scheme) || !kUriParamChars.All(params) || !kUriHeaderChars.All(headers))
        return false;
    // RFC 3966: a tel URI names a number and no host (RFC 3261 19.1.6: a
    // Request-URI the gateway places a call to).
    if (TelScheme(scheme))
        return host.empty() && password.empty() && TelephoneSubscriber(user);
    return !scheme.empty() && ValidHost(host) && kUserChars.All(user) && kPasswordChars.All(password);
}

bool ValidUri(const KSipUri& uri) {
    return ValidUri(uri.scheme, uri.user, uri.password, uri.host, uri.params, uri.headers);
}

std::string_view View(const char* text) {
    return text ? std::string_view(text) : std::string_view();
}

// RFC 3261 25.1: a user part holds one character at least. The record
// keeps "sip:@host" as no user and prints it without its '@', which reads
// back as another URI when a parameter holds an '@'.
bool WholeUserPart(const url_t* url) {
    return !url->url_user || *url->url_user;
}

// RFC 3261 19.1.1: a SIP or SIPS URI has no path, and Sofia prints the path
// of a URI without an authority run into its host ("z:a/b" as "z:ab"):
// where Sofia prints a header, its URI keeps a path only after an
// authority (http, https), in visible characters.
bool PrintedWithItsPath(const url_t* url) {
    return !url->url_path || ((url->url_type == url_http || url->url_type == url_https) &&
                              kUriHeaderChars.All(url->url_path));
}

// A URI the record keeps in its own fields: with its scheme (one without is
// printed with "sip:" in front), a user part that is not empty, and no path
// (which the record does not keep).
bool KeptUrl(const url_t* url) {
    return url->url_scheme && WholeUserPart(url) && !url->url_path;
}

// A URI as Sofia read it: without a scheme it does not print back as read.
// Sofia takes what follows a '#' as the URI's fragment and prints it back
// as it came: a '>' there closes the angle brackets the print puts around
// the URI, and the rest reads as garbage.
bool FragmentReadsBack(const url_t* url) {
    return !url->url_fragment || kUriHeaderChars.All(View(url->url_fragment));
}

bool ValidUrl(const url_t* url) {
    return WholeUserPart(url) && PrintedWithItsPath(url) && FragmentReadsBack(url) &&
           ValidUri(View(url->url_scheme), View(url->url_user), View(url->url_password),
                    View(url->url_host), View(url->url_params), View(url->url_headers));
}

bool ValidDisplay(std::string_view display) {
    static constexpr KChars kDisplayChars = KChars::Printable();
    return kDisplayChars.All(display);
}

// The display name and URI of a header of name-addr / addr-spec grammar
// that the kit keeps as Sofia prints it. Sofia reads a non-token display
// name (a non-ASCII byte before the '<') as the start of an addr-spec, whose
// "URI" then holds the '<': printed between angle brackets, that value reads
// back as nothing.
bool NameAddrReadsBack(const KNameAddr& a) {
    return ValidDisplay(View(a.display)) && ValidUrl(a.url);
}

bool Token(std::string_view text) {
    return !text.empty() && kTokenChars.All(text);
}

// Reason phrase: well-formed UTF-8 text, blanks and tabs, no control
// characters (RFC 3261 25.1 Reason-Phrase).
bool Phrase(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return false;
        const size_t follow = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
        if (follow == 9 || (follow && c < 0xC2) || i + follow >= text.size() + (follow ? 0 : 1))
            return false;
        for (size_t k = 1; k <= follow; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2)
                return false;
        i += follow + 1;
    }
    return true;
}

// Sofia reads some extension methods leniently in a message (trailing bytes
// ignored) that it refuses alone; an extension CSeq is kept only when its
// printed form reads back.
bool CSeqReadsBack(uint32_t number, const std::string& method) {
    if (MethodCode(method.c_str()) != kUnknownMethod)
        return true;
    // The read-back's few allocations come from room on the stack, not the
    // heap.
    alignas(16) char area[1024];
    su_home_t* home = su_home_auto(area, sizeof area);
    if (!home)
        return false;
    const std::string text = std::to_string(number) + " " + method;
    sip_cseq_t* cseq = sip_cseq_make(home, text.c_str());
    const bool ok = cseq && cseq->cs_method_name && method == cseq->cs_method_name;
    su_home_deinit(home);
    return ok;
}

// RFC 3261 25.1 callid = word [ "@" word ].
// One pass: the words' characters and one '@' at most, neither first nor
// last.
bool ValidCallId(std::string_view id) {
    size_t ats = 0;
    bool all = true;
    for (unsigned char c : id) {
        ats += c == '@';
        all &= kWordChars.Has(c) || c == '@';
    }
    return all && !id.empty() &&
           (ats == 0 || (ats == 1 && id.front() != '@' && id.back() != '@'));
}

// The end (after its closing DQUOTE) of the RFC 3261 25.1 quoted-string that
// opens at `at`, or npos. Its text is well-formed UTF-8; a quoted-pair
// quotes an ASCII character. Control characters are refused even quoted:
// the kit hands what it keeps to the application, whose logs take no
// control character from a peer.
size_t QuotedStringEnd(std::string_view text, size_t at) {
    for (size_t i = at + 1; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"')
            return Phrase(text.substr(at + 1, i - at - 1)) ? i + 1 : std::string::npos;
        if (c == '\\' && (++i == text.size() || static_cast<unsigned char>(text[i]) >= 0x80))
            return std::string::npos;
    }
    return std::string::npos;
}

// RFC 3261 25.1 generic-param *( SEMI generic-param ), as Sofia joins them:
// token [ EQUAL gen-value ], gen-value = token / host / quoted-string.
// One pass over the text: each name, then its value, checked as read.
bool ValidGenericParams(std::string_view params) {
    const size_t n = params.size();
    if (n == 0)
        return true;
    for (size_t i = 0;;) {
        const size_t name = i;
        bool token = true;
        for (; i < n && params[i] != ';' && params[i] != '='; ++i)
            token &= kTokenChars.Has(static_cast<unsigned char>(params[i]));
        if (i == name || !token)
            return false;
        if (i < n && params[i] == '=') {
            if (++i < n && params[i] == '"') {
                i = QuotedStringEnd(params, i);
                if (i == std::string::npos)
                    return false;
            } else {
                const size_t value = i;
                bool host = true;
                for (token = true; i < n && params[i] != ';'; ++i) {
                    const unsigned char c = static_cast<unsigned char>(params[i]);
                    token &= kTokenChars.Has(c);
                    host &= kHostChars.Has(c);
                }
                if (i == value || !(token || host))
                    return false;
            }
        }
        if (i == n)
            return true;
        if (params[i] != ';')
            return false;
        ++i;
    }
}

// RFC 3261 20.42 via-branch and 19.3 tag-param: "branch" or "tag" EQUAL
// token. Sofia keeps one parameter of the name, with a value or without,
// and the kit prints the kept one and every other parameter but those of
// the name with a value: a bare or empty one would print into a header
// that reads back with another. A Via names its branch once; a second tag
// of a value (seen from peers that append their tag again) prints as the
// one kept.
// Whether the text starts with the name, in any case. The names asked for
// are lower case letters, to which only their own two cases fold (and no
// NUL: the comparison stops at the text's end).
bool StartsWithName(const char* text, std::string_view name) {
    for (size_t k = 0; k < name.size(); ++k)
        if ((text[k] | 0x20) != name[k])
            return false;
    return true;
}

bool ValuedParam(const msg_param_t* params, std::string_view name, bool once) {
    int named = 0;
    bool valued = true;
    for (; params && *params; ++params) {
        const char* p = *params;
        const size_t n = name.size();
        if (!StartsWithName(p, name) || (p[n] != '\0' && p[n] != '='))
            continue;
        ++named;
        valued = valued && p[n] == '=' && p[n + 1] != '\0';
    }
    return (named <= 1 || !once) && valued;
}

bool ValidVia(const KSipVia& v) {
    return Token(v.transport) && ValidHost(v.host) && kBranchChars.All(v.branch) &&
           ValidGenericParams(v.params);
}

bool ValidAddress(const KSipAddress& a) {
    return ValidDisplay(a.display) && ValidUri(a.uri) && kTagChars.All(a.tag) && ValidGenericParams(a.params);
}

void AppendHeader(std::string& out, const char* name, const std::string& value) {
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
}

// Sofia's msg_make with the kit's message class, with room for the
// message's records in one block of its home: msg_make's own room holds
// little more than the text, which leaves most header records one heap
// block each.
msg_t* MakeMessage(const uint8_t* data, size_t size) {
    msg_t* msg = msg_create(ReadClass(), 0);
    if (!msg)
        return nullptr;
    su_home_preload(msg_home(msg), 1, 3 * size + 2048);
    msg_iovec_t iovec[2];
    if (msg_recv_iovec(msg, iovec, 2, size, 1) != 1 || iovec[0].mv_len != size) {
        msg_destroy(msg);
        return msg_make(ReadClass(), 0, data, issize_t(size));
    }
    memcpy(iovec[0].mv_base, data, size);
    msg_recv_commit(msg, size, 1);
    if (msg_extract(msg) < 0)
        sip_object(msg)->sip_flags |= MSG_FLG_ERROR;
    return msg;
}

// The record emptied in place for the next message (no empty record built
// and moved in): what the read fills whole (a URI, an address, the Vias,
// the Contacts and the other headers, written over those of the message
// before) is left to it, its strings keep their room.
void Reset(KSipText& t) {
    t.method.clear();
    t.status = 0;
    t.phrase.clear();
    t.maxForwards = -1;
    t.callId.clear();
    t.cseq = 0;
    t.cseqMethod.clear();
    t.expires = -1;
    t.contentType.clear();
    t.body.clear();
}

// The record of a text that is no SIP message, as a fresh one: nothing of
// the message before is left in it.
void Empty(KSipText& t) {
    Reset(t);
    t.request = true;
    t.uri = KSipUri{};
    t.via.clear();
    t.from = KSipAddress{};
    t.to = KSipAddress{};
    t.contact.clear();
    t.headers.clear();
}

// The element `n` of a vector the read fills in order: the one of the
// message before at that place, or a new one after them.
template <typename T>
T& Next(std::vector<T>& items, size_t n) {
    return n < items.size() ? items[n] : items.emplace_back();
}

}  // namespace

std::string Trimmed(const std::string& text) {
    size_t from = 0, to = text.size();
    while (from < to && (text[from] == ' ' || text[from] == '\t'))
        ++from;
    while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\t' || text[to - 1] == '\r'))
        --to;
    return text.substr(from, to - from);
}


// Appends the parts in order (no temporaries of operator+).
template <typename... Parts>
void Append(std::string& out, const Parts&... parts) {
    (out.append(parts), ...);
}

std::string KSipUri::Text() const {
    std::string out;
    Append(out, scheme, ":");
    if (!user.empty()) {
        out += user;
        if (!password.empty())
            Append(out, ":", password);
        // A tel URI is its number alone.
        if (!host.empty())
            out += '@';
    }
    out += host;
    if (port)
        Append(out, ":", std::to_string(port));
    if (!params.empty())
        Append(out, ";", params);
    if (!headers.empty())
        Append(out, "?", headers);
    return out;
}

std::string KSipAddress::Text() const {
    std::string out;
    if (!display.empty())
        Append(out, display, " ");
    Append(out, "<", uri.Text(), ">");
    if (!params.empty())
        Append(out, ";", params);
    if (!tag.empty())
        Append(out, ";tag=", tag);
    return out;
}

std::string KSipVia::Text() const {
    std::string out;
    Append(out, "SIP/2.0/", transport, " ", host);
    if (port)
        Append(out, ":", std::to_string(port));
    if (!branch.empty())
        Append(out, ";branch=", branch);
    if (!params.empty())
        Append(out, ";", params);
    return out;
}

const std::string* KSipText::Header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (strcasecmp(n.c_str(), name.c_str()) == 0)
            return &v;
    return nullptr;
}

std::string KSipText::Print() const {
    std::string out;
    if (request)
        out = method + " " + uri.Text() + " SIP/2.0\r\n";
    else
        out = "SIP/2.0 " + std::to_string(status) + " " + phrase + "\r\n";
    for (const KSipVia& v : via)
        AppendHeader(out, "Via", v.Text());
    if (maxForwards >= 0)
        AppendHeader(out, "Max-Forwards", std::to_string(maxForwards));
    AppendHeader(out, "From", from.Text());
    AppendHeader(out, "To", to.Text());
    AppendHeader(out, "Call-ID", callId);
    AppendHeader(out, "CSeq", std::to_string(cseq) + " " + cseqMethod);
    for (const KSipAddress& c : contact)
        AppendHeader(out, "Contact", c.Text());
    if (expires >= 0)
        AppendHeader(out, "Expires", std::to_string(expires));
    for (const auto& [name, value] : headers)
        AppendHeader(out, name.c_str(), value);
    if (!body.empty() && !contentType.empty())
        AppendHeader(out, "Content-Type", contentType);
    AppendHeader(out, "Content-Length", std::to_string(body.size()));
    out += "\r\n";
    out += body;
    return out;
}

// One read of the text by Sofia. What the kit keeps of a received message
// must print into text that reads back the same, as the kit prints what it
// keeps: Sofia takes some malformed text leniently, so every kept field is
// checked against its RFC 3261 25.1 form here, once, rather than printed and
// read again.
bool ParseSipText(const uint8_t* data, size_t size, KSipText& out, bool* answerable, bool withoutVia) {
    if (answerable)
        *answerable = false;
    msg_t* msg = size ? MakeMessage(data, size) : nullptr;
    sip_t* sip = msg ? sip_object(msg) : nullptr;
    bool ok = sip && (sip->sip_request || sip->sip_status);
    if (!ok) {
        Empty(out);
    } else {
        Reset(out);
        out.request = sip->sip_request != nullptr;
        if (out.request) {
            Set(out.method, sip->sip_request->rq_method_name);
            FillUri(out.uri, sip->sip_request->rq_url);
        } else {
            out.uri = KSipUri{};
            out.status = sip->sip_status->st_status;
            Set(out.phrase, sip->sip_status->st_phrase);
        }
        // The Request-URI, From, To and Contacts are URIs the record keeps
        // whole.
        bool addressesKept = !out.request || KeptUrl(sip->sip_request->rq_url);
        bool viaClean = true;
        size_t vias = 0;
        for (sip_via_t* v = sip->sip_via; v; v = v->v_next) {
            KSipVia& via = Next(out.via, vias++);
            const char* protocol = v->v_protocol ? v->v_protocol : "";
            const char* slash = strrchr(protocol, '/');
            Set(via.transport, slash ? slash + 1 : protocol);
            viaClean = viaClean && strncasecmp(protocol, "SIP/2.0/", 8) == 0 && slash == protocol + 7;
            Set(via.host, v->v_host);
            via.port = Port(v->v_port);
            Set(via.branch, v->v_branch);
            Join(via.params, v->v_params, "branch=");
            viaClean = viaClean && ValidVia(via) && ValuedParam(v->v_params, "branch", true);
        }
        out.via.resize(vias);
        // RFC 3261 20.22: Max-Forwards counts down from 255 at most; a
        // larger value is read as if the header were absent (RFC 4475
        // 3.1.2.7), not kept as a count the record does not print.
        if (sip->sip_max_forwards && sip->sip_max_forwards->mf_count <= 255)
            out.maxForwards = int(sip->sip_max_forwards->mf_count);
        for (const sip_addr_t* a : {sip->sip_from, sip->sip_to})
            addressesKept =
                addressesKept && (!a || (KeptUrl(a->a_url) && ValuedParam(a->a_params, "tag", false)));
        if (sip->sip_from)
            FillAddr(out.from, sip->sip_from->a_display, sip->sip_from->a_url, sip->sip_from->a_params,
                     sip->sip_from->a_tag);
        else
            out.from = KSipAddress{};
        if (sip->sip_to)
            FillAddr(out.to, sip->sip_to->a_display, sip->sip_to->a_url, sip->sip_to->a_params,
                     sip->sip_to->a_tag);
        else
            out.to = KSipAddress{};
        if (sip->sip_call_id)
            Set(out.callId, sip->sip_call_id->i_id);
        if (sip->sip_cseq) {
            out.cseq = sip->sip_cseq->cs_seq;
            Set(out.cseqMethod, sip->sip_cseq->cs_method_name);
        }
        // RFC 3261 20.10: a Contact is "*" or a URI with its scheme.
        bool contactsNamed = true;
        size_t contacts = 0;
        for (sip_contact_t* c = sip->sip_contact; c; c = c->m_next) {
            contactsNamed = contactsNamed && (c->m_url->url_type == url_any || KeptUrl(c->m_url));
            FillAddr(Next(out.contact, contacts++), c->m_display, c->m_url, c->m_params, nullptr);
        }
        out.contact.resize(contacts);
        // A delta beyond what the record holds (68 years) is kept as that.
        if (sip->sip_expires)
            out.expires = int(std::min<unsigned long>(sip->sip_expires->ex_delta, INT_MAX));
        // The type of a body, kept with the body: one of no body (a
        // Content-Length of 0) is not printed, so it would not read back.
        if (sip->sip_content_type && sip->sip_payload && sip->sip_payload->pl_len) {
            // With its parameters: a multipart boundary, the SIP-I version.
            Set(out.contentType, sip->sip_content_type->c_type);
            for (msg_param_t const* p = sip->sip_content_type->c_params; p && *p; ++p) {
                out.contentType += ';';
                out.contentType += *p;
            }
        }
        if (sip->sip_payload)
            Set(out.body, std::string_view(sip->sip_payload->pl_data, sip->sip_payload->pl_len));
        const bool othersRead = CollectOtherHeaders(msg, out);
        const bool core = (sip->sip_via || withoutVia) && sip->sip_from && sip->sip_to && sip->sip_call_id &&
                          sip->sip_cseq;
        // RFC 3261 8.2.2: a request whose Via tells where answers go gets its
        // 400 even when From, To, Call-ID or CSeq is missing; else the
        // sender's transaction would wait for its timeout.
        if (answerable)
            *answerable = out.request && (sip->sip_via || withoutVia);
        bool clean = addressesKept && viaClean && ValidCallId(out.callId) && ValidAddress(out.from) && ValidAddress(out.to) && Token(out.cseqMethod) &&
                     CSeqReadsBack(out.cseq, out.cseqMethod) &&
                     (out.request ? ValidUri(out.uri) && Token(out.method) && out.method == out.cseqMethod
                                  : Phrase(out.phrase) && out.status >= 100 && out.status <= 699);
        clean = clean && contactsNamed;
        for (const KSipAddress& c : out.contact)
            clean = clean && ValidAddress(c);
        ok = core && clean && othersRead && !sip->sip_error;
    }
    if (msg)
        msg_destroy(msg);
    return ok;
}

std::string QuotedString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::vector<KSipAddress> ParseNameAddrList(const std::string& text) {
    std::vector<KSipAddress> out;
    if (text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        return out;
    // A Diversion value has the grammar of a Contact value (RFC 5806 3).
    su_home_t* home = static_cast<su_home_t*>(su_home_new(sizeof(su_home_t)));
    if (!home)
        return out;
    for (const sip_contact_t* m = sip_contact_make(home, text.c_str()); m; m = m->m_next)
        FillAddr(out.emplace_back(), m->m_display, m->m_url, m->m_params, nullptr);
    su_home_unref(home);
    return out;
}

long SipFrameLength(const uint8_t* data, size_t size, size_t limit) {
    if (size == 0)
        return 0;
    const char* text = reinterpret_cast<const char*>(data);
    const char* end = static_cast<const char*>(memmem(text, size, "\r\n\r\n", 4));
    if (!end)
        return size > limit ? -1 : 0;
    const size_t headerLength = size_t(end - text) + 4;
    if (headerLength > limit)
        return -1;
    long body = 0;
    for (const char* line = text; line < end;) {
        const char* next = static_cast<const char*>(memmem(line, size_t(end - line), "\r\n", 2));
        if (!next)
            next = end;
        const size_t length = size_t(next - line);
        const char* colon = static_cast<const char*>(memchr(line, ':', length));
        if (colon) {
            std::string name(line, size_t(colon - line));
            while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
                name.pop_back();
            if (strcasecmp(name.c_str(), "Content-Length") == 0 || strcasecmp(name.c_str(), "l") == 0) {
                const std::string value(colon + 1, size_t(next - colon - 1));
                char* stop = nullptr;
                const long n = strtol(value.c_str(), &stop, 10);
                while (stop && (*stop == ' ' || *stop == '\t'))
                    ++stop;
                if (n < 0 || !stop || *stop)
                    return -1;
                body = n;
            }
        }
        line = next + 2;
    }
    if (headerLength + size_t(body) > limit)
        return -1;
    return headerLength + size_t(body) <= size ? long(headerLength) + body : 0;
}

}  // namespace sipkit
