#include "VX9/KCommandParams.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "ROzozi/KConfig.h"
#include "VX9/Config/FaxConfig.h"

KSingleParam::KSingleParam(const char* text, const char* key) : KParser(text) {
    memset(keyName, 0, sizeof keyName);
    if (key) strncpy(keyName, key, MaxKeyLength);
    keys[0] = keyName;
    keyList = keys;
    values = slot;
    keyCount = 1;
    Parse();
}

// The 30 keys of the three SIP diversion headers that calls and ringbacks carry.
#define KSIP_DIVERSION_KEYS(n)                                                           \
    "sip_diversion[" #n "].display_name", "sip_diversion[" #n "].user",                  \
        "sip_diversion[" #n "].host", "sip_diversion[" #n "].port",                      \
        "sip_diversion[" #n "].reason", "sip_diversion[" #n "].counter",                 \
        "sip_diversion[" #n "].limit", "sip_diversion[" #n "].privacy",                  \
        "sip_diversion[" #n "].screen", "sip_diversion[" #n "].extension"

const char* const KAssociateChannelParams::KeyList[7] = {
    "call_id", "sip_i", "sip_i_cause_ind", "sip_i_redirection_number_addr",
    "sip_i_redirection_number_nature", "sip_i_redirection_inf", "sip_i_content_type_params",
};
KAssociateChannelParams::KAssociateChannelParams(char* text) : KKeyedParams(text, KeyList) {}

const char* const KAttendedTransferParams::KeyList[2] = {
    "target_channel", "refer_to_uri_headers",
};
KAttendedTransferParams::KAttendedTransferParams(char* text) : KKeyedParams(text, KeyList) {}

const char* const KCadenceParams::KeyList[2] = {
    "cadence_times", "mixer_track",
};
KCadenceParams::KCadenceParams(char* text) : KKeyedParams(text, KeyList) { ReadCadenceTimes(); }

const char* const KCallTransferParams::KeyList[4] = {
    "secondary_call", "rerouteing", "join", "path_replace",
};
KCallTransferParams::KCallTransferParams(char* text) : KKeyedParams(text, KeyList) {}

const char* const KCallWaitingParams::KeyList[1] = {
    "notify_mode",
};
KCallWaitingParams::KCallWaitingParams(char* text) : KKeyedParams(text, KeyList) {}

const char* const KConnectParams::KeyList[18] = {
    "isup_param", "sip_send_sdp", "sip_use_prack", "sip_session_expires", "sip_stun_server",
    "sip_ice_stun_server", "sip_extern_addr", "sip_i_backward_call_ind",
    "sip_i_optional_backward_call_ind", "sip_i_content_type_params", "sip_relay_sdp_from_channel",
    "voip_codecs", "voip_packet_time", "voip_rtp_local_addr", "voip_rtp_extern_addr",
    "voip_rtcp_local_addr", "voip_rtcp_extern_addr", "voip_setup_direction",
};
KConnectParams::KConnectParams(char* text) : KKeyedParams(text, KeyList) {}

const char* const KCtBusBlockParams::KeyList[4] = {
    "range_count", "stream", "first_timeslot", "enabled",
};
KCtBusBlockParams::KCtBusBlockParams(char* text) : KKeyedParams(text, KeyList) {}

const char* const KDisconnectParams::KeyList[9] = {
    "isup_param", "r2_type", "isdn_cause", "sip_i", "sip_i_cause_ind",
    "sip_i_redirection_number_addr", "sip_i_redirection_number_nature", "sip_i_redirection_inf",
    "sip_i_content_type_params",
};
KDisconnectParams::KDisconnectParams(char* text) : KKeyedParams(text, KeyList) {}

const char* const KFaxAddFileParams::KeyList[2] = {
    "filename", "last",
};
KFaxAddFileParams::KFaxAddFileParams(char* text) : KKeyedParams(text, KeyList) {}

const char* const KGetSMSParams::KeyList[1] = {
    "sms_text_coding",
};
KGetSMSParams::KGetSMSParams(char* text) : KKeyedParams(text, KeyList) {}

const char* const ZAruSwitchParams::KeyList[4] = {
    "device", "channel", "enable", "bridge_mode",
};
ZAruSwitchParams::ZAruSwitchParams(char* text) : KKeyedParams(text, KeyList) {}

