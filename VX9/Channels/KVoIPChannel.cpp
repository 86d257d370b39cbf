#include "VX9/Channels/KVoIPChannel.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ROzozi/KConfig.h"
#include "ROzozi/KEnvelope.h"
#include "ROzozi/TimerManager.h"
#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Channels/KChannelId.h"
#include "VX9/Channels/KVoIPChannelSipI.h"
#include "VX9/Devices/ZAruDevice.h"
#include "VX9/KCommandParams.h"
#include "VX9/KDevice.h"
#include "VX9/KEventCreation.h"
#include "VX9/KUUEncDec.h"
#include "gw/KGwApi.h"
#include "voip/Config/VoIPConfig.h"
#include "vx9results.h"

using rozozi::kstring;

namespace {

constexpr uint32_t kSignallingFailed = 0x50;
constexpr uint32_t kIncomingLockedBit = 0x40;
constexpr uint32_t kOutgoingLockedBit = 0x10;
constexpr uint8_t kGatewayModule = 1;
// The API's lock command codes for incoming calls.
constexpr int32_t kLockIncoming = 16;
constexpr int32_t kUnlockIncoming = 17;

// A parameter value counts only when present and not empty.
const char* Given(const char* value) { return value && *value ? value : nullptr; }

// The whole text as an unsigned number of any base; the fallback for an
// unreadable text or one that does not fit.
uint32_t ReadNumber(const char* text, uint32_t fallback, uint32_t max = 0xFFFFFFFFu) {
    if (!text || !*text)
        return fallback;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = strtoull(text, &end, 0);
    if (errno != 0 || *end != '\0' || text[0] == '-' || value > max)
        return fallback;
    return static_cast<uint32_t>(value);
}

bool TrueWord(const char* text) {
    return text && (strcasecmp(text, "true") == 0 || strcasecmp(text, "yes") == 0 ||
                    strcmp(text, "1") == 0);
}

bool FalseWord(const char* text) {
    return text && (strcasecmp(text, "false") == 0 || strcasecmp(text, "no") == 0 ||
                    strcmp(text, "0") == 0);
}

bool UsePrackSetting() {
    return config::KConfig<config::VoIPConfig>::instance()->Get()->UsePRACK;
}

template <typename Params>
const char* ValueOf(Params* params, const char* key) {
    return params ? Given(params->ValueOf(key)) : nullptr;
}

void AppendText(kstring& text, const char* key, const kstring& value, bool always = false) {
    if (value.empty() && !always)
        return;
    if (!text.empty())
        text += ' ';
    text += ZAruDevice::Item(key, value);
}

void AppendNumber(kstring& text, const char* key, int value) {
    if (!text.empty())
        text += ' ';
    text += ZAruDevice::Item(key, value);
}

// The SIP-I part of an end-of-call text: the release's fields, the raw body
// and the content-type parameters.
void AppendSipI(kstring& text, const std::vector<uint8_t>& body, const kstring& contentType) {
    ZAruDevice::AppendSipIRELParam(text, body);
    ZAruDevice::AppendSipIParam(text, "sip_i", body);
    ZAruDevice::AppendSipIContentTypeParam(text, contentType);
}

const char* Word(bool value) { return value ? "true" : "false"; }

// The media keys common to the outgoing call and the answers; 5 for a
// refused value.
template <typename Params>
int32_t FillMedia(Params* params, voip::KVoIPSdpMedia& media) {
    if (const char* v = ValueOf(params, "sip_stun_server"))
        media.stun_server = v;
    if (const char* v = ValueOf(params, "sip_ice_stun_server"))
        media.ice_stun_server = v;
    if (const char* v = ValueOf(params, "voip_codecs")) {
        KVoIPChannel::KCodecs codecs;
        if (int result = ZAruDevice::GetCodecParams(v, codecs); result != 0)
            return result;
        media.codecs.assign(codecs.begin(), codecs.end());
    }
    if (const char* v = ValueOf(params, "voip_packet_time")) {
        const uint32_t time = ReadNumber(v, 0, 0xFFFF);
        if (time < 1 || time > 100)
            return ksInvalidParams;
        media.packet_time = time;
    }
    const std::pair<const char*, kstring*> addresses[] = {
        {"voip_rtp_local_addr", &media.rtp_local_addr},
        {"voip_rtp_extern_addr", &media.rtp_extern_addr},
        {"voip_rtcp_local_addr", &media.rtcp_local_addr},
        {"voip_rtcp_extern_addr", &media.rtcp_extern_addr},
    };
    for (const auto& [key, field] : addresses)
        if (const char* v = ValueOf(params, key))
            *field = v;
    if (const char* v = ValueOf(params, "voip_setup_direction")) {
        const uint32_t direction = ReadNumber(v, 3, 0xFFFF);
        if (direction > 2)
            return ksInvalidParams;
        media.setup_direction = direction;
    }
    return ksSuccess;
}

// An unsigned 32-bit key whose not-given value (also an unreadable text) is
// refused; false for a refusal, the field unchanged when the key is absent.
template <typename Params>
bool ReadGiven32(Params* params, const char* key, uint32_t& field) {
    const char* v = ValueOf(params, key);
    if (!v)
        return true;
    field = ReadNumber(v, 0xFFFFFFFFu);
    return field != 0xFFFFFFFFu;
}

// The media part of an answer: the relayed channel and the one media entry.
template <typename Params, typename Record>
int32_t FillMediaAnswer(Params* params, Record& answer) {
    if (!ReadGiven32(params, "sip_relay_sdp_from_channel", answer.relay_sdp_from_channel))
        return ksInvalidParams;
    return FillMedia(params, answer.media);
}

// The answers' common keys; 5 for a refused value.
template <typename Params, typename Record>
void FillAnswer(Params* params, Record& record) {
    const char* prack = ValueOf(params, "sip_use_prack");
    record.use_prack = prack ? TrueWord(prack) : UsePrackSetting();
    if (const char* v = ValueOf(params, "sip_stun_server"))
        record.stun_server = v;
    if (const char* v = ValueOf(params, "sip_extern_addr"))
        record.extern_addr = v;
    if (const char* v = ValueOf(params, "sip_i_content_type_params"))
        record.sip_i_content_type_params = v;
}

// The given keys of a command's parameters, for the SIP-I builders.
template <typename Params>
KVoIPChannelSipI::Keys KeysOf(Params* params) {
    return [params](const char* key) { return ValueOf(params, key); };
}

// Up to three Diversion entries (RFC 5806) from the sip_diversion[n] keys:
// an entry only where its host is given, in index order. False for a
// refused port, counter or limit.
template <typename Params>
bool FillDiversions(Params* params, std::vector<voip::KVoIPDiversion>& diversions) {
    for (int n = 0; n < 3; ++n) {
        auto key = [n](const char* field) {
            return std::string("sip_diversion[") + std::to_string(n) + "]." + field;
        };
        const char* host = ValueOf(params, key("host").c_str());
        if (!host)
            continue;
        voip::KVoIPDiversion d;
        d.host = host;
        const std::pair<const char*, kstring*> texts[] = {
            {"display_name", &d.display_name}, {"user", &d.user},       {"reason", &d.reason},
            {"privacy", &d.privacy},           {"screen", &d.screen},   {"extension", &d.extension},
        };
        for (const auto& [field, value] : texts)
            if (const char* v = ValueOf(params, key(field).c_str()))
                *value = v;
        if (const char* v = ValueOf(params, key("port").c_str())) {
            d.port = static_cast<uint16_t>(ReadNumber(v, 0xFFFF, 0xFFFF));
            if (d.port == 0xFFFF)
                return false;
        }
        const std::pair<const char*, uint8_t*> counts[] = {{"counter", &d.counter},
                                                           {"limit", &d.limit}};
        for (const auto& [field, value] : counts)
            if (const char* v = ValueOf(params, key(field).c_str())) {
                const uint32_t count = ReadNumber(v, 255, 0xFFFF);
                if (count > 99)
                    return false;
                *value = static_cast<uint8_t>(count);
            }
        diversions.push_back(std::move(d));
    }
    return true;
}

// The digest challenge (RFC 3261 22.1) of a 401 or 407 refusal.
void FillChallenge(KRingBackParams* params, voip::KVoIPChallenge& challenge) {
    const std::pair<const char*, kstring*> fields[] = {
        {"sip_realm", &challenge.realm},   {"sip_domain", &challenge.auth_domain},
        {"sip_nonce", &challenge.nonce},   {"sip_opaque", &challenge.opaque},
        {"sip_stale", &challenge.stale},   {"sip_algorithm", &challenge.algorithm},
        {"sip_qop", &challenge.qop},
    };
    for (const auto& [key, field] : fields)
        if (const char* v = ValueOf(params, key))
            *field = v;
}

// The SIP-I body of a refusal or clearing: a REL built from its keys when
// the cause is given, else the body given in hexadecimal.
template <typename Params>
bool ReleaseBody(Params* params, voip::KBytes& body) {
    if (ValueOf(params, "sip_i_cause_ind"))
        return KVoIPChannelSipI::Release(KeysOf(params), body) == ksSuccess;
    const char* sipI = ValueOf(params, "sip_i");
    return !sipI || KVoIPChannelSipI::HexBody(sipI, body);
}

// The SIP-I body of an alerting, early or final answer: an ACM or ANM
// built from its keys when the backward call indicators are given, else the
// body given in hexadecimal (for the commands that have that key).
template <typename Params, typename Build>
bool BackwardBody(Params* params, Build build, voip::KBytes& body) {
    if (ValueOf(params, "sip_i_backward_call_ind"))
        return build(KeysOf(params), body) == ksSuccess;
    const char* sipI = ValueOf(params, "sip_i");
    return !sipI || KVoIPChannelSipI::HexBody(sipI, body);
}

}  // namespace

