#include "VX9/Devices/ZAruVoIPHandler.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "ROzozi/KEnvelope.h"
#include "ROzozi/KParser.h"
#include "VX9/Channels/KVoIPChannelSipI.h"
#include "VX9/Devices/ZAruDevice.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KCommandParams.h"
#include "VX9/KMonitor.h"
#include "gw/KGwApi.h"
#include "voip/KGwCodes.h"
#include "voip/Records/KVoIPCommandRecords.h"

namespace {

using rozozi::kstring;

// Envelope of a device-level gateway command.
constexpr uint8_t kCommandModule = 3;
constexpr uint32_t kNoId = 0xFFFFFFFF;

// A key's value when it is given and not empty.
template <typename Params>
const char* Given(const Params& params, const char* key) {
    const char* v = params.ValueOf(key);
    return v && *v ? v : nullptr;
}

// The whole text as an unsigned number (decimal, 0x hexadecimal, 0 octal);
// the fallback for a text that is not wholly one, or that is above max.
uint32_t Number(const char* text, uint32_t fallback, uint32_t max = 0xFFFFFFFFu) {
    if (!text || !*text || *text == '-' || *text == '+' || isspace(static_cast<unsigned char>(*text)))
        return fallback;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = strtoull(text, &end, 0);
    if (errno != 0 || *end != '\0' || value > max)
        return fallback;
    return static_cast<uint32_t>(value);
}

// A decimal call id, wholly digits; false for anything else ("7x" is no 7).
bool CallId(const char* text, uint32_t& out) {
    if (!text || !*text)
        return false;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    errno = 0;
    const unsigned long long value = strtoull(text, nullptr, 10);
    if (errno != 0 || value > 0xFFFFFFFEu)
        return false;
    out = static_cast<uint32_t>(value);
    return true;
}

template <typename Params>
void Text(const Params& params, const char* key, kstring& field) {
    if (const char* v = Given(params, key))
        field = v;
}

// A flag key: 1 when present and one of the parser's true words.
template <typename Params>
uint32_t Flag(const Params& params, const char* key) {
    const int slot = params.SlotOf(key);
    return slot >= 0 && Given(params, key) && params.IsValueTrue(slot) ? 1 : 0;
}

// expires-like keys: when given, a number other than 0xFFFFFFFF.
template <typename Params>
bool Expiry(const Params& params, const char* key, uint32_t& field) {
    const char* v = Given(params, key);
    if (!v)
        return true;
    field = Number(v, 0xFFFFFFFFu);
    return field != 0xFFFFFFFFu;
}

template <typename Params>
bool Transport(const Params& params, const char* key, uint32_t& field) {
    const char* v = Given(params, key);
    if (!v)
        return true;
    field = Number(v, 5, 0xFFFF);
    return field <= 4;
}

template <typename Params>
bool MaxForwards(const Params& params, const char* key, uint8_t& field) {
    const char* v = Given(params, key);
    if (!v) {
        field = 70;
        return true;
    }
    const uint32_t hops = Number(v, 0, 0xFFFF);
    if (hops < 1 || hops > 255)
        return false;
    field = static_cast<uint8_t>(hops);
    return true;
}

int Send(uint16_t code, rozozi::KSerializable& record) {
    comm::KEnvelope envelope(kCommandModule, code, kNoId, kNoId, record);
    return GwSendCommand(envelope);
}

// The common frame: parse, fill, send; a parser or API exception is a
// warning under the command's name (secrets blanked) and 5.
template <typename Params, typename Fill>
int Run(VX9_COMMAND* command, const char* name, Fill fill) {
    try {
        char empty[] = "";
        char* text = command && command->Params ? static_cast<char*>(command->Params) : empty;
        Params params(text);
        return fill(params);
    } catch (const KBaseException& e) {
        const char* text = command ? static_cast<const char*>(command->Params) : nullptr;
        if (Monitor)
            Monitor->Warning("%s: %s", name, KVoIPHandler::WithoutSecrets(text, e.what()).c_str());
        return ksInvalidParams;
    }
}

class KCommands : public KApiVoIPHandler {
public:
    int CmdSipRegister(VX9_COMMAND* c) override { return KVoIPHandler::CmdSipRegister(c); }
    int CmdCancelCall(VX9_COMMAND* c) override { return KVoIPHandler::CmdCancelCall(c); }
    int CmdSipMessageSummary(VX9_COMMAND* c) override { return KVoIPHandler::CmdSipMessageSummary(c); }
    int CmdSipOptions(VX9_COMMAND* c) override { return KVoIPHandler::CmdSipOptions(c); }
    int CmdSipRegisterResponse(VX9_COMMAND* c) override {
        return KVoIPHandler::CmdSipRegisterResponse(c);
    }
};

}  // namespace

