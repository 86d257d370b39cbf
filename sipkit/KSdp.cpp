/*
 * Turns SDP text into a flat list of ssc_header records and such a list back into text. ReadSdp
 * checks the m= lines, lets Sofia-SIP parse the text and copies the result into a body header,
 * media lines with their formats, and crypto headers with their keys. WriteSdp collects the
 * formats under their lines, sorts the lines by media index and has each written as audio or T.38.
 * Order in the list carries meaning: a format belongs to the line before it and a key to the
 * crypto header before it, while mediaIndex ties a crypto header to its line. Attributes without a
 * field travel as raw text in extension. The registered media profiles are the state shared
 * between calls, kept behind a mutex.
 */
#include "sipkit/KSdp.h"

#include <arpa/inet.h>
#include <strings.h>
#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include <sofia-sip/sdp.h>
#include <sofia-sip/su_alloc.h>

#include "sipkit/KSipCodes.h"
#include "sipkit/KSipHooks.h"
#include "sipkit/KSscHandle.h"

namespace sipkit {

namespace {

// The position is the mediaProfile number, used both ways by SdpTransportName and ProfileOf. Both
// have the count 7 written out, so a new entry needs those bounds changed too.
constexpr const char* kTransports[] = {"RTP/AVP",  "TCP/RTP/AVP",      "RTP/SAVP",
                                       "RTP/SAVPF", "UDP/TLS/RTP/SAVP", "UDP/TLS/RTP/SAVPF",
                                       "udptl"};
// The position is the mediaMode value; a mode of 4 or more means that no mode attribute is
// present.
constexpr const char* kModes[] = {"inactive", "recvonly", "sendonly", "sendrecv"};
// The position is the candidate type. Slot 0 is empty because type 0 marks an unknown type while
// parsing.
constexpr const char* kCandidateTypes[] = {"", "host", "srflx", "prflx", "relay"};
// The position is the cryptoSuite value; only 1 and 2 have a name here, and other suites keep
// theirs in suiteName.
constexpr const char* kSuites[] = {"", "AES_CM_128_HMAC_SHA1_80", "AES_CM_128_HMAC_SHA1_32"};

// Ties an encoding name, and where needed its clock rate, to an algorithm number. Lookups take the
// first row that fits, so the order of rows matters.
struct KAlgorithmRow {
    const char* name;
    uint32_t rate;  // 0: any
    uint8_t algorithm;
};
// DVI4 at 8000 stands before the other DVI4 rows, so DVI4 with an unknown rate of 0 becomes
// kSdpDvi4.
constexpr KAlgorithmRow kAlgorithms[] = {
    {"PCMU", 0, kSdpPcmu},
    {"GSM", 0, kSdpGsm},
    {"DVI4", 8000, kSdpDvi4},
    {"DVI4", 16000, kSdpDvi4_16000},
    {"DVI4", 11025, kSdpDvi4_11025},
    {"DVI4", 22050, kSdpDvi4_22050},
    {"PCMA", 0, kSdpPcma},
    {"G729", 0, kSdpG729},
    {"telephone-event", 0, kSdpTelephoneEvent},
    {"AMR", 0, kSdpAmr},
    {"iLBC", 0, kSdpIlbc},
    {"PELMO-INTERCONNECTION", 0, kSdpInterconnection},
};

// Guards profiles, which handles of different user agents may read while another thread registers.
std::mutex profileLock;
// Keyed by user agent and profile number, so the same number can mean different formats for two
// user agents.
std::map<std::pair<uint16_t, uint16_t>, std::deque<ssc_header>> profiles;

bool IsLine(uint16_t id) { return id == SSC_H_SDP_AUDIO_LINE || id == SSC_H_SDP_T38_LINE; }

// ---- writing ---------------------------------------------------------------

std::string AddressText(const KSdpAddress& a) {
    // INET6_ADDRSTRLEN is also long enough for IPv4. The empty start value is what comes back
    // should inet_ntop fail.
    char text[INET6_ADDRSTRLEN] = "";
    if (a.type == KSdpAddress::IPv4)
        inet_ntop(AF_INET, a.bytes.data(), text, sizeof text);
    else if (a.type == KSdpAddress::IPv6)
        inet_ntop(AF_INET6, a.bytes.data(), text, sizeof text);
    else
        return a.text;
    return text;
}

// "IN IP4 192.0.2.1"; a name is IP6 when it holds a colon.
std::string NetAddress(const KSdpAddress& a) {
    // For example the name "gw.example" gives "IN IP4 gw.example"; without a lookup the colon is
    // the only hint of IPv6.
    const bool v6 = a.type == KSdpAddress::IPv6 ||
                    (a.type == KSdpAddress::Name && a.text.find(':') != std::string::npos);
    return std::string("IN ") + (v6 ? "IP6 " : "IP4 ") + AddressText(a);
}

void Line(std::string& out, const std::string& text) {
    out += text;
    out += "\r\n";
}

// One media line with the formats that follow it. The pointers lead into the handle's headers, so
// a KLine must not outlive the WriteSdp call, nor may the headers change during it.
struct KLine {
    const ssc_header* line;
    std::vector<const ssc_header*> formats;
};

// The registered profile's header and formats; none when not registered.
std::deque<ssc_header> RegisteredProfile(uint16_t ua, uint16_t number) {
    // Returns a copy, so the caller can go on using the headers after the lock is released, even
    // if the profile is replaced meanwhile.
    std::lock_guard<std::mutex> hold(profileLock);
    auto found = profiles.find({ua, number});
    return found == profiles.end() ? std::deque<ssc_header>{} : found->second;
}

void WriteIce(std::string& out, const KSdpFields& f) {
    if (f.iceMismatch)
        Line(out, "a=ice-mismatch");
    if (!f.iceUfrag.empty())
        Line(out, "a=ice-ufrag:" + f.iceUfrag);
    if (!f.icePwd.empty())
        Line(out, "a=ice-pwd:" + f.icePwd);
    size_t n = 0;
    for (const KSdpCandidate& c : f.candidates) {
        // The limit that MediaAttribute keeps when reading holds here too, for candidates that a
        // caller put in by hand.
        if (n++ == kSdpMaxCandidates)
            break;
        std::string text = "a=candidate:" + c.foundation + " " + std::to_string(c.component) +
                           " " + c.transport + " " + std::to_string(c.priority) + " " +
                           AddressText(c.address) + " " + std::to_string(c.port) + " typ " +
                           (c.type >= 1 && c.type <= 4 ? kCandidateTypes[c.type] : "host");
        // The related address and port are written as a pair or not at all; ParseCandidate reads
        // them back from the words after the type.
        if (c.related.type != KSdpAddress::None)
            text += " raddr " + AddressText(c.related) + " rport " + std::to_string(c.relatedPort);
        Line(out, text);
    }
}

// Searches the whole handle because crypto headers need not stand next to their line: ReadSdp puts
// them behind all lines. The match is by mediaIndex alone.
void WriteCrypto(std::string& out, const ssc_handle& handle, uint8_t index) {
    for (auto it = handle.headers.begin(); it != handle.headers.end(); ++it) {
        if (it->id != SSC_H_SDP_CRYPTO || it->sdp.mediaIndex != index)
            continue;
        const uint32_t suite = it->sdp.cryptoSuite;
        std::string text = "a=crypto:" + std::to_string(it->number) + " " +
                           (suite == 1 || suite == 2 ? kSuites[suite] : it->sdp.suiteName);
        bool first = true;
        // The keys of a crypto header are the unbroken run of key headers right after it; any
        // other header ends the run. Two keys give "inline:A;inline:B", the first set off by a
        // blank and the next by a semicolon.
        for (auto key = it + 1; key != handle.headers.end() && key->id == SSC_H_SDP_KEY_PARAM;
             ++key) {
            text += first ? " " : ";";
            first = false;
            text += key->sdp.keyMethod == kSdpKeyMethodInline ? "inline:" : "";
            text += key->text;
            // The text after the first bar was stored as one piece, so a lifetime and an MKI come
            // back out together.
            if (!key->params.empty())
                text += "|" + key->params;
        }
        Line(out, text);
    }
}

std::string Transport(const KSdpFields& f) {
    // A known profile number wins over the transport text; the text counts only for a profile
    // outside the table.
    if (const char* name = SdpTransportName(f.mediaProfile))
        return name;
    return f.transport.empty() ? "RTP/AVP" : f.transport;
}

void WriteAudio(std::string& out, const ssc_handle& handle, const KLine& l, uint16_t ua) {
    const KSdpFields& f = l.line->sdp;
    // Must live as long as formats, which may point into it.
    std::deque<ssc_header> registered;
    std::vector<const ssc_header*> formats = l.formats;
    // The line's own formats replace the registered ones completely; the two sets are not merged.
    if (formats.empty()) {
        registered = RegisteredProfile(ua, f.mediaProfile);
        for (const ssc_header& h : registered)
            if (h.id == SSC_H_AUDIO_FORMAT)
                formats.push_back(&h);
    }
    if (formats.empty())
        Log(klNotice, "SDP: audio line without formats (ua=%d, index=%d, profile=%d)", ua,
            f.mediaIndex, f.mediaProfile);
    // A negative port is written as 0, the SDP value for a media that is not in use.
    std::string m = "m=audio " + std::to_string(f.port < 0 ? 0 : f.port) + " " + Transport(f);
    for (const ssc_header* format : formats)
        m += " " + std::to_string(format->number);
    Line(out, m);
    if (f.connection.type != KSdpAddress::None)
        Line(out, "c=" + NetAddress(f.connection));
    for (const ssc_header* format : formats) {
        // Without a name the algorithm table supplies one. If that has none either, the rtpmap
        // line is left out and only the number in the m= line stands for the format.
        const std::string name = !format->name.empty() ? format->name : SdpAlgorithmName(format->method);
        // A missing or zero rate becomes 8000, so a nameless kSdpPcma format numbered 8 gives
        // "a=rtpmap:8 PCMA/8000".
        const uint32_t rate = !format->values.empty() && format->values[0] ? format->values[0] : 8000;
        if (!name.empty())
            Line(out, "a=rtpmap:" + std::to_string(format->number) + " " + name + "/" +
                          std::to_string(rate));
        if (!format->text.empty())
            Line(out, "a=fmtp:" + std::to_string(format->number) + " " + format->text);
    }
    // 0xFFFF means not given. MediaAttribute accepts at most 0xFFFE, so a value that was read
    // cannot be mistaken for it.
    if (f.ptime != 0xFFFF)
        Line(out, "a=ptime:" + std::to_string(f.ptime));
    if (f.maxptime != 0xFFFF)
        Line(out, "a=maxptime:" + std::to_string(f.maxptime));
    if (f.mediaMode < 4)
        Line(out, std::string("a=") + kModes[f.mediaMode]);
    if (f.rtcp) {
        std::string rtcp = "a=rtcp:" + std::to_string(f.rtcpPort);
        if (f.rtcpAddress.type != KSdpAddress::None)
            rtcp += " " + NetAddress(f.rtcpAddress);
        Line(out, rtcp);
    }
    WriteIce(out, f);
    WriteCrypto(out, handle, f.mediaIndex);
    // Holds whole lines with their line ends, as Extension builds them, so it is added without
    // Line.
    out += f.extension;
}

void WriteT38(std::string& out, const KLine& l, uint16_t ua) {
    const KSdpFields& f = l.line->sdp;
    Line(out, "m=image " + std::to_string(f.port < 0 ? 0 : f.port) + " " +
                  // An RTP profile would need payload numbers, not "t38":
                  // the kit carries T.38 over UDPTL.
                  (f.mediaProfile <= kSdpUdptl || f.transport.empty() ? "udptl" : f.transport) +
                  " t38");
    if (f.connection.type != KSdpAddress::None)
        Line(out, "c=" + NetAddress(f.connection));
    // The registered profile's values stand where the line gives none:
    // version, max bit rate, fill bit removal, MMR, JBIG, rate management,
    // max buffer, (max datagram: only the line's), UDP EC.
    std::vector<uint32_t> p;
    // Only a record with 11 values or more counts. The first two are dropped, which leaves at
    // least slots 0 to 8, the highest slot used below. With several such records the last one
    // wins.
    for (const ssc_header& h : RegisteredProfile(ua, f.mediaProfile))
        if (h.id == SSC_H_T38_MEDIA_PROFILE && h.values.size() >= 11)
            p.assign(h.values.begin() + 2, h.values.end());
    // A negative value on the line means not given; 0 is a real value and keeps the registered one
    // from being used.
    auto number = [&](const char* name, int32_t own, size_t slot) {
        if (own >= 0)
            Line(out, std::string("a=") + name + ":" + std::to_string(own));
        else if (!p.empty())
            Line(out, std::string("a=") + name + ":" + std::to_string(p[slot]));
    };
    // The line or the profile is enough to set a flag, which is written as a bare name without a
    // value.
    auto flag = [&](const char* name, bool own, size_t slot) {
        if (own || (!p.empty() && p[slot]))
            Line(out, std::string("a=") + name);
    };
    // The line's own word is written unchanged. A registered number becomes one or two for 1 or 2,
    // and any other number writes nothing.
    auto word = [&](const char* name, const std::string& own, size_t slot, const char* one,
                    const char* two) {
        std::string value = own;
        if (value.empty() && !p.empty())
            value = p[slot] == 1 ? one : p[slot] == 2 ? two : "";
        if (!value.empty())
            Line(out, std::string("a=") + name + ":" + value);
    };
    number("T38FaxVersion", f.t38Version, 0);
    number("T38MaxBitRate", f.t38MaxBitRate, 1);
    flag("T38FaxFillBitRemoval", f.t38FillBitRemoval, 2);
    flag("T38FaxTranscodingMMR", f.t38Mmr, 3);
    flag("T38FaxTranscodingJBIG", f.t38Jbig, 4);
    word("T38FaxRateManagement", f.t38RateManagement, 5, "localTCF", "transferredTCF");
    number("T38FaxMaxBuffer", f.t38MaxBuffer, 6);
    // Slot 7 is left unused because this value comes from the line alone.
    if (f.t38MaxDatagram >= 0)
        Line(out, "a=T38FaxMaxDatagram:" + std::to_string(f.t38MaxDatagram));
    word("T38FaxUdpEC", f.t38UdpEc, 8, "t38UDPFEC", "t38UDPRedundancy");
    WriteIce(out, f);
    out += f.extension;
}

// ---- reading ---------------------------------------------------------------

std::string Text(const char* s) { return s ? s : ""; }

// The numeric forms are tried first and whatever is neither becomes a name, kept as text without a
// lookup. Empty text gives type None, which the writers take as no address.
KSdpAddress AddressOf(const std::string& text) {
    KSdpAddress a;
    if (text.empty())
        return a;
    if (inet_pton(AF_INET, text.c_str(), a.bytes.data()) == 1)
        a.type = KSdpAddress::IPv4;
    else if (inet_pton(AF_INET6, text.c_str(), a.bytes.data()) == 1)
        a.type = KSdpAddress::IPv6;
    else
        a.type = KSdpAddress::Name, a.text = text;
    return a;
}

KSdpAddress AddressOf(const sdp_connection_t* c) {
    // Sofia keeps connections as a linked list; the first one is used, and null gives type None.
    return c ? AddressOf(Text(c->c_address)) : KSdpAddress{};
}

bool Number(const std::string& text, long min, long max, long& out) {
    if (text.empty())
        return false;
    char* end = nullptr;
    const long v = strtol(text.c_str(), &end, 10);
    // The whole text must be used up, so "20ms" fails. An overflowing number is clamped by strtol
    // to the ends of long and then fails the range check. On failure out is left untouched.
    if (*end || v < min || v > max)
        return false;
    out = v;
    return true;
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        // Runs of blanks count as one separator and blanks at the end add no word: "a  b " gives
        // "a" and "b".
        const size_t start = text.find_first_not_of(' ', at);
        if (start == std::string::npos)
            break;
        const size_t end = text.find(' ', start);
        words.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        at = end == std::string::npos ? text.size() : end;
    }
    return words;
}

// RFC 5245 15.1: foundation component transport priority address port typ
// type [raddr address rport port] *(extension).
bool ParseCandidate(const std::string& value, KSdpCandidate& c) {
    const std::vector<std::string> w = Words(value);
    long component = 0, priority = 0, port = 0;
    // The eight words up to the type are required. When this fails the caller keeps the attribute
    // as raw text instead of losing it.
    if (w.size() < 8 || w[6] != "typ" || !Number(w[1], 1, 256, component) ||
        !Number(w[3], 0, 0xFFFFFFFFL, priority) || !Number(w[5], 0, 65535, port))
        return false;
    c.foundation = w[0];
    c.component = uint32_t(component);
    c.transport = w[2];
    c.priority = uint32_t(priority);
    c.address = AddressOf(w[4]);
    c.port = uint16_t(port);
    c.type = 0;
    for (uint8_t t = 1; t <= 4; ++t)
        if (w[7] == kCandidateTypes[t])
            c.type = t;
    // A type outside the table is refused rather than guessed; c is then partly filled, and the
    // caller discards it.
    if (!c.type)
        return false;
    // Name and value pairs follow the type. Unknown pairs are skipped, and a last name without a
    // value is not read.
    for (size_t i = 8; i + 1 < w.size(); i += 2) {
        long rport = 0;
        if (w[i] == "raddr")
            c.related = AddressOf(w[i + 1]);
        else if (w[i] == "rport" && Number(w[i + 1], 0, 65535, rport))
            c.relatedPort = uint16_t(rport);
    }
    return true;
}

// RFC 4568 9.1: tag suite key-params [session-params]; key-params are
// "inline:" key ["|" lifetime] ["|" MKI ":" length], joined by ";".
bool ParseCrypto(const std::string& value, uint8_t index, std::deque<ssc_header>& out) {
    const std::vector<std::string> w = Words(value);
    long tag = 0;
    if (w.size() < 3 || !Number(w[0], 0, 999999999, tag))
        return false;
    ssc_header crypto;
    crypto.id = SSC_H_SDP_CRYPTO;
    crypto.number = uint32_t(tag);
    crypto.sdp.mediaIndex = index;
    crypto.sdp.cryptoForm = kSdpCryptoSrtpForm;
    // Stays in force unless the name is one of the two in the table; suiteName keeps the text so
    // that WriteCrypto can write any suite.
    crypto.sdp.cryptoSuite = kSdpOtherSuite;
    crypto.sdp.suiteName = w[1];
    for (uint32_t s = 1; s <= 2; ++s)
        if (w[1] == kSuites[s])
            crypto.sdp.cryptoSuite = s;
    // Collected apart, so that a bad key late in the list leaves out without a half-read crypto
    // header.
    std::vector<ssc_header> keys;
    size_t at = 0;
    const std::string& params = w[2];
    // The comparison includes the end, so a closing ";" yields one more, empty piece, which has no
    // colon and refuses the attribute. For "inline:A;inline:B" the pieces start at 0 and 9, and at
    // then becomes 18, past the size of 17.
    while (at <= params.size()) {
        size_t end = params.find(';', at);
        if (end == std::string::npos)
            end = params.size();
        const std::string one = params.substr(at, end - at);
        ssc_header key;
        key.id = SSC_H_SDP_KEY_PARAM;
        const size_t colon = one.find(':');
        if (colon == std::string::npos)
            return false;
        key.sdp.keyMethod = one.compare(0, colon, "inline") == 0 ? kSdpKeyMethodInline : 0;
        const std::string info = one.substr(colon + 1);
        const size_t bar = info.find('|');
        // Only the first bar splits: "KEY|2^20|1:4" gives the text "KEY" and the params
        // "2^20|1:4". Without a bar the whole piece is the key.
        key.text = info.substr(0, bar);
        if (bar != std::string::npos)
            key.params = info.substr(bar + 1);
        keys.push_back(std::move(key));
        at = end + 1;
    }
    out.push_back(std::move(crypto));
    out.insert(out.end(), keys.begin(), keys.end());
    return true;
}

void Extension(std::string& to, const sdp_attribute_t* a) {
    to += "a=" + Text(a->a_name);
    // An attribute without a value gets no colon, so "a=name" and "a=name:" stay different.
    if (a->a_value)
        to += ":" + Text(a->a_value);
    to += "\r\n";
}

// a=rtcp:port [IN IP4|IP6 address] (RFC 3605).
bool ParseRtcp(const std::string& value, KSdpFields& f) {
    const std::vector<std::string> w = Words(value);
    long port = 0;
    if (w.empty() || !Number(w[0], 0, 65535, port))
        return false;
    f.rtcp = true;
    f.rtcpPort = uint16_t(port);
    // The address is the fourth word, after "IN" and the address type. With fewer words only the
    // port is taken and the address stays None.
    if (w.size() >= 4)
        f.rtcpAddress = AddressOf(w[3]);
    return true;
}

// An a= line of a media that has a field; false leaves it to the extension.
bool MediaAttribute(const std::string& name, const std::string& value, bool image,
                    ssc_header& line, std::deque<ssc_header>& crypto) {
    KSdpFields& f = line.sdp;
    long n = 0;
    for (uint8_t mode = 0; mode < 4; ++mode)
        if (name == kModes[mode]) {
            f.mediaMode = mode;
            return true;
        }
    // A value out of range falls through to the false at the end, so the caller keeps the
    // attribute as raw text. The T.38 numbers below work the same way.
    if (name == "ptime" && Number(value, 0, 0xFFFE, n))
        return f.ptime = uint16_t(n), true;
    if (name == "maxptime" && Number(value, 0, 0xFFFE, n))
        return f.maxptime = uint16_t(n), true;
    if (name == "rtcp")
        return ParseRtcp(value, f);
    if (name == "ice-ufrag")
        return f.iceUfrag = value, true;
    if (name == "ice-pwd")
        return f.icePwd = value, true;
    if (name == "ice-mismatch")
        return f.iceMismatch = true;
    if (name == "candidate") {
        KSdpCandidate c;
        if (!ParseCandidate(value, c))
            return false;
        // At most 32 per line, as the record holds; the rest are dropped.
        if (f.candidates.size() < kSdpMaxCandidates)
            f.candidates.push_back(std::move(c));
        return true;
    }
    // For an image line a crypto attribute is not parsed; it goes to the extension.
    if (name == "crypto" && !image)
        return ParseCrypto(value, f.mediaIndex, crypto);
    if (!image)
        return false;
    // The T.38 names are compared without regard to case, unlike the names above.
    if (strcasecmp(name.c_str(), "T38FaxVersion") == 0 && Number(value, 0, 255, n))
        return f.t38Version = int32_t(n), true;
    if (strcasecmp(name.c_str(), "T38MaxBitRate") == 0 && Number(value, 0, 0x7FFFFFFF, n))
        return f.t38MaxBitRate = int32_t(n), true;
    if (strcasecmp(name.c_str(), "T38FaxMaxBuffer") == 0 && Number(value, 0, 0x7FFFFFFF, n))
        return f.t38MaxBuffer = int32_t(n), true;
    if (strcasecmp(name.c_str(), "T38FaxMaxDatagram") == 0 && Number(value, 0, 0x7FFFFFFF, n))
        return f.t38MaxDatagram = int32_t(n), true;
    // The bare attribute has an empty value and counts as set; only the value "0" clears the flag.
    if (strcasecmp(name.c_str(), "T38FaxFillBitRemoval") == 0)
        return f.t38FillBitRemoval = value != "0", true;
    if (strcasecmp(name.c_str(), "T38FaxTranscodingMMR") == 0)
        return f.t38Mmr = value != "0", true;
    if (strcasecmp(name.c_str(), "T38FaxTranscodingJBIG") == 0)
        return f.t38Jbig = value != "0", true;
    if (strcasecmp(name.c_str(), "T38FaxRateManagement") == 0)
        return f.t38RateManagement = value, true;
    if (strcasecmp(name.c_str(), "T38FaxUdpEC") == 0)
        return f.t38UdpEc = value, true;
    return false;
}

// a=rtpmap:pt name/rate[/channels] or a=fmtp:pt text of a format of the
// m= line; false for any other attribute.
bool OwnFormatAttribute(const std::string& name, const std::string& value,
                        std::vector<ssc_header>& formats) {
    if (name != "rtpmap" && name != "fmtp")
        return false;
    const size_t blank = value.find(' ');
    long pt = 0;
    // Payload numbers go from 0 to 127. Without a blank after the number there is nothing to
    // store, and the attribute is left to the extension.
    if (blank == std::string::npos || !Number(value.substr(0, blank), 0, 127, pt))
        return false;
    for (ssc_header& f : formats) {
        if (f.number != uint32_t(pt))
            continue;
        const std::string rest = value.substr(blank + 1);
        if (name == "fmtp") {
            f.text = rest;
            return true;
        }
        const size_t slash = rest.find('/');
        long rate = 0;
        // The rate is what stands between the first slash and the next one or the end:
        // "L16/44100/2" gives 44100, and the channel count is not kept.
        if (slash == std::string::npos ||
            !Number(rest.substr(slash + 1, rest.find('/', slash + 1) - slash - 1), 1, 0x7FFFFFFF, rate))
            return false;
        f.name = rest.substr(0, slash);
        f.values = {uint32_t(rate)};
        return true;
    }
    // The number is not among the formats of the m= line, so there is no record to hold the
    // attribute.
    return false;
}

uint8_t ProfileOf(const sdp_media_t* m) {
    const std::string name = Text(m->m_proto_name);
    // The first table entry that matches, in any case of letters, gives the number. Other names
    // become kSdpNoProfile, and ReadMedia keeps the text in transport so that it can be written
    // again.
    for (uint8_t p = 0; p < 7; ++p)
        if (strcasecmp(name.c_str(), kTransports[p]) == 0)
            return p;
    return kSdpNoProfile;
}

void ReadMedia(const sdp_media_t* m, uint8_t index, std::deque<ssc_header>& out) {
    const bool image = m->m_type == sdp_media_image;
    ssc_header line;
    line.id = image ? SSC_H_SDP_T38_LINE : SSC_H_SDP_AUDIO_LINE;
    KSdpFields& f = line.sdp;
    f.mediaIndex = index;
    f.mediaProfile = ProfileOf(m);
    f.transport = Text(m->m_proto_name);
    f.port = int32_t(m->m_port);
    f.connection = AddressOf(m->m_connections);
    std::deque<ssc_header> crypto;
    // Sofia reads a=rtpmap and a=fmtp only for the RTP transports it
    // knows; for the others (TCP/RTP/AVP, the DTLS ones) the formats are
    // taken from the m= line and those attributes here.
    std::vector<ssc_header> own;
    if (!image && !m->m_rtpmaps)
        for (const sdp_list_t* l = m->m_format; l; l = l->l_next) {
            long pt = 0;
            // A format that is not a payload number is passed over; the rest of the line is still
            // read.
            if (!Number(Text(l->l_text), 0, 127, pt))
                continue;
            ssc_header format;
            format.id = SSC_H_AUDIO_FORMAT;
            format.number = uint32_t(pt);
            // Rate 0 means not known yet. The slot must exist, because values[0] is read below
            // even when no rtpmap line came.
            format.values = {0};
            own.push_back(std::move(format));
        }
    // Each attribute ends in one place: with a format of this line, in a field or crypto header,
    // or else in the extension, so attributes that are not understood are kept.
    for (const sdp_attribute_t* a = m->m_attributes; a; a = a->a_next) {
        if (!own.empty() && a->a_name && OwnFormatAttribute(Text(a->a_name), Text(a->a_value), own))
            continue;
        if (!a->a_name || !MediaAttribute(Text(a->a_name), Text(a->a_value), image, line, crypto))
            Extension(f.extension, a);
    }
    // The line goes in before its formats, because WriteSdp gives a format to the last line before
    // it.
    out.push_back(std::move(line));
    for (ssc_header& format : own) {
        // Worked out only now, after all attributes, since the name and rate come from the rtpmap
        // line. Without one, name and rate are empty and 0, and a number below 35 stands for
        // itself.
        format.method = SdpAlgorithmOf(format.name, format.values[0], int(format.number));
        out.push_back(std::move(format));
    }
    if (!image) {
        for (const sdp_rtpmap_t* rm = m->m_rtpmaps; rm; rm = rm->rm_next) {
            ssc_header format;
            format.id = SSC_H_AUDIO_FORMAT;
            format.number = rm->rm_pt;
            format.name = Text(rm->rm_encoding);
            format.text = Text(rm->rm_fmtp);
            format.values = {uint32_t(rm->rm_rate)};
            format.method = SdpAlgorithmOf(format.name, uint32_t(rm->rm_rate), int(rm->rm_pt));
            out.push_back(std::move(format));
        }
    }
    out.insert(out.end(), crypto.begin(), crypto.end());
}

// RFC 4566 token characters.
bool IsTokenChar(char c) {
    // The test for NUL is needed because strchr finds the end of its string when asked for NUL.
    // The cast keeps bytes above 127 from reaching isalnum as negative values.
    return isalnum(uint8_t(c)) || (c && strchr("!#$%&'*+-.^_`{|}~", c) != nullptr);
}

bool IsToken(const std::string& w) {
    return !w.empty() && std::all_of(w.begin(), w.end(), IsTokenChar);
}

// RFC 4566 5.14: m=<media> <port>[/<number>] <proto> <fmt> ..., proto
// being tokens joined by '/'.
bool IsMediaLine(const std::string& line) {
    // Drops "m=" first, so the words are media, port, proto and then the formats.
    const std::vector<std::string> w = Words(line.substr(2));
    if (w.size() < 3 || !IsToken(w[0]))
        return false;
    const size_t slash = w[1].find('/');
    auto digits = [](const std::string& d) {
        return !d.empty() && std::all_of(d.begin(), d.end(), [](char c) { return isdigit(uint8_t(c)); });
    };
    // Without a slash the first substr takes the whole word, so both "5004" and "5004/2" pass
    // while "5004/" fails.
    if (!digits(w[1].substr(0, slash)) || (slash != std::string::npos && !digits(w[1].substr(slash + 1))))
        return false;
    // The comparison includes the end, so an empty part is found at any place: "RTP//AVP" and
    // "RTP/" both fail.
    for (size_t at = 0; at <= w[2].size();) {
        size_t end = w[2].find('/', at);
        if (end == std::string::npos)
            end = w[2].size();
        if (!IsToken(w[2].substr(at, end - at)))
            return false;
        at = end + 1;
    }
    // A line without formats passes this test; a format that contains '/' does not, as that is no
    // token character.
    return std::all_of(w.begin() + 3, w.end(), IsToken);
}

// Sofia-SIP 1.12 loops without end, allocating, on some m= lines that the
// grammar does not allow (a proto holding "::", a format of a non-RTP
// transport starting with '/'): every m= line is checked before the text
// goes to sdp_parse.
bool MediaLinesWellFormed(const std::string& text, std::string& bad) {
    // Sofia ends a line at a bare CR as well as at LF, and drops the blanks
    // that start a line.
    for (size_t at = 0; at < text.size();) {
        // After a CR LF pair the next round starts at the LF and sees an empty line, which passes.
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        while (at < end && (text[at] == ' ' || text[at] == '\t'))
            ++at;
        if (text.compare(at, 2, "m=") == 0) {
            const std::string line = text.substr(at, end - at);
            if (!IsMediaLine(line)) {
                // Set only on failure, for the error text of ReadSdp.
                bad = line;
                return false;
            }
        }
        at = end + 1;
    }
    return true;
}

// Ties Sofia's memory home to a scope, so that each return from ReadSdp releases it. The array of
// one lets home be passed where Sofia wants a pointer.
struct KHome {
    KHome() { su_home_init(home); }
    ~KHome() { su_home_deinit(home); }
    su_home_t home[1] = {};
};

}  // namespace

