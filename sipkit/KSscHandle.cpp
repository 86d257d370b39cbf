#include "sipkit/KSscHandle.h"

#include <strings.h>

#include <cstring>

#include <atomic>
#include <cstdlib>

#include "sipkit/KSipCodes.h"
#include "sipkit/KSipHooks.h"
#include "sipkit/KSipStack.h"

using namespace sipkit;

namespace {

std::atomic<long> liveHandles{0};

struct KIdRow {
    uint8_t id;
    uint8_t code;
};
constexpr KIdRow kIdToCode[] = {
    {SSC_M_ID_INVITE, kInvite}, {SSC_M_ID_BYE, kBye}, {SSC_M_ID_REGISTER, kRegister},
    {SSC_M_ID_ACK, kAck}, {SSC_M_ID_OPTIONS, kOptions}, {SSC_M_ID_CANCEL, kCancel},
    {SSC_M_ID_INFO, kInfo}, {SSC_M_ID_PRACK, kPrack}, {SSC_M_ID_SUBSCRIBE, kSubscribe},
    {SSC_M_ID_NOTIFY, kNotify}, {SSC_M_ID_REFER, kRefer}, {SSC_M_ID_UPDATE, kUpdate},
    {SSC_M_ID_MESSAGE, kMessage}, {SSC_M_ID_INVITE_CO, kInvite + kRs},
    {SSC_M_ID_BYE_CO, kBye + kRs}, {SSC_M_ID_REGISTER_CO, kRegister + kRs},
    {SSC_M_ID_OPTIONS_CO, kOptions + kRs}, {SSC_M_ID_CANCEL_CO, kCancel + kRs},
    {SSC_M_ID_INFO_CO, kInfo + kRs}, {SSC_M_ID_PRACK_CO, kPrack + kRs},
    {SSC_M_ID_SUBSCRIBE_CO, kSubscribe + kRs}, {SSC_M_ID_NOTIFY_CO, kNotify + kRs},
    {SSC_M_ID_REFER_CO, kRefer + kRs}, {SSC_M_ID_UPDATE_CO, kUpdate + kRs},
    {SSC_M_ID_MESSAGE_CO, kMessage + kRs}, {SSC_M_ID_PROFILE, SSC_PROFILE_REG_RQ},
    {SSC_M_ID_PROFILE_REMOVE, SSC_PROFILE_REMOVE_RQ}, {SSC_M_ID_CLOSE_SESSION, kCloseSession},
    {SSC_M_ID_MEDIA_PROFILE, SSC_MEDIA_PROFILE_REG_RQ},
    {SSC_M_ID_PARAM_SESSION, SSC_PARAM_SESSION_RQ},
    {SSC_M_ID_CLOSE_SESSION_CO, kCloseSession + kRs},
};

void PutString(std::vector<uint8_t>& out, const std::string& s) {
    const uint32_t n = uint32_t(s.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(n >> (8 * i)));
    out.insert(out.end(), s.begin(), s.end());
}

bool GetString(const std::vector<uint8_t>& in, size_t& at, std::string& s) {
    if (at + 4 > in.size())
        return false;
    const uint32_t n = uint32_t(in[at]) | uint32_t(in[at + 1]) << 8 | uint32_t(in[at + 2]) << 16 |
                       uint32_t(in[at + 3]) << 24;
    at += 4;
    if (n > in.size() - at)
        return false;
    s.assign(in.begin() + long(at), in.begin() + long(at + n));
    at += n;
    return true;
}

ssc_header Address(uint16_t id, const KSipAddress& a) {
    ssc_header h;
    h.id = id;
    h.display = a.display;
    h.uri = a.uri;
    h.tag = a.tag;
    h.params = a.params;
    return h;
}

}  // namespace

ssc_handle* ssc_alloc_handle() {
    ++liveHandles;
    return new ssc_handle;
}

void ssc_free_handle(ssc_handle* handle) {
    if (!handle)
        return;
    --liveHandles;
    delete handle;
}

void ssc_init_handle(ssc_handle* handle, uint8_t message_id) {
    handle->message_id = message_id;
    handle->profile = kNoProfile;
    handle->headers.clear();
}