kstring KVoIPHandler::WithoutSecrets(const char* text, const char* message) {
    std::string out = KParser::RedactSecrets(message ? message : "").c_str();
    const std::string raw = text ? text : "";
    for (size_t equals = raw.find('='); equals != std::string::npos;
         equals = raw.find('=', equals + 1)) {
        size_t keyBegin = equals;
        while (keyBegin > 0 && (isalnum(static_cast<unsigned char>(raw[keyBegin - 1])) ||
                                raw[keyBegin - 1] == '_'))
            --keyBegin;
        if (!KParser::IsSecretKey(raw.substr(keyBegin, equals - keyBegin).c_str()))
            continue;
        size_t begin = equals + 1, end;
        if (begin < raw.size() && (raw[begin] == '\'' || raw[begin] == '"')) {
            end = raw.find(raw[begin], begin + 1);
            ++begin;
        } else {
            end = raw.find_first_of(" \t'\"", begin);  // where the parser ends a plain value
        }
        const std::string value =
            raw.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (value.empty())
            continue;
        for (size_t at = out.find(value); at != std::string::npos; at = out.find(value, at + 3))
            out.replace(at, value.size(), "***");
    }
    return out;
}

KApiVoIPHandler& KVoIPHandler::Commands() {
    static KCommands commands;
    return commands;
}

int KVoIPHandler::CmdSipRegister(VX9_COMMAND* command) {
    return Run<KRegisterParams>(command, "CM_SIP_REGISTER", [](const KRegisterParams& p) {
        voip::KVoIPRegisterMsg r;
        r.unregister = Flag(p, "unregister");
        Text(p, "user", r.user);
        Text(p, "domain", r.domain);
        Text(p, "authorization_user", r.authorization_user);
        Text(p, "password", r.password);
        Text(p, "proxy", r.proxy);
        if (!Expiry(p, "expires", r.expires) || !Transport(p, "transport_type", r.transport_type) ||
            !MaxForwards(p, "max_forwards", r.max_forwards))
            return int(ksInvalidParams);
        Text(p, "rinstance", r.rinstance);
        if (const char* v = Given(p, "sip_header_extensions"))
            if (int refused = ZAruDevice::GetHeaderExtensionParams(v, r.header_extensions))
                return refused;
        Text(p, "stun_server", r.stun_server);
        Text(p, "orig_ip_addr", r.local_addr);
        Text(p, "local_addr", r.local_addr);
        Text(p, "extern_addr", r.extern_addr);
        return Send(voip::KGwCmdId::REGISTER, r);
    });
}

int KVoIPHandler::CmdSipRegisterResponse(VX9_COMMAND* command) {
    return Run<KRegisterResponseParams>(
        command, "CM_SIP_REGISTER_RESPONSE", [](const KRegisterResponseParams& p) {
            voip::KVoIPRegisterResponseMsg r;
            const uint32_t status = Number(Given(p, "status_code"), 0xFFFF, 0xFFFF);
            if (status < 200 || status > 699)
                return int(ksInvalidParams);
            r.status_code = static_cast<uint16_t>(status);
            Text(p, "to_user", r.to_user);
            if (!Given(p, "to_host"))
                return int(ksInvalidParams);
            r.to_host = Given(p, "to_host");
            const uint32_t port = Number(Given(p, "to_port"), 0xFFFF, 0xFFFF);
            if (port < 1 || port > 65534)
                return int(ksInvalidParams);
            r.to_port = static_cast<uint16_t>(port);
            if (!Expiry(p, "contact_expires", r.contact_expires))
                return int(ksInvalidParams);
            Text(p, "realm", r.challenge.realm);
            Text(p, "domain", r.challenge.auth_domain);
            Text(p, "nonce", r.challenge.nonce);
            Text(p, "opaque", r.challenge.opaque);
            Text(p, "stale", r.challenge.stale);
            Text(p, "algorithm", r.challenge.algorithm);
            Text(p, "qop", r.challenge.qop);
            if (!Expiry(p, "expires", r.expires))
                return int(ksInvalidParams);
            return Send(voip::KGwCmdId::REGISTER_RESPONSE, r);
        });
}

