// The SIP device's texts: the key="value" texts of its events and of its
// channels' events, and the parsers of list-valued command parameters.
// Every value is escaped, so a SIP text chosen by the far end (a display
// name, a user part) stays inside its own item.

#include <cctype>
#include <charconv>
#include <string_view>
#include <exception>
#include <span>

#include "VX9/Devices/ZAruDevice.h"
#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/RxProtocolMsg.h"
#include "ss7/isup/STD/ISUPContentParameters.h"
#include "ss7/isup/STD/ISUPIndicatorParameters.h"
#include "ss7/isup/STD/ISUPNumberParameters.h"

using rozozi::kstring;

namespace {

constexpr uint32_t kNotGiven32 = voip::kNotGiven32;

// key="value", the value escaped, appended in place: events are written
// in the gateway's threads, often under its manager lock.
void AppendQuoted(kstring& text, const char* key, std::string_view value) {
    text += key;
    text += "=\"";
    for (char c : value) {
        if (c == '\\' || c == '"')
            text += '\\';
        text += c;
    }
    text += '"';
}

void AppendNumber(kstring& text, const char* key, int value) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    AppendQuoted(text, key, std::string_view(digits, size_t(end - digits)));
}

void AppendAlways(kstring& text, const char* key, const kstring& value) {
    text += ' ';
    AppendQuoted(text, key, value);
}

// " key=value" when the text is set.
void AppendIfSet(kstring& text, const char* key, const kstring& value) {
    if (!value.empty())
        AppendAlways(text, key, value);
}

void AppendItem(kstring& text, const char* key, int value) {
    text += ' ';
    AppendNumber(text, key, value);
}

// The body decoded as an ISUP message of that type; null when it is not
// one or does not decode. Each decode has a cursor of its own, so events of
// different calls decode at the same time.
std::unique_ptr<ISUPMessage> DecodeBody(const std::vector<uint8_t>& body, SS7Message type) {
    if (body.empty() || body[0] != static_cast<uint8_t>(type))
        return nullptr;
    try {
        RxProtocolMsg rx = RxProtocolMsg::FromBody(std::span<const uint8_t>(body));
        auto message = std::make_unique<ISUPMessage>(type);
        if (message->Decode(rx))
            return message;
    } catch (const std::exception&) {
        // A body cut short loses its decoded items, not the event.
    }
    return nullptr;
}

}  // namespace

kstring ZAruDevice::Item(const char* key, const kstring& value) {
    kstring item;
    AppendQuoted(item, key, value);
    return item;
}

kstring ZAruDevice::Item(const char* key, int value) {
    kstring item;
    AppendNumber(item, key, value);
    return item;
}

void ZAruDevice::AppendCredential(kstring& text, const char* prefix,
                                  const voip::KVoIPCredential& c) {
    const std::pair<const char*, const kstring*> fields[] = {
        {"username", &c.username},     {"realm", &c.realm},   {"nonce", &c.nonce},
        {"digest_uri", &c.digest_uri}, {"response", &c.response},
        {"algorithm", &c.algorithm},   {"cnonce", &c.cnonce}, {"opaque", &c.opaque},
        {"message_qop", &c.message_qop}, {"nonce_count", &c.nonce_count},
    };
    for (const auto& [name, value] : fields)
        if (!value->empty())
            AppendIfSet(text, (kstring(prefix) + name).c_str(), *value);
}

void ZAruDevice::AppendCodecsParam(kstring& text, const std::vector<uint32_t>& codecs) {
    if (codecs.empty())
        return;
    kstring list;
    for (uint32_t codec : codecs) {
        if (!list.empty())
            list += ',';
        list += std::to_string(static_cast<int>(codec));
    }
    AppendAlways(text, "voip_codecs", list);
}

void ZAruDevice::AppendViaSentBy(kstring& text, const std::vector<kstring>& via) {
    if (via.empty())
        return;
    kstring list;
    for (const kstring& entry : via)
        list += (list.empty() ? "" : ",") + entry;
    AppendAlways(text, "sip_via_sent_by", list);
}