KVoIPChannel::KVoIPChannel(KChannelGroup* group) : KVoIPChannel(group, ksigSIP, "SIP") {}

KVoIPChannel::KVoIPChannel(KChannelGroup* group, KSignaling signaling, const char* tech)
    : KBasicChannel(group, signaling, tech) {
    ResetFaxFields();
}

KVoIPChannel::~KVoIPChannel() { StopResetTimer(); }

int32_t KVoIPChannel::SendToGateway(comm::KEnvelope& envelope) { return GwSendCommand(envelope); }

int32_t KVoIPChannel::SendCommand(uint16_t code, const rozozi::KSerializable& record) {
    const uint32_t device = GetDevice() ? static_cast<uint32_t>(GetDevice()->GetSerial()) : 0;
    comm::KEnvelope envelope(kGatewayModule, code, device, GetNumber(), record);
    const int32_t result = SendToGateway(envelope);
    if (result != ksSuccess)
        Log(klNotice, "Gateway refused command %u: %d", code, result);
    return result;
}

int32_t KVoIPChannel::SendCommand(uint16_t code) { return SendCommand(code, rozozi::KEmptyData()); }

bool KVoIPChannel::InCall() const {
    const KCallStatus status = GetCurrentCallStatus();
    return status == kcsIncoming || status == kcsOutgoing;
}