ssc_header* ssc_alloc_header_id(ssc_handle* handle, uint16_t header_id, int) {
    if (!handle)
        return nullptr;
    handle->headers.emplace_back();
    handle->headers.back().id = header_id;
    return &handle->headers.back();
}

ssc_header* ssc_alloc_sub_header(ssc_handle* handle, ssc_header* parent, uint16_t header_id) {
    // Sub-headers are appended: they belong to the last parent before them.
    if (!handle || !parent)
        return nullptr;
    return ssc_alloc_header_id(handle, header_id, 1);
}

namespace {

// A header of a parent kind of `id` ends the sub-headers of the parent
// before it: a format (111) belongs to the last media line or media
// profile, a media line to the last body, a key parameter to the last
// crypto header.
bool EndsSubHeaders(uint16_t parent, uint16_t id) {
    if (id == parent)
        return true;
    if (parent == SSC_H_SDP_AUDIO_LINE || parent == SSC_H_SDP_T38_LINE)
        return id == SSC_H_SDP_AUDIO_LINE || id == SSC_H_SDP_T38_LINE || id == SSC_H_SDP_BODY;
    return false;
}

bool IsSubHeader(uint16_t parent, uint16_t id) {
    if (parent == SSC_H_SDP_AUDIO_LINE || parent == SSC_H_SDP_T38_LINE)
        return id == SSC_H_AUDIO_FORMAT;
    return IsSubHeaderOf(parent, id);
}

}  // namespace

ssc_header* ssc_copy_header(ssc_handle* to, const ssc_handle* from, const ssc_header* header) {
    if (!to || !from || !header)
        return nullptr;
    auto it = from->headers.begin();
    while (it != from->headers.end() && &*it != header)
        ++it;
    if (it == from->headers.end())
        return nullptr;
    to->headers.push_back(*it);
    const size_t at = to->headers.size() - 1;
    for (++it; it != from->headers.end() && !EndsSubHeaders(header->id, it->id); ++it)
        if (IsSubHeader(header->id, it->id))
            to->headers.push_back(*it);
    return &to->headers[at];
}

const ssc_header* ssc_parse_sub_header(const ssc_handle* handle, const ssc_header* parent,
                                       uint16_t header_id, int slot) {
    if (!handle || !parent)
        return nullptr;
    auto it = handle->headers.begin();
    while (it != handle->headers.end() && &*it != parent)
        ++it;
    if (it == handle->headers.end())
        return nullptr;
    for (++it; it != handle->headers.end() && !EndsSubHeaders(parent->id, it->id); ++it)
        if (it->id == header_id && IsSubHeader(parent->id, it->id) && slot-- == 0)
            return &*it;
    return nullptr;
}

namespace {

// The headers as session control takes them: the SDP records as one body.
std::deque<ssc_header> WithSdpText(const ssc_handle& handle, uint16_t ua) {
    const std::string sdp = WriteSdp(handle, ua);
    if (sdp.empty())
        return handle.headers;
    std::deque<ssc_header> out;
    for (const ssc_header& h : handle.headers) {
        switch (h.id) {
            case SSC_H_SDP_BODY: case SSC_H_SDP_AUDIO_LINE: case SSC_H_SDP_T38_LINE:
            case SSC_H_AUDIO_FORMAT: case SSC_H_SDP_CRYPTO: case SSC_H_SDP_KEY_PARAM:
            case SSC_H_CONTENT_TYPE: case SSC_H_MESSAGE_BODY:
                break;
            default:
                out.push_back(h);
        }
    }
    ssc_header type;
    type.id = SSC_H_CONTENT_TYPE;
    type.name = "application/sdp";
    out.push_back(type);
    ssc_header body;
    body.id = SSC_H_MESSAGE_BODY;
    body.name = type.name;
    body.text = sdp;
    out.push_back(std::move(body));
    return out;
}

bool IsSdpType(const std::string& type) {
    return strncasecmp(type.c_str(), "application/sdp", 15) == 0 &&
           (type.size() == 15 || type[15] == ';' || type[15] == ' ');
}

}  // namespace

