#pragma once
// The records of gateway events, and of the two fax reports of the media
// server that share their form.

#include "voip/Records/KVoIPSubRecords.h"

namespace voip {

// SIP_INVITE, NEW_CALL
struct KVoIPSeizeEventMsg : rozozi::KSerializable {
    kstring dest_addr;
    kstring orig_display;
    kstring orig_addr;
    kstring network_orig_addr;
    uint16_t orig_port = kNotGiven16;
    kstring dest_request_uri_addr;
    kstring network_request_uri_addr;
    uint16_t request_uri_port = kNotGiven16;
    kstring orig_via_addr;
    uint16_t orig_via_port = kNotGiven16;
    std::vector<kstring> via_sent_by;
    uint32_t call_id = kNotGiven32;
    kstring x_callid;
    kstring x_callerid;
    uint32_t session_expires = kNotGiven32;
    KVoIPCredential credential;
    uint32_t transport_type = kTransportNotGiven;
    uint32_t audio_transport_type = kAudioTransportNotGiven;
    std::vector<uint32_t> codecs;
    KBytes sip_i;
    kstring sip_i_content_type_params;
    std::vector<KVoIPDiversion> diversions;
    kstring sip_call_id;

    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, dest_addr, orig_display, orig_addr, network_orig_addr, orig_port,
                       dest_request_uri_addr, network_request_uri_addr, request_uri_port,
                       orig_via_addr, orig_via_port, via_sent_by, call_id, x_callid, x_callerid,
                       session_expires, credential, transport_type, audio_transport_type, codecs,
                       sip_i, sip_i_content_type_params, diversions, sip_call_id);
    }
};

// SIP_CANCEL, DISCONNECT, CALL_FAIL
struct KVoIPStatusEventMsg : rozozi::KSerializable {
    uint32_t call_id = kNotGiven32;
    uint16_t status_code = 0;
    uint16_t q850_cause = 0;
    kstring contact_addr;
    KBytes sip_i;
    kstring sip_i_content_type_params;
    std::vector<KVoIPDiversion> diversions;

    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, call_id, status_code, q850_cause, contact_addr, sip_i,
                       sip_i_content_type_params, diversions);
    }
};

// CONNECT
struct KVoIPConnectEventMsg : rozozi::KSerializable {
    uint32_t session_expires = kNotGiven32;
    uint32_t audio_transport_type = kAudioTransportNotGiven;
    std::vector<uint32_t> codecs;

    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, session_expires, audio_transport_type, codecs);
    }
};

// PROGRESS_INDICATOR
struct KVoIPProgressIndicatorEventMsg : rozozi::KSerializable {
    uint32_t audio_transport_type = kAudioTransportNotGiven;
    std::vector<uint32_t> codecs;

    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, audio_transport_type, codecs);
    }
};

// REGISTER_INFO
struct KVoIPRegisterInfoEventMsg : rozozi::KSerializable {
    uint32_t unregister = 0;
    uint16_t status_code = 0;
    kstring user;
    kstring domain;
    uint16_t domain_port = kNotGiven16;
    kstring authorization_user;
    kstring proxy;
    uint16_t proxy_port = kNotGiven16;
    uint16_t profile = kNotGiven16;
    uint32_t expires = kNotGiven32;

    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, unregister, status_code, user, domain, domain_port, authorization_user,
                       proxy, proxy_port, profile, expires);
    }
};

// MESSAGE_SUMMARY_INFO
struct KVoIPMessageSummaryEventMsg : rozozi::KSerializable {
    uint32_t unsubscribe = 0;
    uint16_t status_code = 0;
    kstring user;
    kstring notifier;
    uint16_t notifier_port = kNotGiven16;
    uint16_t profile = kNotGiven16;
    uint32_t expires = kNotGiven32;

    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, unsubscribe, status_code, user, notifier, notifier_port, profile,
                       expires);
    }
};