void KVoIPChannel::GetStatus(VX9_CHANNEL_STATUS* status) {
    KChannel::GetStatus(status);
    status->AddInfo = 0;
    if (!available) {
        status->AddInfo = kSignallingFailed;
        status->CallStatus = kcsFail;
    }
    if (incomingLocked)
        status->AddInfo |= kIncomingLockedBit;
    if (outgoingLocked)
        status->AddInfo |= kOutgoingLockedBit;
}

// The outgoing lock is the channel's own: only incoming calls are refused
// by the gateway. The flag stays changed when the gateway refuses.
int32_t KVoIPChannel::Lock(int32_t command) {
    if (command == kLockIncoming) {
        incomingLocked = true;
        return SendCommand(voip::KGwCmdId::LOCK_INCOMING);
    }
    outgoingLocked = true;
    return ksSuccess;
}

int32_t KVoIPChannel::Unlock(int32_t command) {
    if (command == kUnlockIncoming) {
        incomingLocked = false;
        return SendCommand(voip::KGwCmdId::UNLOCK_INCOMING);
    }
    outgoingLocked = false;
    return ksSuccess;
}

void KVoIPChannel::StartResetTimer() {
    std::lock_guard<std::recursive_mutex> hold(resetTimerMutex);
    StopResetTimer();
    auto* context = new KChannelId(this);
    resetTimerId = TimerManager::instance()->startTimer(ResetTimeoutMs, context, ResetTimerCallback);
    if (resetTimerId == TimerManager::INVALID_TIMER_ID) {
        Log(klWarning, "Reset timer not started: no timer service");
        delete context;
    }
}

void KVoIPChannel::StopResetTimer() {
    std::lock_guard<std::recursive_mutex> hold(resetTimerMutex);
    if (resetTimerId == TimerManager::INVALID_TIMER_ID)
        return;
    delete static_cast<KChannelId*>(TimerManager::instance()->stopTimer(resetTimerId));
    resetTimerId = TimerManager::INVALID_TIMER_ID;
}