message* ssc_format_rq(uint16_t ua, uint16_t connid, uint8_t context, ssc_handle* handle) {
    const uint8_t code = handle ? SscCodeOfMessageId(handle->message_id) : 0;
    if (!code)
        return nullptr;
    message* msg = NewMessage(kEntityApplication, kEntitySsc, code, ua, connid);
    if (!msg)
        return nullptr;
    msg->sapi = context;
    msg->profile = handle->profile;
    if (!SetPayload(msg, EncodeHeaders(WithSdpText(*handle, ua)))) {
        free_msg(msg);
        return nullptr;
    }
    return msg;
}

int ssc_format_and_send_msg(uint16_t ua, uint16_t connid, uint8_t context, ssc_handle* handle) {
    message* msg = ssc_format_rq(ua, connid, context, handle);
    return msg ? o_send_message(msg) : 3;
}

int ssc_unformat_msg(ssc_handle* handle, const message* msg) {
    if (!handle || !msg)
        return 3;
    std::deque<ssc_header> headers;
    if (!DecodeHeaders(ReadPayload(msg), headers))
        return 3;
    std::deque<ssc_header> sdp;
    for (const ssc_header& h : headers) {
        if (h.id != SSC_H_MESSAGE_BODY || !IsSdpType(h.name))
            continue;
        std::string error;
        if (!ReadSdp(h.text, sdp, &error))
            Log(klNotice, "SSC: SDP body not read (ua=%d, connid=%d): %s", msg->nai, msg->ces,
                error.c_str());
        break;
    }
    headers.insert(headers.end(), sdp.begin(), sdp.end());
    handle->message_id = SSC_M_ID_ANY;
    handle->profile = msg->profile;
    handle->headers = std::move(headers);
    return 2;
}

const ssc_header* ssc_parse_header(const ssc_handle* handle, uint16_t header_id, int slot, int) {
    if (!handle)
        return nullptr;
    for (const ssc_header& h : handle->headers)
        if (h.id == header_id && slot-- == 0)
            return &h;
    return nullptr;
}

std::string ssc_allow_text(uint32_t methods) {
    std::string text;
    for (unsigned bit = 0; bit < 32; ++bit) {
        const char* name = MethodName(uint8_t(kInvite + bit));
        if (!(methods >> bit & 1) || !*name)
            continue;
        if (!text.empty())
            text += ", ";
        text += name;
    }
    return text;
}

bool ssc_option_require(const ssc_handle* handle, int option) {
    if (option != 49 || !handle)
        return false;
    for (const ssc_header& h : handle->headers)
        if (h.id == SSC_H_EXTENSION && strcasecmp(h.name.c_str(), "Require") == 0 &&
            strcasestr(h.text.c_str(), "100rel"))
            return true;
    return false;
}

namespace sipkit {

long LiveHandles() { return liveHandles.load(); }

uint8_t SscCodeOfMessageId(uint8_t messageId) {
    for (const KIdRow& row : kIdToCode)
        if (row.id == messageId)
            return row.code;
    return 0;
}

std::vector<uint8_t> EncodeHeaders(const std::deque<ssc_header>& headers) {
    std::vector<uint8_t> out;
    for (const ssc_header& h : headers) {
        out.push_back(uint8_t(h.id)), out.push_back(uint8_t(h.id >> 8));
        for (const std::string* s : {&h.display, &h.uri.scheme, &h.uri.user, &h.uri.password,
                                     &h.uri.host, &h.uri.params, &h.uri.headers, &h.tag,
                                     &h.params, &h.name, &h.text})
            PutString(out, *s);
        out.push_back(uint8_t(h.uri.port)), out.push_back(uint8_t(h.uri.port >> 8));
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(h.number >> (8 * i)));
        out.push_back(h.method);
        out.push_back(uint8_t(h.values.size())), out.push_back(uint8_t(h.values.size() >> 8));
        for (uint32_t v : h.values)
            for (int i = 0; i < 4; ++i)
                out.push_back(uint8_t(v >> (8 * i)));
    }
    return out;
}