// Null for a number outside the table tells Transport to fall back to the line's own text.
const char* SdpTransportName(uint8_t profile) {
    return profile < 7 ? kTransports[profile] : nullptr;
}

uint8_t SdpAlgorithmOf(const std::string& name, uint32_t rate, int payloadType) {
    // The name decides first, and a rate of 0 on either side fits. DVI4 at 16000 gives
    // kSdpDvi4_16000, while DVI4 at 44100 fits no row and goes on to the payload number.
    for (const KAlgorithmRow& row : kAlgorithms)
        if (strcasecmp(name.c_str(), row.name) == 0 && (!row.rate || !rate || row.rate == rate))
            return row.algorithm;
    // Numbers below 35 have a fixed meaning in RTP and serve as the algorithm number themselves; a
    // dynamic one such as 97 says nothing without a known name.
    if (payloadType >= 0 && payloadType < 35)
        return uint8_t(payloadType);
    return kSdpUnknownAlgorithm;
}

// The DVI4 variants all give the same name, so the rate must come from the format. An empty result
// makes WriteAudio leave out the rtpmap line.
const char* SdpAlgorithmName(uint8_t algorithm) {
    for (const KAlgorithmRow& row : kAlgorithms)
        if (row.algorithm == algorithm)
            return row.name;
    return "";
}