// MESSAGE_SUMMARY_NOTIFICATION
struct KVoIPMessageSummaryNotificationEventMsg : rozozi::KSerializable {
    kstring user;
    kstring notifier;
    uint16_t notifier_port = kNotGiven16;
    uint16_t profile = kNotGiven16;
    bool messages_waiting = false;
    kstring voice_message;
    kstring fax_message;
    kstring pager_message;
    kstring multimedia_message;
    kstring text_message;
    kstring none_message;
    kstring message_account;
    kstring extension;

    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, user, notifier, notifier_port, profile, messages_waiting, voice_message,
                       fax_message, pager_message, multimedia_message, text_message, none_message,
                       message_account, extension);
    }
};

// REGISTER (incoming)
struct KVoIPRegisterEventMsg : rozozi::KSerializable {
    kstring to_display;
    kstring to_user;
    kstring to_host;
    uint16_t to_port = kNotGiven16;
    kstring contact_display;
    kstring contact_user;
    kstring contact_host;
    uint16_t contact_port = kNotGiven16;
    uint32_t contact_expires = kNotGiven32;
    kstring orig_via_addr;
    uint16_t orig_via_port = kNotGiven16;
    KVoIPCredential credential;
    uint32_t expires = kNotGiven32;

    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, to_display, to_user, to_host, to_port, contact_display, contact_user,
                       contact_host, contact_port, contact_expires, orig_via_addr, orig_via_port,
                       credential, expires);
    }
};

// OPTIONS_RESULT
struct KVoIPOptionsEventMsg : rozozi::KSerializable {
    uint16_t status_code = 0;
    kstring from_user;
    kstring to_user;
    kstring to_host;
    uint16_t to_port = kNotGiven16;

    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, status_code, from_user, to_user, to_host, to_port);
    }
};

// HEADER_EXTENSIONS
struct KVoIPHeaderExtensionsEventMsg : rozozi::KSerializable {
    uint32_t call_id = kNotGiven32;
    kstring message;
    kstring headers;
    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, call_id, message, headers);
    }
};

// TRANSFER_RECEIVED
struct KVoIPTransferEventMsg : rozozi::KSerializable {
    kstring dest_display;
    kstring dest_addr;
    kstring network_dest_addr;
    uint16_t dest_port = kNotGiven16;
    bool attended = false;
    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, dest_display, dest_addr, network_dest_addr, dest_port, attended);
    }
};

// SWITCH_TO_T38_RESULT
struct KVoIPSwitchToT38ResultEventMsg : rozozi::KSerializable {
    bool success = false;
    bool fallback_g711 = false;
    void Serialize(rozozi::KSerializer& s) override { rozozi::Fields(s, success, fallback_g711); }
};

// SDP_UPDATED
struct KVoIPSdpUpdatedEventMsg : rozozi::KSerializable {
    bool needs_response = false;
    void Serialize(rozozi::KSerializer& s) override { rozozi::Fields(s, needs_response); }
};

// SDP_UPDATE_RESULT
struct KVoIPSdpUpdateResultEventMsg : rozozi::KSerializable {
    bool success = false;
    void Serialize(rozozi::KSerializer& s) override { rozozi::Fields(s, success); }
};

// TRANSFER_RESULT
struct KVoIPTransferResultEventMsg : rozozi::KSerializable {
    bool success = false;
    void Serialize(rozozi::KSerializer& s) override { rozozi::Fields(s, success); }
};

// MESSAGE
struct KVoIPMessageEventMsg : rozozi::KSerializable {
    kstring data;
    kstring content_type;
    void Serialize(rozozi::KSerializer& s) override { rozozi::Fields(s, data, content_type); }
};

// INFO
struct KVoIPInfoEventMsg : rozozi::KSerializable {
    kstring data;
    kstring content_type;
    KBytes sip_i;
    kstring sip_i_content_type_params;
    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, data, content_type, sip_i, sip_i_content_type_params);
    }
};

// Media-server message 22: the remote fax identity.
struct KVoIPFaxRemoteInfoEventMsg : rozozi::KSerializable {
    kstring orig_addr;
    void Serialize(rozozi::KSerializer& s) override { rozozi::Fields(s, orig_addr); }
};

// Media-server message 24: the file just sent.
struct KVoIPFaxFileSentEventMsg : rozozi::KSerializable {
    kstring file_name;
    void Serialize(rozozi::KSerializer& s) override { rozozi::Fields(s, file_name); }
};

}  // namespace voip
