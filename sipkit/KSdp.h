#pragma once
// SDP in session-control handles. The application fills a body header
// (105) with its media lines (114 audio, 115 T.38) and their formats (111)
// as sub-headers, and crypto headers (136) with their key parameters (138);
// the kit writes the text (RFC 4566) when the handle is formatted and reads
// a received body with Sofia-SIP's sdp_parse back into the same records.
//
// Fields of the SDP records (ssc_header::sdp):
//   105 body: session id, version text, origin and connection address,
//       session ice-ufrag/ice-pwd, extension text (a= lines without a field)
//   114/115 line: media index, media profile, mode, port, ptime, maxptime,
//       connection, rtcp, ICE credentials and candidates (at most 32), the
//       T.38 values of a 115 line, extension text
//   111 format (ssc_header): number = payload type, method = algorithm,
//       name = encoding name, text = fmtp, values = {clock rate}
//   136 crypto: media index, form (2 SRTP), suite; number = tag
//   138 key parameter: method (1 inline), text = key, params = what follows
//       the key after '|' (lifetime, MKI)

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct ssc_header;
struct ssc_handle;

namespace sipkit {

// An address of an SDP line: raw bytes for IPv4 and IPv6, text for a name.
struct KSdpAddress {
    enum Type : uint8_t { IPv4 = 4, IPv6 = 6, Name = 1, None = 9 };
    uint8_t type = None;
    std::array<uint8_t, 16> bytes{};
    std::string text;

    bool operator==(const KSdpAddress&) const = default;
};

struct KSdpCandidate {
    enum Type : uint8_t { Host = 1, Srflx = 2, Prflx = 3, Relay = 4 };
    std::string foundation;
    uint32_t component = 1;
    std::string transport = "UDP";
    uint32_t priority = 0;
    KSdpAddress address;
    uint16_t port = 0;
    uint8_t type = Host;
    KSdpAddress related;  // None: no raddr/rport
    uint16_t relatedPort = 0;

    bool operator==(const KSdpCandidate&) const = default;
};

inline constexpr size_t kSdpMaxCandidates = 32;

// Media profiles of the kit: the transport of the m= line.
enum KSdpProfile : uint8_t {
    kSdpRtpAvp = 0,
    kSdpTcpRtpAvp = 1,
    kSdpRtpSavp = 2,
    kSdpRtpSavpf = 3,
    kSdpUdpTlsRtpSavp = 4,
    kSdpUdpTlsRtpSavpf = 5,
    kSdpUdptl = 6,
    kSdpNoProfile = 255,
};
// "RTP/AVP" ... "udptl"; null above 6.
const char* SdpTransportName(uint8_t profile);

// Media modes: 0 inactive, 1 recvonly, 2 sendonly, 3 sendrecv, 4 absent.
inline constexpr uint8_t kSdpModeAbsent = 4;

// Crypto suites (RFC 4568).
enum KSdpCryptoSuite : uint32_t {
    kSdpAesCm128HmacSha1_80 = 1,
    kSdpAesCm128HmacSha1_32 = 2,
    kSdpNoSuite = 3,
    kSdpOtherSuite = 0,
};
inline constexpr uint8_t kSdpCryptoSrtpForm = 2;
inline constexpr uint8_t kSdpKeyMethodInline = 1;

// Algorithm ids of the formats (equal to the static payload types of the
// static codecs).
enum KSdpAlgorithm : uint8_t {
    kSdpPcmu = 0,
    kSdpGsm = 3,
    kSdpDvi4 = 5,
    kSdpDvi4_16000 = 6,
    kSdpPcma = 8,
    kSdpDvi4_11025 = 16,
    kSdpDvi4_22050 = 17,
    kSdpG729 = 18,
    kSdpTelephoneEvent = 101,
    kSdpAmr = 123,
    kSdpIlbc = 197,
    kSdpInterconnection = 220,
    kSdpUnknownAlgorithm = 255,
};
// The algorithm of an encoding name and clock rate; for a payload type of
// the static table (below 35) without a known name, the payload type.
uint8_t SdpAlgorithmOf(const std::string& name, uint32_t rate, int payloadType);
// The encoding name of an algorithm; "" for one the kit does not name.
const char* SdpAlgorithmName(uint8_t algorithm);

struct KSdpFields {
    // body (105)
    uint64_t sessionId = 0;  // 0: the kit draws one
    std::string version = "0";
    KSdpAddress origin;
    KSdpAddress connection;  // also a line's own c=
    std::string iceUfrag;
    std::string icePwd;
    std::string extension;  // "a=...\r\n" lines, in order
    // media line (114, 115)
    uint8_t mediaIndex = 0;
    uint8_t mediaProfile = kSdpNoProfile;
    std::string transport;  // as received; written for a profile the kit does not number
    uint8_t mediaMode = kSdpModeAbsent;
    int32_t port = -1;          // -1: absent
    uint16_t ptime = 0xFFFF;    // 0xFFFF: absent
    uint16_t maxptime = 0xFFFF;
    bool rtcp = false;
    uint16_t rtcpPort = 0;
    KSdpAddress rtcpAddress;
    bool iceMismatch = false;
    std::vector<KSdpCandidate> candidates;
    // T.38 (115); -1 or empty: absent (the registered profile's value is
    // written then)
    int32_t t38Version = -1;
    int32_t t38MaxBitRate = -1;
    int32_t t38MaxBuffer = -1;
    int32_t t38MaxDatagram = -1;
    bool t38FillBitRemoval = false;
    bool t38Mmr = false;
    bool t38Jbig = false;
    std::string t38RateManagement;
    std::string t38UdpEc;
    // crypto (136) and key parameter (138)
    uint8_t cryptoForm = kSdpCryptoSrtpForm;
    uint32_t cryptoSuite = kSdpNoSuite;
    std::string suiteName;  // as received, for a suite the kit does not number
    uint8_t keyMethod = kSdpKeyMethodInline;

    bool operator==(const KSdpFields&) const = default;
};

// A 64-bit session id from the kernel's random source, never 0.
uint64_t NewSdpSessionId();

// The SDP text of a handle's body header (with its lines, formats and the
// crypto headers of each line's index), lines in index order. A line
// without formats takes those of the media profile the user agent
// registered. Empty when the handle holds no body header.
std::string WriteSdp(const ssc_handle& handle, uint16_t ua);

// A received SDP as records appended to `headers`: 105, then per audio or
// image line 114/115 with its 111 formats, then 136/138 per crypto
// attribute. False, nothing appended, when sdp_parse refuses the text.
// Other media kinds are left out. Every a= line without a field goes into
// the extension text of its level, in received order.
bool ReadSdp(const std::string& text, std::deque<ssc_header>& headers, std::string* error = nullptr);

// Media profiles per user agent and profile number, kept by session control
// as they are registered and read by the writer.
void SetMediaProfile(uint16_t ua, uint16_t number, const std::deque<ssc_header>& headers);
void ClearMediaProfiles();

// The sub-header ids of a header (111, 114, 115 under 105; 138 under 136).
bool IsSubHeaderOf(uint16_t parent, uint16_t id);

}  // namespace sipkit