uint64_t NewSdpSessionId() {
    uint64_t id = 0;
    // WriteSdp takes 0 as no id given, so 0 must not be returned. The test comes after the mask,
    // which can itself leave 0 when only the top bit was set.
    while (id == 0) {
        if (getrandom(&id, sizeof id, 0) != ssize_t(sizeof id))
            Trap(3, "getrandom failed");
        // Kept below 2^63 so that readers that hold it signed agree.
        id &= 0x7FFFFFFFFFFFFFFFULL;
    }
    return id;
}

// Only direct parents count: a key belongs to its crypto header, not to the body, and a parent not
// named here has no sub-headers.
bool IsSubHeaderOf(uint16_t parent, uint16_t id) {
    if (parent == SSC_H_SDP_BODY)
        return IsLine(id) || id == SSC_H_AUDIO_FORMAT;
    if (parent == SSC_H_SDP_CRYPTO)
        return id == SSC_H_SDP_KEY_PARAM;
    if (parent == SSC_H_AUDIO_MEDIA_PROFILE)
        return id == SSC_H_AUDIO_FORMAT;
    if (parent == SSC_H_RTP_MEDIA_EVENT)
        return id == SSC_H_RTP_MEDIA_FORMAT;
    return false;
}

std::string WriteSdp(const ssc_handle& handle, uint16_t ua) {
    auto body = std::find_if(handle.headers.begin(), handle.headers.end(),
                             [](const ssc_header& h) { return h.id == SSC_H_SDP_BODY; });
    // Without a body header the result is the empty string, which a caller can tell from real SDP
    // because that starts with "v=0".
    if (body == handle.headers.end())
        return {};
    // A format belongs to the last line before it, wherever the crypto
    // headers stand in between.
    std::vector<KLine> lines;
    // Stops at the next body header, so only lines of the first body are written. A format that
    // comes before any line has no owner and is passed over.
    for (auto it = body + 1; it != handle.headers.end() && it->id != SSC_H_SDP_BODY; ++it) {
        if (IsLine(it->id))
            lines.push_back({&*it, {}});
        else if (it->id == SSC_H_AUDIO_FORMAT && !lines.empty())
            lines.back().formats.push_back(&*it);
    }
    // The m= lines must come out in media index order whatever the order of the headers; stable,
    // so lines with equal indexes keep theirs.
    std::stable_sort(lines.begin(), lines.end(), [](const KLine& a, const KLine& b) {
        return a.line->sdp.mediaIndex < b.line->sdp.mediaIndex;
    });
    const KSdpFields& s = body->sdp;
    // Without an origin address the session's connection address is used, and without that one
    // 0.0.0.0.
    const KSdpAddress& origin = s.origin.type != KSdpAddress::None ? s.origin : s.connection;
    std::string out;
    Line(out, "v=0");
    // A stored id is repeated, but an id of 0 draws a new one on each call. To keep the same id
    // over several texts, the caller must store it in the body header.
    Line(out, "o=- " + std::to_string(s.sessionId ? s.sessionId : NewSdpSessionId()) + " " +
                  (s.version.empty() ? std::string("0") : s.version) + " " +
                  (origin.type != KSdpAddress::None ? NetAddress(origin) : "IN IP4 0.0.0.0"));
    Line(out, "s=-");
    if (s.connection.type != KSdpAddress::None)
        Line(out, "c=" + NetAddress(s.connection));
    Line(out, "t=0 0");
    if (!s.iceUfrag.empty())
        Line(out, "a=ice-ufrag:" + s.iceUfrag);
    if (!s.icePwd.empty())
        Line(out, "a=ice-pwd:" + s.icePwd);
    // Session attributes go before the first m= line; after it they would belong to that media.
    out += s.extension;
    for (const KLine& l : lines) {
        if (l.line->id == SSC_H_SDP_T38_LINE)
            WriteT38(out, l, ua);
        else
            WriteAudio(out, handle, l, ua);
    }
    return out;
}