void ZAruDevice::AppendDiversions(kstring& text, const std::vector<voip::KVoIPDiversion>& list) {
    for (size_t n = 0; n < list.size(); ++n) {
        const voip::KVoIPDiversion& d = list[n];
        auto key = [n](const char* field) {
            return rozozi::fstring("sip_diversion[%d].%s", static_cast<int>(n), field);
        };
        AppendIfSet(text, key("display_name").c_str(), d.display_name);
        AppendIfSet(text, key("user").c_str(), d.user);
        AppendIfSet(text, key("host").c_str(), d.host);
        if (d.port != voip::kNotGiven16)
            AppendItem(text, key("port").c_str(), d.port);
        AppendIfSet(text, key("reason").c_str(), d.reason);
        if (d.counter != 255)
            AppendItem(text, key("counter").c_str(), d.counter);
        if (d.limit != 255)
            AppendItem(text, key("limit").c_str(), d.limit);
        AppendIfSet(text, key("privacy").c_str(), d.privacy);
        AppendIfSet(text, key("screen").c_str(), d.screen);
        AppendIfSet(text, key("extension").c_str(), d.extension);
    }
}

void ZAruDevice::AppendSipIParam(kstring& text, const char* key, const std::vector<uint8_t>& body) {
    if (body.empty())
        return;
    static const char digits[] = "0123456789abcdef";
    kstring hex;
    hex.reserve(body.size() * 2);
    for (uint8_t octet : body) {
        hex += digits[octet >> 4];
        hex += digits[octet & 0xF];
    }
    AppendAlways(text, key, hex);
}

void ZAruDevice::AppendSipIContentTypeParam(kstring& text, const kstring& params) {
    AppendIfSet(text, "sip_i_content_type_params", params);
}

void ZAruDevice::AppendSipIIAMParam(kstring& text, const std::vector<uint8_t>& body) {
    const auto iam = DecodeBody(body, SS7Message::IAM);
    if (!iam)
        return;
    if (const auto* called = iam->Get<ISUPCalledPartyNumber>()) {
        text += " " + Item("sip_i_dest_addr", called->digits);
        AppendItem(text, "sip_i_dest_nature", called->natureOfAddress);
    }
    if (const auto* category = iam->Get<ISUPCallingPartyCategory>())
        AppendItem(text, "sip_i_orig_category", category->category);
    if (const auto* calling = iam->Get<ISUPCallingPartyNumber>()) {
        text += " " + Item("sip_i_orig_addr", calling->digits);
        AppendItem(text, "sip_i_orig_nature", calling->natureOfAddress);
        AppendItem(text, "sip_i_orig_presentation", calling->presentation);
        AppendItem(text, "sip_i_orig_screening", calling->screening);
    }
    if (const auto* original = iam->Get<ISUPOriginalCalledNumber>()) {
        text += " " + Item("sip_i_original_dest_addr", original->digits);
        AppendItem(text, "sip_i_original_dest_nature", original->natureOfAddress);
        AppendItem(text, "sip_i_original_dest_presentation", original->presentation);
    }
    if (const auto* redirecting = iam->Get<ISUPRedirectingNumber>()) {
        text += " " + Item("sip_i_redirecting_addr", redirecting->digits);
        AppendItem(text, "sip_i_redirecting_nature", redirecting->natureOfAddress);
        AppendItem(text, "sip_i_redirecting_presentation", redirecting->presentation);
    }
    if (const auto* redirection = iam->Get<ISUPRedirectionInf>()) {
        const unsigned value = (redirection->originalRedirectionReason & 0xF) << 12 |
                               (redirection->redirectingIndicator & 0x7) << 8 |
                               (redirection->redirectingReason & 0xF) << 4 |
                               (redirection->redirectionCounter & 0x7);
        text += rozozi::fstring(" sip_i_redirection_inf=\"%04x\"", value);
    }
}

void ZAruDevice::AppendSipIRELParam(kstring& text, const std::vector<uint8_t>& body) {
    const auto rel = DecodeBody(body, SS7Message::REL);
    if (!rel)
        return;
    if (const auto* cause = rel->Get<ISUPCauseInd>())
        AppendItem(text, "sip_i_cause", cause->causeValue & 0x7F);
}