void KVoIPChannel::ResetTimerCallback(void* context) {
    const KChannelId id = *static_cast<KChannelId*>(context);
    delete static_cast<KChannelId*>(context);
    KChannelRef reference = id.Ref();
    KVoIPChannel& channel = reference.Get<KVoIPChannel>();
    {
        std::lock_guard<std::recursive_mutex> hold(channel.resetTimerMutex);
        channel.resetTimerId = TimerManager::INVALID_TIMER_ID;
    }
    channel.ResetChannel();
}

int32_t KVoIPChannel::ResetChannel() {
    if (!InCall())
        return ksInvalidState;
    StopResetTimer();
    return SendCommand(voip::KGwCmdId::RESET_CHANNEL);
}

void KVoIPChannel::StunMessage(voip::KVoipStunMessageMsg& message) {
    SendCommand(voip::KGwCmdId::STUN_MESSAGE_RX, message);
}

int32_t KVoIPChannel::MakeCall(KMakeCallParams* params) {
    if (GetCurrentCallStatus() != kcsFree)
        return ksBusy;
    if (outgoingLocked)
        return ksLocked;
    voip::KVoIPSeizeMsg seize;
    // The field, its key and the key read when the first is not given.
    const struct {
        kstring* field;
        const char* key;
        const char* otherwise;
    } strings[] = {
        {&seize.orig_addr, "orig_addr", nullptr},
        {&seize.orig_display, "sip_orig_display", "orig_display"},
        {&seize.from_hostport, "sip_from_hostport", nullptr},
        {&seize.dest_addr, "dest_addr", "sip_to"},
        {&seize.network_dest_addr, "network_dest_addr", nullptr},
        {&seize.stun_server, "sip_stun_server", nullptr},
        {&seize.local_addr, "sip_local_addr", nullptr},
        {&seize.extern_addr, "sip_extern_addr", nullptr},
        {&seize.proxy, "sip_proxy", nullptr},
        {&seize.sip_i_content_type_params, "sip_i_content_type_params", nullptr},
    };
    for (const auto& s : strings) {
        const char* v = ValueOf(params, s.key);
        if (!v && s.otherwise)
            v = ValueOf(params, s.otherwise);
        if (v)
            *s.field = v;
    }
    if (const char* v = ValueOf(params, "sip_profile")) {
        seize.profile = static_cast<uint16_t>(ReadNumber(v, 0xFFFF, 0xFFFF));
        if (seize.profile == 0xFFFF)
            return Refuse("MakeCall", "invalid sip_profile");
    }
    const char* prack = ValueOf(params, "sip_use_prack");
    seize.use_prack = prack ? TrueWord(prack) : UsePrackSetting();
    if (!ReadGiven32(params, "sip_session_expires", seize.session_expires))
        return Refuse("MakeCall", "invalid sip_session_expires");
    if (const char* v = ValueOf(params, "sip_transport_type")) {
        seize.transport_type = ReadNumber(v, 5, 0xFFFF);
        if (seize.transport_type > 4)
            return Refuse("MakeCall", "invalid sip_transport_type");
    }
    if (ValueOf(params, "sip_i_dest_addr")) {
        if (ValueOf(params, "sip_i"))
            return Refuse("MakeCall", "sip_i and sip_i_dest_addr both given");
        if (KVoIPChannelSipI::InitialAddress(KeysOf(params), seize.sip_i) != ksSuccess)
            return Refuse("MakeCall", "invalid SIP-I initial address parameters");
    } else if (const char* v = ValueOf(params, "sip_i")) {
        if (!KVoIPChannelSipI::HexBody(v, seize.sip_i))
            return Refuse("MakeCall", "invalid sip_i");
    }
    if (!FillDiversions(params, seize.diversions))
        return Refuse("MakeCall", "invalid diversion entry");
    if (const char* v = ValueOf(params, "sip_max_forwards")) {
        const uint32_t hops = ReadNumber(v, 0, 0xFFFF);
        if (hops < 1 || hops > 255)
            return Refuse("MakeCall", "invalid sip_max_forwards");
        seize.max_forwards = static_cast<uint8_t>(hops);
    }
    if (const char* v = ValueOf(params, "sip_header_extensions"))
        if (int result = ZAruDevice::GetHeaderExtensionParams(v, seize.header_extensions))
            return result;
    if (!ReadGiven32(params, "sip_relay_sdp_from_channel", seize.relay_sdp_from_channel))
        return Refuse("MakeCall", "invalid sip_relay_sdp_from_channel");
    std::vector<voip::KVoIPAudioTransportType> types;
    if (const char* v = ValueOf(params, "voip_audio_transport_type")) {
        if (int result = ZAruDevice::GetAudioTransportTypeParams(v, types))
            return result;
    } else {
        types.push_back(static_cast<voip::KVoIPAudioTransportType>(voip::kAudioTransportNotGiven));
    }
    voip::KVoIPSdpMedia media;
    if (int result = FillMedia(params, media))
        return result;
    if (const char* v = ValueOf(params, "voip_rtcp_mux"))
        media.rtcp_mux = TrueWord(v);
    for (auto type : types) {
        media.audio_transport_type = static_cast<uint32_t>(type);
        seize.media.push_back(media);
    }
    return SendOutgoing(seize);
}