const char* const KMakeCallParams::KeyList[92] = {
    "dest_addr", "orig_addr", "network_dest_addr", "sip_to", "sip_profile", "sip_from_hostport",
    "sip_orig_display", "orig_display", "sip_transport_type", "sip_use_prack", "sip_i",
    "sip_i_dest_addr", "sip_i_dest_nature", "sip_i_orig_category", "sip_i_orig_addr",
    "sip_i_orig_nature", "sip_i_orig_presentation", "sip_i_orig_screening",
    "sip_i_content_type_params", "sip_proxy", "sip_session_expires",
    KSIP_DIVERSION_KEYS(0), KSIP_DIVERSION_KEYS(1), KSIP_DIVERSION_KEYS(2),
    "sip_max_forwards", "sip_header_extensions", "sip_stun_server", "sip_ice_stun_server",
    "sip_local_addr", "sip_extern_addr", "sip_relay_sdp_from_channel", "voip_rtp_local_addr",
    "voip_rtp_extern_addr", "voip_rtcp_local_addr", "voip_rtcp_extern_addr", "voip_codecs",
    "voip_audio_transport_type", "voip_packet_time", "voip_rtcp_mux", "voip_setup_direction",
    "r2_categ_a", "isdn_orig_type_of_number", "isdn_orig_numbering_plan",
    "isdn_orig_presentation", "isdn_orig_screening", "isdn_dest_type_of_number",
    "isdn_dest_numbering_plan", "isdn_reverse_charge", "isdn_redirecting_number", "isdn_display",
    "ring_on", "ring_off", "ring_on_ext", "ring_off_ext", "fxo_categ_a", "isup_param",
    "isup_orig_category", "isup_orig_nature", "isup_orig_presentation", "isup_orig_screening",
    "isup_dest_nature", "answer_timeout", "ring_cadence", "fxs_categ_a", "orig_name",
};
KMakeCallParams::KMakeCallParams(char* text) : KKeyedParams(text, KeyList) {}

const char* const KMessageSummaryParams::KeyList[8] = {
    "unsubscribe", "user", "notifier", "expires", "transport_type", "stun_server", "local_addr",
    "extern_addr",
};
KMessageSummaryParams::KMessageSummaryParams(char* text) : KKeyedParams(text, KeyList) {}

const char* const KOptionsParams::KeyList[12] = {
    "from_display", "from_user", "to_user", "to_host", "profile", "transport_type", "proxy",
    "max_forwards", "header_extensions", "stun_server", "local_addr", "extern_addr",
};
KOptionsParams::KOptionsParams(char* text) : KKeyedParams(text, KeyList) {}

const char* const KPhoneBookParams::KeyList[1] = {
    "own_number",
};
KPhoneBookParams::KPhoneBookParams(char* text) : KKeyedParams(text, KeyList) {}

const char* const KPlayParams::KeyList[2] = {
    "file_name", "offset",
};
KPlayParams::KPlayParams(char* text) : KKeyedParams(text, KeyList) {}

const char* const KPreConnectParams::KeyList[17] = {
    "isup_param", "sip_status_code", "sip_use_prack", "sip_stun_server", "sip_ice_stun_server",
    "sip_extern_addr", "sip_i_backward_call_ind", "sip_i_optional_backward_call_ind",
    "sip_i_content_type_params", "sip_relay_sdp_from_channel", "voip_codecs", "voip_packet_time",
    "voip_rtp_local_addr", "voip_rtp_extern_addr", "voip_rtcp_local_addr",
    "voip_rtcp_extern_addr", "voip_setup_direction",
};
KPreConnectParams::KPreConnectParams(char* text) : KKeyedParams(text, KeyList) {}

const char* const KRecordParams::KeyList[5] = {
    "file_name", "codec", "stereo", "append", "amrmode",
};
KRecordParams::KRecordParams(char* text) : KKeyedParams(text, KeyList) {}

const char* const KRegisterParams::KeyList[15] = {
    "unregister", "user", "domain", "authorization_user", "password", "proxy", "expires",
    "rinstance", "orig_ip_addr", "transport_type", "max_forwards", "sip_header_extensions",
    "stun_server", "local_addr", "extern_addr",
};
KRegisterParams::KRegisterParams(char* text) : KKeyedParams(text, KeyList) {}