bool DecodeHeaders(const std::vector<uint8_t>& bytes, std::deque<ssc_header>& headers) {
    headers.clear();
    for (size_t at = 0; at < bytes.size();) {
        ssc_header h;
        if (at + 2 > bytes.size())
            return false;
        h.id = uint16_t(bytes[at] | bytes[at + 1] << 8);
        at += 2;
        for (std::string* s : {&h.display, &h.uri.scheme, &h.uri.user, &h.uri.password,
                               &h.uri.host, &h.uri.params, &h.uri.headers, &h.tag, &h.params,
                               &h.name, &h.text})
            if (!GetString(bytes, at, *s))
                return false;
        if (at + 7 > bytes.size())
            return false;
        h.uri.port = uint16_t(bytes[at] | bytes[at + 1] << 8);
        h.number = uint32_t(bytes[at + 2]) | uint32_t(bytes[at + 3]) << 8 |
                   uint32_t(bytes[at + 4]) << 16 | uint32_t(bytes[at + 5]) << 24;
        h.method = bytes[at + 6];
        at += 7;
        if (at + 2 > bytes.size())
            return false;
        const size_t values = size_t(bytes[at] | bytes[at + 1] << 8);
        at += 2;
        if (values * 4 > bytes.size() - at)
            return false;
        for (size_t n = 0; n < values; ++n, at += 4)
            h.values.push_back(uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 |
                               uint32_t(bytes[at + 2]) << 16 | uint32_t(bytes[at + 3]) << 24);
        headers.push_back(std::move(h));
    }
    return true;
}

