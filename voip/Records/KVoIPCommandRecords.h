#pragma once
// The records of gateway commands: the payload of each command envelope
// that carries data, in wire order with its defaults.

#include "voip/Records/KVoIPSubRecords.h"

namespace voip {

// MAKE_CALL
struct KVoIPSeizeMsg : rozozi::KSerializable {
    kstring orig_display;
    kstring orig_addr;
    kstring from_hostport;
    kstring dest_addr;
    kstring network_dest_addr;
    kstring proxy;
    uint16_t profile = kNotGiven16;
    uint32_t session_expires = kNotGiven32;
    uint32_t transport_type = kTransportNotGiven;
    KBytes sip_i;
    kstring sip_i_content_type_params;
    std::vector<KVoIPDiversion> diversions;
    std::vector<kstring> header_extensions;
    kstring stun_server;
    kstring local_addr;
    kstring extern_addr;
    uint32_t relay_sdp_from_channel = kNotGiven32;
    bool use_prack = false;
    uint8_t max_forwards = 70;
    std::vector<KVoIPSdpMedia> media;

    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, orig_display, orig_addr, from_hostport, dest_addr, network_dest_addr,
                       proxy, profile, session_expires, transport_type, sip_i,
                       sip_i_content_type_params, diversions, header_extensions, stun_server,
                       local_addr, extern_addr, relay_sdp_from_channel, use_prack, max_forwards,
                       media);
    }
};

// DISCONNECT
struct KVoIPDisconnectMsg : rozozi::KSerializable {
    uint16_t status_code = 480;
    KVoIPChallenge challenge;
    KBytes sip_i;
    kstring sip_i_content_type_params;
    std::vector<KVoIPDiversion> diversions;

    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, status_code, challenge, sip_i, sip_i_content_type_params, diversions);
    }
};

// PRE_CONNECT
struct KVoIPPreConnectMsg : rozozi::KSerializable {
    uint16_t status_code = 183;
    KBytes sip_i;
    kstring sip_i_content_type_params;
    kstring stun_server;
    kstring extern_addr;
    uint32_t relay_sdp_from_channel = kNotGiven32;
    bool use_prack = false;
    KVoIPSdpMedia media;

    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, status_code, sip_i, sip_i_content_type_params, stun_server, extern_addr,
                       relay_sdp_from_channel, use_prack, media);
    }
};

// CONNECT
struct KVoIPConnectMsg : rozozi::KSerializable {
    bool send_sdp = true;
    uint32_t session_expires = kNotGiven32;
    KBytes sip_i;
    kstring sip_i_content_type_params;
    kstring stun_server;
    kstring extern_addr;
    uint32_t relay_sdp_from_channel = kNotGiven32;
    bool use_prack = false;
    KVoIPSdpMedia media;

    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, send_sdp, session_expires, sip_i, sip_i_content_type_params, stun_server,
                       extern_addr, relay_sdp_from_channel, use_prack, media);
    }
};

// RINGBACK
struct KVoIPRingbackMsg : rozozi::KSerializable {
    uint16_t status_code = 180;
    bool send_contact = false;
    KBytes sip_i;
    kstring sip_i_content_type_params;
    kstring stun_server;
    kstring extern_addr;
    bool use_prack = false;

    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, status_code, send_contact, sip_i, sip_i_content_type_params, stun_server,
                       extern_addr, use_prack);
    }
};

// CANCEL_SIP_CALL
struct KVoIPCancelMsg : rozozi::KSerializable {
    uint32_t call_id = kNotGiven32;
    KBytes sip_i;
    kstring sip_i_content_type_params;

    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, call_id, sip_i, sip_i_content_type_params);
    }
};

// REGISTER
struct KVoIPRegisterMsg : rozozi::KSerializable {
    uint32_t unregister = 0;
    kstring user;
    kstring domain;
    kstring authorization_user;
    kstring password;
    kstring proxy;
    kstring rinstance;
    uint32_t expires = kNotGiven32;
    uint32_t transport_type = kTransportNotGiven;
    std::vector<kstring> header_extensions;
    kstring stun_server;
    kstring local_addr;
    kstring extern_addr;
    uint8_t max_forwards = 70;

    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, unregister, user, domain, authorization_user, password, proxy, rinstance,
                       expires, transport_type, header_extensions, stun_server, local_addr,
                       extern_addr, max_forwards);
    }
};

// REGISTER_RESPONSE
struct KVoIPRegisterResponseMsg : rozozi::KSerializable {
    uint16_t status_code = 0;
    kstring to_user;
    kstring to_host;
    uint16_t to_port = kNotGiven16;
    uint32_t contact_expires = kNotGiven32;
    KVoIPChallenge challenge;
    uint32_t expires = kNotGiven32;

    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, status_code, to_user, to_host, to_port, contact_expires, challenge,
                       expires);
    }
};

