#pragma once
// The sub-records that several gateway records embed: one offered media
// stream, digest credentials and challenge, one Diversion entry. Every
// record of the gateway's envelopes names its fields in wire order once, in
// Serialize, which writes, reads and counts alike; values not given are the
// all-ones value of a field's width or one past an enumeration's last value.

#include <cstdint>
#include <vector>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/DQ7/Basics/KSerializerList.h"
#include "ROzozi/kstring.h"

namespace voip {

using rozozi::kstring;
using KBytes = std::vector<uint8_t>;

inline constexpr uint32_t kNotGiven32 = 0xFFFFFFFF;
inline constexpr uint16_t kNotGiven16 = 0xFFFF;
inline constexpr uint32_t kTransportNotGiven = 5;       // KVoIPTransportType
inline constexpr uint32_t kAudioTransportNotGiven = 6;  // KVoIPAudioTransportType

struct KVoIPSdpMedia : rozozi::KSerializable {
    uint32_t audio_transport_type = kAudioTransportNotGiven;
    std::vector<uint32_t> codecs;
    uint32_t packet_time = 0;
    kstring stun_server;
    kstring ice_stun_server;
    kstring rtp_local_addr;
    kstring rtp_extern_addr;
    kstring rtcp_local_addr;
    kstring rtcp_extern_addr;
    uint32_t setup_direction = 3;
    bool rtcp_mux = false;

    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, audio_transport_type, codecs, packet_time, stun_server, ice_stun_server,
                       rtp_local_addr, rtp_extern_addr, rtcp_local_addr, rtcp_extern_addr,
                       setup_direction, rtcp_mux);
    }
};

struct KVoIPCredential : rozozi::KSerializable {
    kstring username, realm, nonce, digest_uri, response, algorithm, cnonce, opaque, message_qop,
        nonce_count;

    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, username, realm, nonce, digest_uri, response, algorithm, cnonce, opaque,
                       message_qop, nonce_count);
    }
};

struct KVoIPChallenge : rozozi::KSerializable {
    kstring realm, auth_domain, nonce, opaque, stale, algorithm, qop;

    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, realm, auth_domain, nonce, opaque, stale, algorithm, qop);
    }
};

struct KVoIPDiversion : rozozi::KSerializable {
    kstring display_name;
    kstring user;
    kstring host;
    uint16_t port = kNotGiven16;
    kstring reason;
    uint8_t counter = 255;
    uint8_t limit = 255;
    kstring privacy;
    kstring screen;
    kstring extension;

    void Serialize(rozozi::KSerializer& s) override {
        rozozi::Fields(s, display_name, user, host, port, reason, counter, limit, privacy, screen,
                       extension);
    }
};

}  // namespace voip
