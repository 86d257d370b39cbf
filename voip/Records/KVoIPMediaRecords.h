#pragma once
// The media records that the gateway hands to the SIP device and that go on
// unchanged to the media server: media start and update with their RTP or
// T.38 description, media stop, and STUN packets to send or received.

#include <array>

#include "voip/Records/KVoIPSubRecords.h"

namespace voip {

using KKey = std::array<uint8_t, 64>;

inline constexpr uint8_t kIpVersionNone = 9;

struct KRtpFormatMedia : rozozi::KSerializable {
    uint8_t format_id = 0;
    uint8_t format_param = 0;
    uint32_t clock_rate = 0;
    kstring name;
    uint32_t packet_time = 0;
    uint8_t format_id2 = 0;
    uint8_t format_param2 = 0;
    uint32_t clock_rate2 = 0;
    kstring name2;

    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, format_id, format_param, clock_rate, name, packet_time, format_id2,
                       format_param2, clock_rate2, name2);
    }
};

struct KRtpMedia : rozozi::KSerializable {
    uint32_t profile = 255;
    kstring local_rtp_addr;
    uint16_t local_rtp_port = 0;
    uint8_t local_rtp_ip_version = kIpVersionNone;
    kstring local_rtp_iface_addr;
    kstring local_rtcp_addr;
    uint16_t local_rtcp_port = 0;
    uint8_t local_rtcp_ip_version = kIpVersionNone;
    kstring local_rtcp_iface_addr;
    kstring remote_rtp_addr;
    uint16_t remote_rtp_port = 0;
    uint8_t remote_rtp_ip_version = kIpVersionNone;
    kstring remote_rtcp_addr;
    uint16_t remote_rtcp_port = 0;
    uint8_t remote_rtcp_ip_version = kIpVersionNone;
    uint32_t direction = 4;
    std::vector<KRtpFormatMedia> formats;
    uint32_t comedia_direction = 3;
    uint32_t setup = 4;
    uint32_t connection = 2;
    uint32_t rtp_local_crypto_suite = 3;
    uint32_t rtp_remote_crypto_suite = 3;
    KKey rtp_local_key{};
    KKey rtp_remote_key{};
    uint32_t rtcp_local_crypto_suite = 3;
    uint32_t rtcp_remote_crypto_suite = 3;
    KKey rtcp_local_key{};
    KKey rtcp_remote_key{};
    uint32_t fingerprint_hash = 7;
    KKey fingerprint{};
    kstring peer_address;
    uint8_t reserved = 0;

    // A peer whose SDP names no RTCP port takes RTCP on its RTP port plus one.
    void SetRemoteRtcpPort(uint16_t rtcpPort) {
        remote_rtcp_port = rtcpPort != 0 ? rtcpPort : static_cast<uint16_t>(remote_rtp_port + 1);
    }

    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(
            s, profile, local_rtp_addr, local_rtp_port, local_rtp_ip_version, local_rtp_iface_addr,
            local_rtcp_addr, local_rtcp_port, local_rtcp_ip_version, local_rtcp_iface_addr,
            remote_rtp_addr, remote_rtp_port, remote_rtp_ip_version, remote_rtcp_addr,
            remote_rtcp_port, remote_rtcp_ip_version, direction, formats, comedia_direction, setup,
            connection, rtp_local_crypto_suite, rtp_remote_crypto_suite, rtp_local_key,
            rtp_remote_key, rtcp_local_crypto_suite, rtcp_remote_crypto_suite, rtcp_local_key,
            rtcp_remote_key, fingerprint_hash, fingerprint, peer_address, reserved);
    }
};

// One T.38 fax stream: its role letters ('G' a T.38 switch, 'I' a fax
// terminal; 'O' sending, 'I' receiving; 0 none), the fax values of the fax
// commands, the T.38 parameters of the SDP and the two ends.
struct KT38Media : rozozi::KSerializable {
    uint32_t profile = 255;
    uint32_t role = 0;
    uint16_t direction = 0;
    uint16_t reserved = 0;
    kstring orig_addr;
    uint32_t fax_rate = 0;
    kstring header_text;
    std::vector<kstring> file_names;
    kstring receive_file_name;
    uint8_t version = 0;
    uint8_t rate_management = 0;
    uint8_t fill_bit_removal = 0;
    uint8_t transcoding_mmr = 0;
    uint8_t transcoding_jbig = 0;
    uint8_t udp_ec = 0;
    uint16_t max_bit_rate = 0;
    uint16_t max_buffer = 0;
    uint16_t max_datagram = 0;
    kstring local_addr;
    uint16_t local_port = 0;
    uint16_t local_ip_version = kIpVersionNone;
    kstring local_iface_addr;
    kstring remote_addr;
    uint16_t remote_port = 0;
    uint16_t remote_ip_version = kIpVersionNone;

    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, profile, role, direction, reserved, orig_addr, fax_rate, header_text,
                       file_names, receive_file_name, version, rate_management, fill_bit_removal,
                       transcoding_mmr, transcoding_jbig, udp_ec, max_bit_rate, max_buffer,
                       max_datagram, local_addr, local_port, local_ip_version, local_iface_addr,
                       remote_addr, remote_port, remote_ip_version);
    }
};

// MEDIA_START, MEDIA_UPDATE
struct KVoipMediaStartMsg : rozozi::KSerializable {
    enum Kind : uint32_t { Rtp = 0, T38 = 1, None = 2 };

    uint32_t call_id = kNotGiven32;
    uint16_t media_context_id = kNotGiven16;
    bool pre_media = false;
    uint32_t reserved_a = kNotGiven32;
    uint8_t reserved_b = 0;
    uint32_t kind = None;
    KRtpMedia rtp;
    KT38Media t38;

    // Only the description that kind selects is on the wire.
    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, call_id, media_context_id, pre_media, reserved_a, reserved_b, kind);
        if (kind == Rtp)
            rtp.Serialize(s);
        if (kind == T38)
            t38.Serialize(s);
    }
};

// MEDIA_STOP
struct KVoipMediaStopMsg : rozozi::KSerializable {
    uint32_t call_id = kNotGiven32;
    uint16_t media_context_id = kNotGiven16;
    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, call_id, media_context_id);
    }
};

// STUN_MESSAGE_TX, STUN_MESSAGE_RX
struct KVoipStunMessageMsg : rozozi::KSerializable {
    uint32_t call_id = kNotGiven32;
    uint16_t media_context_id = kNotGiven16;
    kstring local_addr;
    uint16_t local_port = kNotGiven16;
    kstring remote_addr;
    uint16_t remote_port = kNotGiven16;
    bool rtcp = false;
    KBytes packet;

    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, call_id, media_context_id, local_addr, local_port, remote_addr,
                       remote_port, rtcp, packet);
    }
};

}  // namespace voip