namespace {

struct KBodyPart {
    std::string type;
    std::string disposition;
    std::string content;
};

// A parameter's value in a header's parameter list, unquoted; "" for none.
std::string ParamValue(const std::string& value, const char* name) {
    const size_t length = strlen(name);
    for (size_t at = value.find(';'); at != std::string::npos; at = value.find(';', at + 1)) {
        size_t begin = at + 1;
        while (begin < value.size() && value[begin] == ' ')
            ++begin;
        if (begin + length >= value.size() || strncasecmp(value.c_str() + begin, name, length) != 0 ||
            value[begin + length] != '=')
            continue;
        std::string text = value.substr(begin + length + 1, value.find(';', begin) - begin - length - 1);
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
            text = text.substr(1, text.size() - 2);
        return text;
    }
    return "";
}

// RFC 2046 5.1: the parts of a multipart body; false for another type or
// a body without its delimiters.
bool SplitMultipart(const std::string& type, const std::string& body, std::vector<KBodyPart>& parts) {
    if (strncasecmp(type.c_str(), "multipart/", 10) != 0)
        return false;
    const std::string boundary = ParamValue(type, "boundary");
    if (boundary.empty())
        return false;
    const std::string delimiter = "--" + boundary;
    size_t at = body.find(delimiter);
    while (at != std::string::npos) {
        size_t begin = at + delimiter.size();
        if (body.compare(begin, 2, "--") == 0)
            return !parts.empty();
        begin = body.find("\r\n", begin);
        const size_t next = begin == std::string::npos ? begin : body.find("\r\n" + delimiter, begin);
        if (next == std::string::npos)
            return false;
        const size_t blank = body.find("\r\n\r\n", begin);
        KBodyPart part;
        const size_t headersEnd = blank != std::string::npos && blank <= next ? blank : begin;
        for (size_t line = begin + 2; line < headersEnd;) {
            const size_t end = std::min(body.find("\r\n", line), headersEnd);
            const std::string header = body.substr(line, end - line);
            const size_t colon = header.find(':');
            std::string value = colon == std::string::npos ? "" : header.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.erase(0, 1);
            if (strncasecmp(header.c_str(), "Content-Type:", 13) == 0)
                part.type = value;
            else if (strncasecmp(header.c_str(), "Content-Disposition:", 20) == 0)
                part.disposition = value;
            line = end + 2;
        }
        const size_t contentBegin = headersEnd == begin ? begin + 2 : headersEnd + 4;
        part.content = contentBegin <= next ? body.substr(contentBegin, next - contentBegin) : "";
        parts.push_back(std::move(part));
        at = next + 2;
    }
    return false;
}

// A SIP-I part as its own record (its content-type parameters in name),
// any other as the message body.
ssc_header BodyHeader(const KBodyPart& part) {
    ssc_header h;
    static const char kIsup[] = "application/ISUP";
    if (strncasecmp(part.type.c_str(), kIsup, sizeof kIsup - 1) == 0) {
        h.id = SSC_H_ISUP_BODY;
        const size_t params = part.type.find(';');
        h.name = params == std::string::npos ? "" : part.type.substr(params + 1);
        h.params = part.disposition;
    } else {
        h.id = SSC_H_MESSAGE_BODY;
        h.name = part.type;
    }
    h.text = part.content;
    return h;
}

// Digest headers (RFC 2617) as records of their own: scheme and parameters.
uint16_t DigestHeaderId(const std::string& name) {
    static const std::pair<const char*, uint16_t> kNames[] = {
        {"Authorization", SSC_H_AUTHORIZATION}, {"Proxy-Authorization", SSC_H_PROXY_AUTHORIZATION},
        {"WWW-Authenticate", SSC_H_WWW_AUTHENTICATE}, {"Proxy-Authenticate", SSC_H_PROXY_AUTHENTICATE},
    };
    for (const auto& [text, id] : kNames)
        if (strcasecmp(name.c_str(), text) == 0)
            return id;
    return 0;
}

// The first item of a header value up to ';' (trimmed), and the
// parameters after it.
std::pair<std::string, std::string> ValueAndParams(const std::string& value) {
    const size_t semicolon = value.find(';');
    std::string first = value.substr(0, semicolon);
    first.erase(first.find_last_not_of(" \t") + 1);
    return {first, semicolon == std::string::npos ? "" : value.substr(semicolon + 1)};
}

// Records of the headers that have their own ids, besides the extension
// record every received header gets.
void AddTypedRecords(const std::string& name, const std::string& value, std::deque<ssc_header>& out) {
    static const std::pair<const char*, uint16_t> kAddresses[] = {
        {"Diversion", SSC_H_DIVERSION}, {"Refer-To", SSC_H_REFER_TO}, {"Referred-By", SSC_H_REFERRED_BY}};
    for (const auto& [text, id] : kAddresses)
        if (strcasecmp(name.c_str(), text) == 0)
            for (const KSipAddress& a : ParseNameAddrList(value))
                out.push_back(Address(id, a));
    const bool require = strcasecmp(name.c_str(), "Require") == 0;
    if (require || strcasecmp(name.c_str(), "Accept") == 0) {
        for (size_t at = 0; at < value.size();) {
            size_t end = value.find(',', at);
            if (end == std::string::npos)
                end = value.size();
            ssc_header h;
            h.id = require ? SSC_H_REQUIRE : SSC_H_ACCEPT;
            h.name = value.substr(at, end - at);
            h.name.erase(0, h.name.find_first_not_of(" \t"));
            h.name.erase(h.name.find_last_not_of(" \t") + 1);
            if (!h.name.empty())
                out.push_back(h);
            at = end + 1;
        }
        return;
    }
    const auto [first, params] = ValueAndParams(value);
    ssc_header h;
    if (strcasecmp(name.c_str(), "Session-Expires") == 0) {
        h.id = SSC_H_SESSION_EXPIRES;
        h.number = uint32_t(strtoul(first.c_str(), nullptr, 10));
        const size_t refresher = params.find("refresher=");
        if (refresher != std::string::npos)
            h.name = params.substr(refresher + 10, params.find(';', refresher) - refresher - 10);
    } else if (strcasecmp(name.c_str(), "Event") == 0) {
        h.id = SSC_H_EVENT;
        h.name = first;
        h.params = params;
    } else if (strcasecmp(name.c_str(), "Subscription-State") == 0) {
        h.id = SSC_H_SUBSCRIPTION_STATE;
        h.name = first;
        h.number = 0xFFFFFFFFu;
        std::string others;
        for (size_t at = 0; at < params.size();) {
            size_t end = params.find(';', at);
            if (end == std::string::npos)
                end = params.size();
            const std::string item = params.substr(at, end - at);
            if (strncasecmp(item.c_str(), "expires=", 8) == 0)
                h.number = uint32_t(strtoul(item.c_str() + 8, nullptr, 10));
            else if (!item.empty())
                others += (others.empty() ? "" : ";") + item;
            at = end + 1;
        }
        h.params = others;
    } else if (strcasecmp(name.c_str(), "Subject") == 0) {
        h.id = SSC_H_SUBJECT;
        h.text = value;
    } else {
        return;
    }
    out.push_back(h);
}

}  // namespace