// The free test and the status change are one step under callMutex, so an
// incoming call reported at the same moment either takes the channel first
// (the command is refused) or finds it busy. A refused send frees the
// channel only while it still holds this outgoing call.
int32_t KVoIPChannel::SendOutgoing(const voip::KVoIPSeizeMsg& seize) {
    {
        std::lock_guard<std::recursive_mutex> hold(callMutex);
        if (GetCurrentCallStatus() != kcsFree)
            return ksBusy;
        OnCallBegin(kcsOutgoing);
    }
    const int32_t result = SendCommand(voip::KGwCmdId::MAKE_CALL, seize);
    if (result != ksSuccess) {
        std::lock_guard<std::recursive_mutex> hold(callMutex);
        if (GetCurrentCallStatus() == kcsOutgoing)
            SetCallStatus(kcsFree);
    }
    return result;
}

int32_t KVoIPChannel::RingBack(KRingBackParams* params) {
    if (GetCurrentCallStatus() != kcsIncoming)
        return ksInvalidState;
    uint32_t code = 180;
    if (params && params->ValueOf("sip_prov_resp")) {
        static constexpr uint16_t shortCodes[] = {486, 404, 408, 603, 503, 500, 480};
        code = ReadNumber(params->ValueOf("sip_prov_resp"), 0xFFFF, 0xFFFF);
        if (code <= 6)
            code = shortCodes[code];
        else if (code < 101 || (code > 199 && code < 300) || code > 699)
            return Refuse("RingBack", "invalid sip_prov_resp");
    }
    if (code >= 300) {
        voip::KVoIPDisconnectMsg refusal;
        refusal.status_code = static_cast<uint16_t>(code);
        if (code == 401 || code == 407)
            FillChallenge(params, refusal.challenge);
        if (const char* v = ValueOf(params, "sip_i_content_type_params"))
            refusal.sip_i_content_type_params = v;
        if (!ReleaseBody(params, refusal.sip_i))
            return Refuse("RingBack", "invalid SIP-I release parameters");
        // Only a redirection names where the call went.
        if (code < 400 && !FillDiversions(params, refusal.diversions))
            return Refuse("RingBack", "invalid diversion entry");
        return ClearingSent(SendCommand(voip::KGwCmdId::DISCONNECT, refusal));
    }
    voip::KVoIPRingbackMsg ringback;
    ringback.status_code = static_cast<uint16_t>(code);
    ringback.send_contact = TrueWord(ValueOf(params, "sip_send_contact"));
    FillAnswer(params, ringback);
    auto alerting = [](const KVoIPChannelSipI::Keys& keys, voip::KBytes& body) {
        return KVoIPChannelSipI::AddressComplete(keys, true, body);
    };
    if (!BackwardBody(params, alerting, ringback.sip_i))
        return Refuse("RingBack", "invalid SIP-I address complete parameters");
    return SendCommand(voip::KGwCmdId::RINGBACK, ringback);
}

int32_t KVoIPChannel::PreConnect(KPreConnectParams* params) {
    if (GetCurrentCallStatus() != kcsIncoming)
        return ksInvalidState;
    voip::KVoIPPreConnectMsg answer;
    if (const char* v = ValueOf(params, "sip_status_code")) {
        const uint32_t code = ReadNumber(v, 0, 0xFFFF);
        if (code < 101 || code > 199)
            return Refuse("PreConnect", "invalid sip_status_code");
        answer.status_code = static_cast<uint16_t>(code);
    }
    FillAnswer(params, answer);
    auto early = [](const KVoIPChannelSipI::Keys& keys, voip::KBytes& body) {
        return KVoIPChannelSipI::AddressComplete(keys, false, body);
    };
    if (!BackwardBody(params, early, answer.sip_i))
        return Refuse("PreConnect", "invalid SIP-I address complete parameters");
    if (int result = FillMediaAnswer(params, answer))
        return result;
    return SendCommand(voip::KGwCmdId::PRE_CONNECT, answer);
}