bool ReadSdp(const std::string& text, std::deque<ssc_header>& headers, std::string* error) {
    // Sofia reads to the first NUL, which no SDP text holds.
    if (text.find('\0') != std::string::npos) {
        if (error)
            *error = "NUL in the text";
        return false;
    }
    std::string bad;
    if (!MediaLinesWellFormed(text, bad)) {
        if (error)
            *error = "malformed media line \"" + bad.substr(0, 80) + "\"";
        return false;
    }
    KHome home;
    // Mode attributes are read here, so that an absent one stays absent.
    sdp_parser_t* parser =
        sdp_parse(home.home, text.data(), issize_t(text.size()), sdp_f_mode_manual);
    const sdp_session_t* sdp = sdp_session(parser);
    if (!sdp) {
        // The message is copied before the parser is freed, as it belongs to the parser.
        if (error)
            *error = Text(sdp_parsing_error(parser));
        sdp_parser_free(parser);
        return false;
    }
    // Everything is gathered here first, so headers is unchanged whenever the function returns
    // false.
    std::deque<ssc_header> out;
    ssc_header body;
    body.id = SSC_H_SDP_BODY;
    if (sdp->sdp_origin) {
        body.sdp.sessionId = sdp->sdp_origin->o_id;
        body.sdp.version = std::to_string(sdp->sdp_origin->o_version);
        body.sdp.origin = AddressOf(sdp->sdp_origin->o_address);
    } else {
        body.sdp.version.clear();
    }
    body.sdp.connection = AddressOf(sdp->sdp_connection);
    // Only the two ICE attributes have fields at session level. The others stay as text in the
    // body's extension and are not passed on to the media lines.
    for (const sdp_attribute_t* a = sdp->sdp_attributes; a; a = a->a_next) {
        const std::string name = Text(a->a_name);
        if (name == "ice-ufrag")
            body.sdp.iceUfrag = Text(a->a_value);
        else if (name == "ice-pwd")
            body.sdp.icePwd = Text(a->a_value);
        else
            Extension(body.sdp.extension, a);
    }
    out.push_back(std::move(body));
    std::deque<ssc_header> crypto;
    uint8_t index = 0;
    // The index counts every media, also those not read: for audio, video and image the two lines
    // read get 0 and 2, their places in the text.
    for (const sdp_media_t* m = sdp->sdp_media; m; m = m->m_next, ++index)
        if (m->m_type == sdp_media_audio || m->m_type == sdp_media_image)
            ReadMedia(m, index, out);
    // The session and media records go with the parser, so all that is needed has been copied into
    // out by now.
    sdp_parser_free(parser);
    // Sofia takes a c= line whose address is empty ("c=IN IP6 /0"): a line
    // left without any address to send to is no usable offer or answer.
    if (out.front().sdp.connection.type == KSdpAddress::None)
        for (const ssc_header& h : out)
            if ((h.id == SSC_H_SDP_AUDIO_LINE || h.id == SSC_H_SDP_T38_LINE) &&
                h.sdp.connection.type == KSdpAddress::None) {
                if (error)
                    *error = "a media line has no connection address";
                return false;
            }
    // The crypto headers follow the body, each with its keys.
    std::deque<ssc_header> lines, keys;
    // Splitting keeps the order within each group, so each key still follows its crypto header and
    // each format its line.
    for (ssc_header& h : out)
        (h.id == SSC_H_SDP_CRYPTO || h.id == SSC_H_SDP_KEY_PARAM ? keys : lines).push_back(std::move(h));
    // Added behind what the caller already has; existing headers are not replaced.
    headers.insert(headers.end(), lines.begin(), lines.end());
    headers.insert(headers.end(), keys.begin(), keys.end());
    return true;
}

void SetMediaProfile(uint16_t ua, uint16_t number, const std::deque<ssc_header>& headers) {
    std::lock_guard<std::mutex> hold(profileLock);
    // Replaces the earlier profile of that number as a whole. Texts already being written keep
    // their own copy.
    profiles[{ua, number}] = headers;
}

// Removes the profiles of every user agent at once; lines that relied on one are then written from
// their own values only.
void ClearMediaProfiles() {
    std::lock_guard<std::mutex> hold(profileLock);
    profiles.clear();
}

}  // namespace sipkit