std::deque<ssc_header> HeadersOf(const KSipText& sip) {
    std::deque<ssc_header> out;
    if (sip.request) {
        ssc_header uri;
        uri.id = SSC_H_REQUEST_URI;
        uri.uri = sip.uri;
        out.push_back(uri);
    } else {
        ssc_header status;
        status.id = SSC_H_STATUS;
        status.number = uint32_t(sip.status);
        status.text = sip.phrase;
        out.push_back(status);
    }
    ssc_header callId;
    callId.id = SSC_H_CALL_ID;
    callId.text = sip.callId;
    out.push_back(callId);
    for (const KSipVia& v : sip.via) {
        ssc_header via;
        via.id = SSC_H_VIA;
        via.name = v.transport;
        via.uri.host = v.host;
        via.uri.port = v.port;
        via.tag = v.branch;
        via.params = v.params;
        out.push_back(via);
    }
    out.push_back(Address(SSC_H_FROM, sip.from));
    out.push_back(Address(SSC_H_TO, sip.to));
    ssc_header cseq;
    cseq.id = SSC_H_CSEQ;
    cseq.number = sip.cseq;
    cseq.method = MethodCode(sip.cseqMethod.c_str());
    cseq.name = sip.cseqMethod;
    out.push_back(cseq);
    for (const KSipAddress& c : sip.contact)
        out.push_back(Address(SSC_H_CONTACT, c));
    if (sip.expires >= 0) {
        ssc_header expires;
        expires.id = SSC_H_EXPIRES;
        expires.number = uint32_t(sip.expires);
        out.push_back(expires);
    }
    for (const auto& [name, value] : sip.headers) {
        ssc_header ext;
        ext.id = SSC_H_EXTENSION;
        ext.name = name;
        ext.text = value;
        out.push_back(ext);
        AddTypedRecords(name, value, out);
        if (const uint16_t digest = DigestHeaderId(name)) {
            ssc_header h;
            h.id = digest;
            const size_t space = value.find(' ');
            h.name = value.substr(0, space);
            const size_t params = space == std::string::npos ? space : value.find_first_not_of(' ', space);
            h.params = params == std::string::npos ? "" : value.substr(params);
            out.push_back(h);
        }
        if (strcasecmp(name.c_str(), "Reason") == 0) {
            // Reason: protocol;cause=N;text="..."
            ssc_header reason;
            reason.id = SSC_H_REASON;
            reason.name = value.substr(0, value.find(';'));
            const size_t cause = value.find("cause=");
            if (cause != std::string::npos)
                reason.number = uint32_t(strtoul(value.c_str() + cause + 6, nullptr, 10));
            const size_t text = value.find("text=");
            if (text != std::string::npos)
                reason.text = value.substr(text + 5);
            out.push_back(reason);
        }
    }
    if (!sip.contentType.empty()) {
        ssc_header type;
        type.id = SSC_H_CONTENT_TYPE;
        type.name = sip.contentType;
        out.push_back(type);
    }
    if (sip.body.empty())
        return out;
    std::vector<KBodyPart> parts;
    if (!SplitMultipart(sip.contentType, sip.body, parts))
        parts.push_back({sip.contentType, "", sip.body});
    for (const KBodyPart& part : parts)
        out.push_back(BodyHeader(part));
    return out;
}

std::string SdpOf(const KSipText& sip) {
    if (sip.body.empty())
        return "";
    if (IsSdpType(sip.contentType))
        return sip.body;
    std::vector<KBodyPart> parts;
    if (SplitMultipart(sip.contentType, sip.body, parts))
        for (const KBodyPart& part : parts)
            if (IsSdpType(part.type))
                return part.content;
    return "";
}

}  // namespace sipkit