const char* const KRegisterResponseParams::KeyList[13] = {
    "status_code", "to_user", "to_host", "to_port", "contact_expires", "realm", "domain", "nonce",
    "opaque", "stale", "algorithm", "qop", "expires",
};
KRegisterResponseParams::KRegisterResponseParams(char* text) : KKeyedParams(text, KeyList) {}

const char* const KRingBackParams::KeyList[53] = {
    "r2_cond_b", "sip_prov_resp", "isdn_cause", "isup_param", "sip_send_contact", "sip_use_prack",
    "sip_stun_server", "sip_extern_addr", "sip_realm", "sip_domain", "sip_nonce", "sip_opaque",
    "sip_stale", "sip_algorithm", "sip_qop", "sip_i", "sip_i_backward_call_ind",
    "sip_i_optional_backward_call_ind", "sip_i_cause_ind", "sip_i_redirection_number_addr",
    "sip_i_redirection_number_nature", "sip_i_redirection_inf", "sip_i_content_type_params",
    KSIP_DIVERSION_KEYS(0), KSIP_DIVERSION_KEYS(1), KSIP_DIVERSION_KEYS(2),
};
KRingBackParams::KRingBackParams(char* text) : KKeyedParams(text, KeyList) {}

const char* const KSMSParams::KeyList[10] = {
    "sms_to", "sms_coding", "sms_size", "sms_data_header", "sms_user_port", "sms_confirm",
    "sms_alert", "sms_text_coding", "sms_pdu_coding", "sms_sc_addr",
};
KSMSParams::KSMSParams(char* text) : KKeyedParams(text, KeyList) {}

const char* const KSSTransferParams::KeyList[2] = {
    "transferred_to", "await_connect",
};
KSSTransferParams::KSSTransferParams(char* text) : KKeyedParams(text, KeyList) {}

const char* const KSdpUpdatedResponseParams::KeyList[1] = {
    "accept",
};
KSdpUpdatedResponseParams::KSdpUpdatedResponseParams(char* text) : KKeyedParams(text, KeyList) {}

const char* const KSendHeaderExtensionsParams::KeyList[1] = {
    "headers",
};
KSendHeaderExtensionsParams::KSendHeaderExtensionsParams(char* text) : KKeyedParams(text, KeyList) {}

const char* const KSipDialDtmfParams::KeyList[2] = {
    "type", "dtmf",
};
KSipDialDtmfParams::KSipDialDtmfParams(char* text) : KKeyedParams(text, KeyList) {}

const char* const KSipInfoParams::KeyList[2] = {
    "sip_i", "sip_i_content_type_params",
};
KSipInfoParams::KSipInfoParams(char* text) : KKeyedParams(text, KeyList) {}

const char* const KSipMessageParams::KeyList[1] = {
    "data",
};
KSipMessageParams::KSipMessageParams(char* text) : KKeyedParams(text, KeyList) {}

const char* const KStartFaxParams::KeyList[5] = {
    "OrigAddr", "orig_addr", "rate", "header_text", "foip_mode",
};
KStartFaxParams::KStartFaxParams(char* text) : KKeyedParams(text, KeyList) {}

const char* const KSwitchToT38Params::KeyList[1] = {
    "fallback_g711",
};
KSwitchToT38Params::KSwitchToT38Params(char* text) : KKeyedParams(text, KeyList) {}

const char* const KSwitchToT38ResponseParams::KeyList[1] = {
    "accept",
};
KSwitchToT38ResponseParams::KSwitchToT38ResponseParams(char* text) : KKeyedParams(text, KeyList) {}

const char* const KUSSDParams::KeyList[3] = {
    "ussd_code", "ussd_string", "ussd_coding",
};
KUSSDParams::KUSSDParams(char* text) : KKeyedParams(text, KeyList) {}

const char* const KUnattendedTransferParams::KeyList[3] = {
    "dest_addr", "network_dest_addr", "refer_to_uri_headers",
};
KUnattendedTransferParams::KUnattendedTransferParams(char* text) : KKeyedParams(text, KeyList) {}

const char* const KWatchDogStartParams::KeyList[1] = {
    "timeout",
};
KWatchDogStartParams::KWatchDogStartParams(char* text) : KKeyedParams(text, KeyList) {}

// --- getters with rules of their own ---

