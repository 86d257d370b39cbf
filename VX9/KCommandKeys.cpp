// The keys of the command parameter classes, in slot order: the vocabulary
// of the API's key="value" parameter texts. Apart from the classes' code so
// that the build's header writer reads the very lists the library parses
// with.
#include "VX9/KCommandParams.h"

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

const char* const KAttendedTransferParams::KeyList[2] = {
    "target_channel", "refer_to_uri_headers",
};

const char* const KCadenceParams::KeyList[2] = {
    "cadence_times", "mixer_track",
};

const char* const KCallTransferParams::KeyList[4] = {
    "secondary_call", "rerouteing", "join", "path_replace",
};

const char* const KCallWaitingParams::KeyList[1] = {
    "notify_mode",
};

const char* const KConnectParams::KeyList[18] = {
    "isup_param", "sip_send_sdp", "sip_use_prack", "sip_session_expires", "sip_stun_server",
    "sip_ice_stun_server", "sip_extern_addr", "sip_i_backward_call_ind",
    "sip_i_optional_backward_call_ind", "sip_i_content_type_params", "sip_relay_sdp_from_channel",
    "voip_codecs", "voip_packet_time", "voip_rtp_local_addr", "voip_rtp_extern_addr",
    "voip_rtcp_local_addr", "voip_rtcp_extern_addr", "voip_setup_direction",
};

const char* const KCtBusBlockParams::KeyList[4] = {
    "range_count", "stream", "first_timeslot", "enabled",
};

const char* const KDisconnectParams::KeyList[9] = {
    "isup_param", "r2_type", "isdn_cause", "sip_i", "sip_i_cause_ind",
    "sip_i_redirection_number_addr", "sip_i_redirection_number_nature", "sip_i_redirection_inf",
    "sip_i_content_type_params",
};

const char* const KFaxAddFileParams::KeyList[2] = {
    "filename", "last",
};

const char* const KGetSMSParams::KeyList[1] = {
    "sms_text_coding",
};

const char* const ZAruSwitchParams::KeyList[4] = {
    "device", "channel", "enable", "bridge_mode",
};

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

const char* const KMessageSummaryParams::KeyList[8] = {
    "unsubscribe", "user", "notifier", "expires", "transport_type", "stun_server", "local_addr",
    "extern_addr",
};

const char* const KOptionsParams::KeyList[12] = {
    "from_display", "from_user", "to_user", "to_host", "profile", "transport_type", "proxy",
    "max_forwards", "header_extensions", "stun_server", "local_addr", "extern_addr",
};

const char* const KPhoneBookParams::KeyList[1] = {
    "own_number",
};

const char* const KPlayParams::KeyList[2] = {
    "file_name", "offset",
};

const char* const KPreConnectParams::KeyList[17] = {
    "isup_param", "sip_status_code", "sip_use_prack", "sip_stun_server", "sip_ice_stun_server",
    "sip_extern_addr", "sip_i_backward_call_ind", "sip_i_optional_backward_call_ind",
    "sip_i_content_type_params", "sip_relay_sdp_from_channel", "voip_codecs", "voip_packet_time",
    "voip_rtp_local_addr", "voip_rtp_extern_addr", "voip_rtcp_local_addr",
    "voip_rtcp_extern_addr", "voip_setup_direction",
};

const char* const KRecordParams::KeyList[5] = {
    "file_name", "codec", "stereo", "append", "amrmode",
};

const char* const KRegisterParams::KeyList[15] = {
    "unregister", "user", "domain", "authorization_user", "password", "proxy", "expires",
    "rinstance", "orig_ip_addr", "transport_type", "max_forwards", "sip_header_extensions",
    "stun_server", "local_addr", "extern_addr",
};

const char* const KRegisterResponseParams::KeyList[13] = {
    "status_code", "to_user", "to_host", "to_port", "contact_expires", "realm", "domain", "nonce",
    "opaque", "stale", "algorithm", "qop", "expires",
};

const char* const KRingBackParams::KeyList[53] = {
    "r2_cond_b", "sip_prov_resp", "isdn_cause", "isup_param", "sip_send_contact", "sip_use_prack",
    "sip_stun_server", "sip_extern_addr", "sip_realm", "sip_domain", "sip_nonce", "sip_opaque",
    "sip_stale", "sip_algorithm", "sip_qop", "sip_i", "sip_i_backward_call_ind",
    "sip_i_optional_backward_call_ind", "sip_i_cause_ind", "sip_i_redirection_number_addr",
    "sip_i_redirection_number_nature", "sip_i_redirection_inf", "sip_i_content_type_params",
    KSIP_DIVERSION_KEYS(0), KSIP_DIVERSION_KEYS(1), KSIP_DIVERSION_KEYS(2),
};

const char* const KSMSParams::KeyList[10] = {
    "sms_to", "sms_coding", "sms_size", "sms_data_header", "sms_user_port", "sms_confirm",
    "sms_alert", "sms_text_coding", "sms_pdu_coding", "sms_sc_addr",
};

const char* const KSSTransferParams::KeyList[2] = {
    "transferred_to", "await_connect",
};

const char* const KSdpUpdatedResponseParams::KeyList[1] = {
    "accept",
};

const char* const KSendHeaderExtensionsParams::KeyList[1] = {
    "headers",
};

const char* const KSipDialDtmfParams::KeyList[2] = {
    "type", "dtmf",
};

const char* const KSipInfoParams::KeyList[2] = {
    "sip_i", "sip_i_content_type_params",
};

const char* const KSipMessageParams::KeyList[1] = {
    "data",
};

const char* const KStartFaxParams::KeyList[5] = {
    "OrigAddr", "orig_addr", "rate", "header_text", "foip_mode",
};

const char* const KSwitchToT38Params::KeyList[1] = {
    "fallback_g711",
};

const char* const KSwitchToT38ResponseParams::KeyList[1] = {
    "accept",
};

const char* const KUSSDParams::KeyList[3] = {
    "ussd_code", "ussd_string", "ussd_coding",
};

const char* const KUnattendedTransferParams::KeyList[3] = {
    "dest_addr", "network_dest_addr", "refer_to_uri_headers",
};

const char* const KWatchDogStartParams::KeyList[1] = {
    "timeout",
};