int32_t KVoIPChannel::Connect(KConnectParams* params) {
    if (GetCurrentCallStatus() != kcsIncoming)
        return ksInvalidState;
    voip::KVoIPConnectMsg answer;
    answer.send_sdp = !FalseWord(ValueOf(params, "sip_send_sdp"));
    FillAnswer(params, answer);
    if (!ReadGiven32(params, "sip_session_expires", answer.session_expires))
        return Refuse("Connect", "invalid sip_session_expires");
    if (!BackwardBody(params, KVoIPChannelSipI::Answer, answer.sip_i))
        return Refuse("Connect", "invalid SIP-I answer parameters");
    if (int result = FillMediaAnswer(params, answer))
        return result;
    return SendCommand(voip::KGwCmdId::CONNECT, answer);
}

int32_t KVoIPChannel::Disconnect(KDisconnectParams* params) {
    if (GetCurrentCallStatus() == kcsFree)
        return ksInvalidState;
    voip::KVoIPDisconnectMsg clearing;
    if (const char* v = ValueOf(params, "sip_i_content_type_params"))
        clearing.sip_i_content_type_params = v;
    if (!ReleaseBody(params, clearing.sip_i))
        return Refuse("Disconnect", "invalid SIP-I release parameters");
    return ClearingSent(SendCommand(voip::KGwCmdId::DISCONNECT, clearing));
}

int32_t KVoIPChannel::ClearingSent(int32_t result) {
    if (result == ksSuccess)
        StartResetTimer();
    return result;
}

int32_t KVoIPChannel::Refuse(const char* command, const char* reason) {
    Log(klNotice, "%s refused: %s", command, reason);
    return ksInvalidParams;
}

void KVoIPChannel::RaiseText(int code, const kstring& text, int info) {
    CreateAndEnqueueEvent(code, this, text, info, 0);
}

void KVoIPChannel::Raise(int code, int info) { CreateAndEnqueueEvent(code, this, kstring(), info, 0); }

void KVoIPChannel::ResetFaxFields() {
    std::lock_guard<std::recursive_mutex> hold(faxMutex);
    faxState = 2;
    faxTxParams.clear();
    faxRxParams.clear();
    faxFiles.clear();
    gatewayFax = true;
}

void KVoIPChannel::IndNewCall(const voip::KVoIPSeizeEventMsg& r) {
    kstring text;
    AppendText(text, "dest_addr", r.dest_addr, true);
    AppendText(text, "orig_addr", r.orig_addr, true);
    AppendText(text, "network_orig_addr", r.network_orig_addr, true);
    AppendNumber(text, "orig_port", r.orig_port);
    AppendNumber(text, "call_id", static_cast<int>(r.call_id));
    AppendText(text, "orig_display", r.orig_display);
    AppendText(text, "dest_request_uri_addr", r.dest_request_uri_addr);
    if (!r.network_request_uri_addr.empty()) {
        AppendText(text, "network_request_uri_addr", r.network_request_uri_addr);
        AppendNumber(text, "request_uri_port", r.request_uri_port);
    }
    if (!r.orig_via_addr.empty()) {
        AppendText(text, "orig_via_addr", r.orig_via_addr);
        AppendNumber(text, "orig_via_port", r.orig_via_port);
    }
    if (r.transport_type != voip::kTransportNotGiven)
        AppendNumber(text, "sip_transport_type", static_cast<int>(r.transport_type));
    if (r.audio_transport_type != voip::kAudioTransportNotGiven)
        AppendNumber(text, "voip_audio_transport_type", static_cast<int>(r.audio_transport_type));
    AppendText(text, "sip_x_callid", r.x_callid);
    AppendText(text, "sip_x_callerid", r.x_callerid);
    if (r.session_expires != voip::kNotGiven32)
        AppendNumber(text, "sip_session_expires", static_cast<int>(r.session_expires));
    AppendText(text, "sip_call_id", r.sip_call_id);
    ZAruDevice::AppendCredential(text, "sip_", r.credential);
    ZAruDevice::AppendCodecsParam(text, r.codecs);
    ZAruDevice::AppendViaSentBy(text, r.via_sent_by);
    ZAruDevice::AppendSipIIAMParam(text, r.sip_i);
    ZAruDevice::AppendSipIParam(text, "sip-i", r.sip_i);
    ZAruDevice::AppendSipIContentTypeParam(text, r.sip_i_content_type_params);
    ZAruDevice::AppendDiversions(text, r.diversions);
    BeginIncoming(text);
}