kstring ZAruDevice::InviteText(const voip::KVoIPSeizeEventMsg& r) {
    kstring text;
    text.reserve(256);
    AppendQuoted(text, "dest_addr", r.dest_addr);
    AppendAlways(text, "orig_addr", r.orig_addr);
    AppendAlways(text, "network_orig_addr", r.network_orig_addr);
    AppendItem(text, "orig_port", r.orig_port);
    AppendIfSet(text, "orig_display", r.orig_display);
    AppendIfSet(text, "dest_request_uri_addr", r.dest_request_uri_addr);
    if (!r.network_request_uri_addr.empty()) {
        AppendIfSet(text, "network_request_uri_addr", r.network_request_uri_addr);
        AppendItem(text, "request_uri_port", r.request_uri_port);
    }
    if (!r.orig_via_addr.empty()) {
        AppendIfSet(text, "orig_via_addr", r.orig_via_addr);
        AppendItem(text, "orig_via_port", r.orig_via_port);
    }
    if (r.transport_type != voip::kTransportNotGiven)
        AppendItem(text, "sip_transport_type", static_cast<int>(r.transport_type));
    if (r.audio_transport_type != voip::kAudioTransportNotGiven)
        AppendItem(text, "voip_audio_transport_type", static_cast<int>(r.audio_transport_type));
    AppendIfSet(text, "sip_x_callid", r.x_callid);
    AppendIfSet(text, "sip_x_callerid", r.x_callerid);
    if (r.session_expires != kNotGiven32)
        AppendItem(text, "sip_session_expires", static_cast<int>(r.session_expires));
    AppendIfSet(text, "sip_call_id", r.sip_call_id);
    AppendCredential(text, "sip_", r.credential);
    AppendCodecsParam(text, r.codecs);
    AppendViaSentBy(text, r.via_sent_by);
    AppendSipIIAMParam(text, r.sip_i);
    AppendSipIParam(text, "sip-i", r.sip_i);
    AppendSipIContentTypeParam(text, r.sip_i_content_type_params);
    AppendDiversions(text, r.diversions);
    return text;
}

kstring ZAruDevice::CancelText(const voip::KVoIPStatusEventMsg& r) {
    kstring text = r.q850_cause != 0 ? Item("q850_cause", r.q850_cause) : kstring();
    AppendSipIRELParam(text, r.sip_i);
    AppendSipIParam(text, "sip_i", r.sip_i);
    AppendSipIContentTypeParam(text, r.sip_i_content_type_params);
    return text;
}

kstring ZAruDevice::RegisterInfoText(const voip::KVoIPRegisterInfoEventMsg& r) {
    kstring text = r.user.empty() ? kstring() : Item("user", r.user) + " ";
    text += Item("domain", r.domain) + " " + Item("domain_port", r.domain_port) + " " +
            Item("authorization_user", r.authorization_user) + " " +
            Item("sip_profile", r.profile) + " " + Item("expires", static_cast<int>(r.expires));
    if (!r.proxy.empty()) {
        AppendIfSet(text, "proxy", r.proxy);
        AppendItem(text, "proxy_port", r.proxy_port);
    }
    if (r.unregister == 1)
        text += " unregister";
    return text;
}

kstring ZAruDevice::MessageSummaryText(const voip::KVoIPMessageSummaryEventMsg& r) {
    kstring text = Item("user", r.user) + " " + Item("notifier", r.notifier) + " " +
                   Item("notifier_port", r.notifier_port) + " " +
                   Item("sip_profile", r.profile) + " " +
                   Item("expires", static_cast<int>(r.expires));
    if (r.unsubscribe == 1)
        text += " unsubscribe";
    return text;
}

kstring ZAruDevice::NotificationText(const voip::KVoIPMessageSummaryNotificationEventMsg& r) {
    kstring text = r.user.empty() ? kstring() : Item("user", r.user) + " ";
    text += Item("notifier", r.notifier) + " " + Item("notifier_port", r.notifier_port) + " " +
            Item("sip_profile", r.profile) + " " +
            Item("messages_waiting", r.messages_waiting ? "yes" : "no");
    AppendIfSet(text, "message_account", r.message_account);
    AppendIfSet(text, "voice_message", r.voice_message);
    AppendIfSet(text, "fax_message", r.fax_message);
    AppendIfSet(text, "pager_message", r.pager_message);
    AppendIfSet(text, "multimedia_message", r.multimedia_message);
    AppendIfSet(text, "text_message", r.text_message);
    AppendIfSet(text, "none_message", r.none_message);
    AppendIfSet(text, "extension", r.extension);
    return text;
}