int KVoIPHandler::CmdSipMessageSummary(VX9_COMMAND* command) {
    return Run<KMessageSummaryParams>(
        command, "CM_SIP_MESSAGE_SUMMARY", [](const KMessageSummaryParams& p) {
            voip::KVoIPMessageSummaryMsg r;
            r.unsubscribe = Flag(p, "unsubscribe");
            Text(p, "user", r.user);
            Text(p, "notifier", r.notifier);
            if (!Expiry(p, "expires", r.expires) ||
                !Transport(p, "transport_type", r.transport_type))
                return int(ksInvalidParams);
            Text(p, "stun_server", r.stun_server);
            Text(p, "local_addr", r.local_addr);
            Text(p, "extern_addr", r.extern_addr);
            return Send(voip::KGwCmdId::MESSAGE_SUMMARY, r);
        });
}

int KVoIPHandler::CmdSipOptions(VX9_COMMAND* command) {
    return Run<KOptionsParams>(command, "CM_SIP_SEND_OPTIONS", [](const KOptionsParams& p) {
        voip::KVoIPSendOptionsMsg r;
        Text(p, "from_display", r.from_display);
        Text(p, "from_user", r.from_user);
        Text(p, "to_user", r.to_user);
        Text(p, "to_host", r.to_host);
        if (const char* v = Given(p, "profile")) {
            r.profile = static_cast<uint16_t>(Number(v, 0xFFFF, 0xFFFF));
            if (r.profile == 0xFFFF)
                return int(ksInvalidParams);
        }
        if (!Transport(p, "transport_type", r.transport_type) ||
            !MaxForwards(p, "max_forwards", r.max_forwards))
            return int(ksInvalidParams);
        Text(p, "proxy", r.proxy);
        if (const char* v = Given(p, "header_extensions"))
            if (int refused = ZAruDevice::GetHeaderExtensionParams(v, r.header_extensions))
                return refused;
        Text(p, "stun_server", r.stun_server);
        Text(p, "local_addr", r.local_addr);
        Text(p, "extern_addr", r.extern_addr);
        return Send(voip::KGwCmdId::SEND_OPTIONS, r);
    });
}

int KVoIPHandler::CmdCancelCall(VX9_COMMAND* command) {
    // Offered INVITEs exist only while the application asked for them.
    if (GlobalParameters[ZAruDevice::SipInviteParameter] == 0)
        return ksInvalidState;
    return Run<KAssociateChannelParams>(
        command, "CM_CANCEL_SIP_CALL", [](const KAssociateChannelParams& p) {
            voip::KVoIPCancelMsg r;
            if (!CallId(Given(p, "call_id"), r.call_id))
                return int(ksInvalidParams);
            Text(p, "sip_i_content_type_params", r.sip_i_content_type_params);
            if (Given(p, "sip_i_cause_ind")) {
                const auto keys = [&p](const char* key) { return Given(p, key); };
                if (KVoIPChannelSipI::Release(keys, r.sip_i) != ksSuccess)
                    return int(ksInvalidParams);
            } else if (const char* v = Given(p, "sip_i"))
                if (!KVoIPChannelSipI::HexBody(v, r.sip_i))
                    return int(ksInvalidParams);
            return Send(voip::KGwCmdId::CANCEL_SIP_CALL, r);
        });
}