rozozi::kstring KDisconnectParams::GetR2Type() const {
    const char* v = Value(1);
    if (!v) return "none";
    for (const char* known : {"standard", "force", "release"})
        if (strcasecmp(v, known) == 0) return v;
    return "standard";
}

rozozi::kstring KFaxAddFileParams::GetFileName() const {
    if (!Value(0)) throw KSingleParamException("Null file name param");
    return Value(0);
}

bool KFaxAddFileParams::IsLastFile() const { return GetValueBool(1, false); }

rozozi::kstring KPlayParams::GetFileName() const {
    if (!Value(0)) throw KSingleParamException("Null file name param");
    return Value(0);
}

unsigned int KPlayParams::GetOffset() const {
    return Value(1) ? from_string<unsigned int>(Value(1), 0u) : 0u;
}

rozozi::kstring KRecordParams::GetFileName() const {
    if (!Value(0)) throw KSingleParamException("Null file name in CM_RECORD_TO_FILE_EX");
    return Value(0);
}

int KRecordParams::GetCodec() const {
    // The API's record codec numbers and the codec framework's identifiers.
    static const int kCodecOfValue[] = {1, 3, -1, 5, 6, 2, 0, 10};
    if (!Value(1)) return 1;
    int value = from_string<int>(Value(1), 255);
    if (value < 0 || value > 7 || kCodecOfValue[value] < 0)
        throw KSingleParamException("Invalid codec %d in CM_RECORD_TO_FILE_EX", value);
    return kCodecOfValue[value];
}

bool KRecordParams::IsStereo() const { return IsValueTrue(2); }
bool KRecordParams::IsAppend() const { return IsValueTrue(3); }

int KRecordParams::GetAMRMode() const {
    if (!Value(4)) return 7;
    int mode = from_string<int>(Value(4), 255);
    if (mode > 7) throw KSingleParamException("Invalid AMR Mode %d in CM_RECORD_TO_FILE_EX", mode);
    return mode;
}

rozozi::kstring KStartFaxParams::GetOrigAddr(const KFaxDefaults& fax) const {
    if (Value(1)) return Value(1);
    if (Value(0)) return Value(0);
    return fax.id.empty() ? rozozi::kstring(" ") : fax.id;
}

rozozi::kstring KStartFaxParams::GetHeaderText(const KFaxDefaults& fax) const {
    if (Value(3)) return Value(3);
    if (!fax.useHeader) return "";
    return fax.headerText.empty() ? rozozi::kstring(" ") : fax.headerText;
}

KFaxDefaults KStartFaxParams::LiveFaxDefaults() {
    const auto fax = config::KConfig<config::FaxConfig, 0>::instance()->Get();
    return KFaxDefaults{fax->ID, fax->HeaderText, fax->UseHeader};
}

rozozi::kstring KStartFaxParams::GetOrigAddr() const {
    return GetOrigAddr(LiveFaxDefaults());
}

rozozi::kstring KStartFaxParams::GetHeaderText() const {
    return GetHeaderText(LiveFaxDefaults());
}

rozozi::kstring KStartFaxParams::GetFoipMode() const {
    const char* v = Value(4);
    if (!v) return "";
    for (const char* known : {"force_t38", "try_t38", "fallback_g711"})
        if (strcmp(v, known) == 0) return v;
    throw KSingleParamException("Invalid foip mode in start fax command");
}

int KStartFaxParams::GetFaxRate() const {
    if (!Value(2)) return 9600;
    unsigned int rate = from_string<unsigned int>(Value(2), 4294967295u);
    if (rate == 4800 || rate == 9600) return static_cast<int>(rate);
    throw KSingleParamException("Invalid fax rate %d in CM_START_FAX_TX", static_cast<int>(rate));
}

void KCadenceParams::ReadCadenceTimes() {
    const char* text = Value(0);
    if (!text) {
        count = 1;
        return;
    }
    if (strcasecmp(text, "continuous") == 0) return;
    const char* p = text;
    while (*p) {
        char* end = nullptr;
        long value = strtol(p, &end, 10);
        if (end == p || value == 0 || count == MaxTimes) {
            count = 1;  // a missing or bad cadence
            return;
        }
        times[count++] = static_cast<int>(value);
        p = end;
        while (*p == ',' || *p == ' ') ++p;
    }
}