// SEND_OPTIONS
struct KVoIPSendOptionsMsg : rozozi::KSerializable {
    kstring from_display;
    kstring from_user;
    kstring to_user;
    kstring to_host;
    kstring proxy;
    uint16_t profile = kNotGiven16;
    uint32_t transport_type = kTransportNotGiven;
    std::vector<kstring> header_extensions;
    kstring stun_server;
    kstring local_addr;
    kstring extern_addr;
    uint8_t max_forwards = 70;

    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, from_display, from_user, to_user, to_host, proxy, profile, transport_type,
                       header_extensions, stun_server, local_addr, extern_addr, max_forwards);
    }
};

// MESSAGE_SUMMARY
struct KVoIPMessageSummaryMsg : rozozi::KSerializable {
    uint32_t unsubscribe = 0;
    kstring user;
    kstring notifier;
    uint32_t expires = kNotGiven32;
    uint32_t transport_type = kTransportNotGiven;
    kstring stun_server;
    kstring local_addr;
    kstring extern_addr;

    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, unsubscribe, user, notifier, expires, transport_type, stun_server,
                       local_addr, extern_addr);
    }
};

// SEND_DTMF
struct KVoIPSendDtmfMsg : rozozi::KSerializable {
    uint32_t dtmf_type = 0;
    uint8_t digit = 0;
    void Serialize(rozozi::KSerializer& s) override { rozozi::Fields(s, dtmf_type, digit); }
};

// MESSAGE
struct KVoIPMessageMsg : rozozi::KSerializable {
    kstring data;
    void Serialize(rozozi::KSerializer& s) override { rozozi::Fields(s, data); }
};

// INFO
struct KVoIPInfoMsg : rozozi::KSerializable {
    KBytes sip_i;
    kstring sip_i_content_type_params;
    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, sip_i, sip_i_content_type_params);
    }
};

// SEND_HEADER_EXTENSIONS
struct KVoIPSendHeaderExtensionsMsg : rozozi::KSerializable {
    std::vector<kstring> header_extensions;
    void Serialize(rozozi::KSerializer& s) override { rozozi::Fields(s, header_extensions); }
};

// ATTENDED_TRANSFER_CALL
struct KVoIPAttendedTransferMsg : rozozi::KSerializable {
    uint32_t target_channel = kNotGiven32;
    kstring refer_to_uri_headers;
    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, target_channel, refer_to_uri_headers);
    }
};

// UNATTENDED_TRANSFER_CALL
struct KVoIPUnattendedTransferMsg : rozozi::KSerializable {
    kstring dest_addr;
    kstring network_dest_addr;
    kstring refer_to_uri_headers;
    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, dest_addr, network_dest_addr, refer_to_uri_headers);
    }
};

// SWITCH_TO_T38
struct KVoIPSwitchToT38Msg : rozozi::KSerializable {
    bool fallback_g711 = true;
    void Serialize(rozozi::KSerializer& s) override { rozozi::Fields(s, fallback_g711); }
};

// SWITCH_TO_T38_RESPONSE
struct KVoIPSwitchToT38ResponseMsg : rozozi::KSerializable {
    bool accept = false;
    void Serialize(rozozi::KSerializer& s) override { rozozi::Fields(s, accept); }
};

// SDP_UPDATED_RESPONSE
struct KVoIPSdpUpdatedResponseMsg : rozozi::KSerializable {
    bool accept = false;
    void Serialize(rozozi::KSerializer& s) override { rozozi::Fields(s, accept); }
};

// The two fax flags of a start-fax command's foip_mode.
struct KFoipFlags {
    bool t38_enabled;
    bool g711_enabled;
};
KFoipFlags GetFoipFlags(const kstring& foipMode);

// START_FAX_TX
struct KVoIPStartFaxTxMsg : rozozi::KSerializable {
    kstring orig_addr;
    uint32_t rate = 0;
    kstring header_text;
    bool t38_enabled = true;
    bool g711_enabled = true;

    void SetFoipMode(const kstring& mode) {
        KFoipFlags flags = GetFoipFlags(mode);
        t38_enabled = flags.t38_enabled;
        g711_enabled = flags.g711_enabled;
    }
    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, orig_addr, rate, header_text, t38_enabled, g711_enabled);
    }
};

// START_FAX_RX
struct KVoIPStartFaxRxMsg : rozozi::KSerializable {
    kstring orig_addr;
    kstring file_name;
    bool t38_enabled = true;
    bool g711_enabled = true;

    void SetFoipMode(const kstring& mode) {
        KFoipFlags flags = GetFoipFlags(mode);
        t38_enabled = flags.t38_enabled;
        g711_enabled = flags.g711_enabled;
    }
    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, orig_addr, file_name, t38_enabled, g711_enabled);
    }
};

// ADD_FAX_FILE
struct KVoIPAddFaxFileMsg : rozozi::KSerializable {
    kstring file_name;
    bool last = true;
    void Serialize(rozozi::KSerializer& s) override { rozozi::Fields(s, file_name, last); }
};

}  // namespace voip