kstring ZAruDevice::OptionsText(const voip::KVoIPOptionsEventMsg& r) {
    kstring text = Item("to_host", r.to_host) + " " + Item("to_port", r.to_port);
    AppendIfSet(text, "to_user", r.to_user);
    AppendIfSet(text, "from_user", r.from_user);
    return text;
}

kstring ZAruDevice::RegisterText(const voip::KVoIPRegisterEventMsg& r) {
    kstring text = r.to_user.empty() ? kstring() : Item("to_user", r.to_user) + " ";
    text += Item("to_host", r.to_host) + " " + Item("to_port", r.to_port);
    AppendIfSet(text, "to_display", r.to_display);
    AppendIfSet(text, "contact_user", r.contact_user);
    if (!r.contact_host.empty()) {
        AppendIfSet(text, "contact_host", r.contact_host);
        AppendItem(text, "contact_port", r.contact_port);
    }
    AppendIfSet(text, "contact_display", r.contact_display);
    if (r.contact_expires != kNotGiven32)
        AppendItem(text, "contact_expires", static_cast<int>(r.contact_expires));
    if (!r.orig_via_addr.empty()) {
        AppendIfSet(text, "orig_via_addr", r.orig_via_addr);
        AppendItem(text, "orig_via_port", r.orig_via_port);
    }
    AppendCredential(text, "", r.credential);
    if (r.expires != kNotGiven32)
        AppendItem(text, "expires", static_cast<int>(r.expires));
    return text;
}

// ---- Parameter parsers

int ZAruDevice::SplitParams(const kstring& text, const kstring& separator,
                            std::vector<kstring>& out) {
    size_t start = 0;
    for (;;) {
        const size_t found = text.find(separator, start);
        if (found == kstring::npos)
            break;
        if (found == start)
            return ksInvalidParams;
        out.push_back(text.substr(start, found - start));
        start = found + separator.size();
    }
    if (start < text.size())
        out.push_back(text.substr(start));
    return ksSuccess;
}

int ZAruDevice::GetCodecParams(const kstring& text, std::vector<voip::KVoIPCodecIndex>& out) {
    std::vector<kstring> elements;
    if (SplitParams(text, ",", elements) != ksSuccess)
        return ksInvalidParams;
    for (const kstring& element : elements) {
        const int codec = from_string<int>(element, -1);
        if (codec < 0 || codec > 8)
            return ksInvalidParams;
        out.push_back(static_cast<voip::KVoIPCodecIndex>(codec));
    }
    return ksSuccess;
}

int ZAruDevice::GetAudioTransportTypeParams(const kstring& text,
                                            std::vector<voip::KVoIPAudioTransportType>& out) {
    std::vector<kstring> elements;
    if (SplitParams(text, ",", elements) != ksSuccess)
        return ksInvalidParams;
    for (const kstring& element : elements) {
        const auto type = static_cast<uint16_t>(from_string<unsigned int>(element, 6));
        if (type > 5)
            return ksInvalidParams;
        out.push_back(static_cast<voip::KVoIPAudioTransportType>(type));
    }
    return ksSuccess;
}

namespace {

kstring Trim(const kstring& text) {
    const char* blanks = " \t\n\v\f\r";
    const size_t first = text.find_first_not_of(blanks);
    if (first == kstring::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// \\ and \" stand for the second character; any other backslash is
// refused.
bool Unescape(kstring& entry) {
    for (size_t at = entry.find('\\'); at != kstring::npos; at = entry.find('\\', at + 1)) {
        if (at + 1 >= entry.size() || (entry[at + 1] != '\\' && entry[at + 1] != '"'))
            return false;
        entry.erase(at, 1);
    }
    return true;
}

}  // namespace

int ZAruDevice::GetHeaderExtensionParams(const kstring& text, std::vector<kstring>& out) {
    std::vector<kstring> elements;
    if (SplitParams(text, "\\n", elements) != ksSuccess)
        return ksInvalidParams;
    for (const kstring& element : elements) {
        const size_t colon = element.find(':');
        if (colon == kstring::npos)
            return ksInvalidParams;
        const kstring name = Trim(element.substr(0, colon));
        const kstring value = Trim(element.substr(colon + 1));
        if (name.empty() || value.empty())
            return ksInvalidParams;
        kstring entry = name + ":" + value;
        if (!Unescape(entry))
            return ksInvalidParams;
        out.push_back(std::move(entry));
    }
    return ksSuccess;
}