void KVoIPChannel::BeginIncoming(const kstring& text) {
    {
        std::lock_guard<std::recursive_mutex> hold(callMutex);
        OnCallBegin(kcsIncoming);
    }
    RaiseText(kceNewCall, text);
}

void KVoIPChannel::IndConnect(unsigned long sessionExpires,
                              voip::KVoIPAudioTransportType& transport, const KCodecs& codecs) {
    kstring text;
    if (static_cast<uint32_t>(sessionExpires) != voip::kNotGiven32)
        AppendNumber(text, "sip_session_expires", static_cast<int>(sessionExpires));
    if (static_cast<uint32_t>(transport) != voip::kAudioTransportNotGiven)
        AppendNumber(text, "voip_audio_transport_type", static_cast<int>(transport));
    ZAruDevice::AppendCodecsParam(text, std::vector<uint32_t>(codecs.begin(), codecs.end()));
    NotifyConnect(text, 0, 0);
}

void KVoIPChannel::IndMediaStart() {
    if (!mediaStartPending)
        return;
    mediaStartPending = false;
    Raise(kvceSipMediaStart);
}

// At most one of EV_DISCONNECT and EV_CALL_FAIL per call.
void KVoIPChannel::EndOfCall(kstring text, int cause, bool failed) {
    if (failed)
        NotifyCallFail(text, cause, 0);
    else
        RaiseText(kceDisconnect, text);
    disconnectReported = true;
    StartResetTimer();
}

void KVoIPChannel::IndBye(unsigned short q850Cause, const std::vector<unsigned char>& sipI,
                          kstring& contentTypeParams) {
    std::lock_guard<std::recursive_mutex> hold(callMutex);
    if (!InCall() || disconnectReported)
        return;
    kstring text;
    if (q850Cause != 0)
        AppendNumber(text, "q850_cause", q850Cause);
    AppendSipI(text, sipI, contentTypeParams);
    EndOfCall(text, 0, false);
}

void KVoIPChannel::IndCallFail(int cause, unsigned short q850Cause, kstring contact,
                               const std::vector<unsigned char>& sipI, kstring contentTypeParams,
                               const std::vector<voip::KVoIPDiversion>& diversions) {
    std::lock_guard<std::recursive_mutex> hold(callMutex);
    if (!InCall() || disconnectReported)
        return;
    static constexpr std::pair<int, unsigned> statistics[] = {
        {0, 7}, {486, 7}, {1, 11}, {404, 11}, {2, 8},   {408, 8},  {3, 9},
        {603, 9}, {4, 12}, {503, 12}, {5, 14}, {500, 14},
    };
    unsigned statistic = 15;
    for (const auto& [code, index] : statistics)
        if (code == cause)
            statistic = index;
    IncStatistic(statistic);
    kstring text;
    if (q850Cause != 0)
        AppendNumber(text, "q850_cause", q850Cause);
    AppendText(text, "contact_addr", contact);
    AppendSipI(text, sipI, contentTypeParams);
    ZAruDevice::AppendDiversions(text, diversions);
    EndOfCall(text, cause, true);
}

void KVoIPChannel::IndRelease() {
    std::lock_guard<std::recursive_mutex> hold(callMutex);
    available = true;
    mediaStartPending = true;
    disconnectReported = false;
    StopResetTimer();
    NotifyRelease(0, 0);
    ResetFaxFields();
    Trace("Channel Free");
}

void KVoIPChannel::IndChannelUnavailable() {
    available = false;
    NotifyChannelFail(0);
    Trace("Channel Unavailable");
}

void KVoIPChannel::IndCallSuccess(int info) { NotifyCallSuccess(kstring(), info); }

void KVoIPChannel::IndSipInfoData(kstring uuencoded) {
    unsigned char block[4 + SipDataCapacity] = {};
    const std::string text(uuencoded.c_str());
    const int32_t length = KUUEncDec::DecodeFromUU(&text, block + 4, SipDataCapacity);
    memcpy(block, &length, sizeof length);
    CreateAndEnqueueEvent(kvceSipData, this, 0, block, sizeof block);
}

void KVoIPChannel::IndHoldStart() { Raise(kvceCallHoldStart); }
void KVoIPChannel::IndHoldStop() { Raise(kvceCallHoldStop); }
void KVoIPChannel::IndTrying() { Raise(kvceSipTrying); }
void KVoIPChannel::IndSwitchToT38() { Raise(kvceSwitchToT38); }
void KVoIPChannel::IndFaxPageConfirmation() { Raise(kvceFaxPageConfirmation); }

void KVoIPChannel::IndSipDtmfDetected(char digit) { Raise(kvceSipDtmfDetected, digit); }

void KVoIPChannel::IndAttendedTransfer(bool success) {
    Raise(success ? kvceAttendedTransferSuccess : kvceAttendedTransferFail);
}

void KVoIPChannel::IndUnattendedTransfer(bool success) {
    Raise(success ? kvceUnattendedTransferSuccess : kvceUnattendedTransferFail);
}

void KVoIPChannel::IndTransferResult(bool success) {
    RaiseText(kvceSipTransferResult, ZAruDevice::Item("success", Word(success)));
}

void KVoIPChannel::IndSdpUpdated(bool needsResponse) {
    RaiseText(kvceSipSdpUpdated, ZAruDevice::Item("needs_response", Word(needsResponse)));
}

void KVoIPChannel::IndSdpUpdateResult(bool success) {
    RaiseText(kvceSipSdpUpdateResult, ZAruDevice::Item("success", Word(success)));
}

void KVoIPChannel::IndTransferReceived(kstring display, kstring address, kstring networkAddress,
                                       unsigned short port, bool attended) {
    kstring text;
    AppendText(text, "dest_addr", address, true);
    AppendText(text, "network_dest_addr", networkAddress, true);
    AppendNumber(text, "dest_port", port);
    AppendNumber(text, "attended", attended ? 1 : 0);
    AppendText(text, "dest_display", display);
    RaiseText(kvceSipTransferReceived, text);
}

void KVoIPChannel::IndMessage(kstring data, kstring contentType) {
    kstring text;
    AppendText(text, "data", data, true);
    AppendText(text, "content_type", contentType, true);
    RaiseText(kvceSipMessage, text);
}

void KVoIPChannel::IndInfo(voip::KVoIPInfoEventMsg& info) {
    kstring text;
    AppendText(text, "data", info.data);
    AppendText(text, "content_type", info.content_type);
    ZAruDevice::AppendSipIParam(text, "sip_i", info.sip_i);
    ZAruDevice::AppendSipIContentTypeParam(text, info.sip_i_content_type_params);
    RaiseText(kvceSipInfo, text);
}

void KVoIPChannel::IndProgressIndicator(voip::KVoIPAudioTransportType& transport,
                                        const KCodecs& codecs) {
    kstring text;
    if (static_cast<uint32_t>(transport) != voip::kAudioTransportNotGiven)
        AppendNumber(text, "voip_audio_transport_type", static_cast<int>(transport));
    ZAruDevice::AppendCodecsParam(text, std::vector<uint32_t>(codecs.begin(), codecs.end()));
    RaiseText(kvceSipProgressIndicator, text);
}

void KVoIPChannel::IndSwitchToT38Result(bool success, bool fallbackG711) {
    kstring text;
    AppendText(text, "success", Word(success), true);
    AppendText(text, "fallback_g711", Word(fallbackG711), true);
    RaiseText(kvceSwitchToT38Result, text);
    if (success)
        return;
    std::lock_guard<std::recursive_mutex> hold(faxMutex);
    if (!fallbackG711) {
        if (faxState == 0 || faxState == 1)
            IndFaxChannelFree(static_cast<KFaxResult>(6));
        return;
    }
    if (faxState == 0) {
        gatewayFax = false;
        KChannel::StartFaxTx(faxTxParams);
        for (const kstring& file : faxFiles)
            KChannel::AddFaxFile(file);
    } else if (faxState == 1) {
        gatewayFax = false;
        KChannel::StartFaxRx(faxRxParams);
    }
}

void KVoIPChannel::IndFaxChannelFree(KFaxResult result) {
    ResetFaxFields();
    NotifyFaxChannelFree(result);
}

void KVoIPChannel::IndFaxRemoteInfo(kstring origAddr) {
    RaiseText(kvceFaxRemoteInfo, ZAruDevice::Item("orig_addr", origAddr));
}

void KVoIPChannel::IndFaxFileSent(kstring fileName) {
    RaiseText(kvceFaxFileSent, ZAruDevice::Item("filename", fileName));
}
