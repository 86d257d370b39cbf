#pragma once
// The "VoIP" document of system.yaml: the software SIP device's serial
// number, SIP listening ports and transports, RTP port ranges, the network
// interfaces SIP and RTP may use, codecs, payload types, TLS files, SIP
// switches and two SIP timers.

#include <cstdint>
#include <list>
#include <vector>

#include "ROzozi/KValuesSection.h"
#include "ROzozi/kstring.h"
#include "voip/Config/KVoIPTransportType.h"

namespace config {

// A port or port bound that the document did not give.
inline constexpr uint32_t kNoPort = 0xFFFFFFFFu;

struct KSipInterface {
    rozozi::kstring Name;
    rozozi::kstring IPAddress;
    uint32_t UdpPort = kNoPort;
    uint32_t TcpPort = kNoPort;
    uint32_t TlsPort = kNoPort;
    uint32_t WsPort = kNoPort;
    uint32_t WssPort = kNoPort;
    bool Disabled = false;

    bool operator==(const KSipInterface&) const = default;
};

struct KRtpInterface {
    rozozi::kstring Name;
    rozozi::kstring IPAddress;
    uint32_t MinRtp = kNoPort;
    uint32_t MaxRtp = kNoPort;
    bool Disabled = false;

    bool operator==(const KRtpInterface&) const = default;
};

struct KVoIPTimers {
    struct def {
        enum value : uint32_t { TimerH = 32000, AckAfter2xx = 32000 };
    };
    uint32_t TimerH = def::TimerH;  // ms
    uint32_t AckAfter2xx = def::AckAfter2xx;

    bool operator==(const KVoIPTimers&) const = default;
};

struct KVoIPValues {
    uint32_t VoIPDeviceSerial = 99;
    // The software SIP device's channels; none of either: no SIP device.
    uint32_t VoIPChannels = 0;
    uint32_t InterconnectionChannels = 0;
    uint32_t MaxRtp = 12000;
    uint32_t MinRtp = 10000;
    uint32_t ListenPort = 5060;
    uint32_t ListenPortTcp = 5060;
    uint32_t ListenPortTls = 5061;
    uint32_t ListenPortWebSocket = 0;  // 0: off
    uint32_t ListenPortWebSocketSecure = 0;
    uint32_t NetworkPacketSize = 20;  // ms of audio per RTP packet
    rozozi::kstring Proxy;
    std::vector<KSipInterface> SipInterface;
    std::vector<KRtpInterface> RtpInterface;
    bool BindToDevice = true;
    bool ReplaceEscapedChars = true;
    bool IgnoreContactAddress = false;
    bool UsePRACK = false;
    bool EnableRtcp = true;
    uint32_t TelephoneEventPayloadType = 100;
    uint32_t AMRPayloadType = 96;
    uint32_t SipTransportType = kvttUdp;  // KVoIPTransportType
    uint32_t AudioTransportType = 0;
    uint32_t UriUserParam = 0;
    bool UriTransportParam = false;
    bool StrictUriValidation = true;
    rozozi::kstring CertificateFile;
    rozozi::kstring PrivateKeyFile;
    rozozi::kstring CAFile;
    bool ClientCertificateVerification = true;
    bool AutomaticSwitchToT38 = false;
    // A peer's REFER is dialled without the application's consent.
    bool ReferWithoutConsent = false;
    rozozi::kstring CustomTonesProfile;
    KVoIPTimers Timers;
    std::list<rozozi::kstring> Codecs{"G711A"};  // in order of preference

    bool operator==(const KVoIPValues&) const = default;
};

class VoIPConfig : public KValuesSection<KVoIPValues> {
public:
    // Device numbers below are list indexes, from here on serial numbers.
    static constexpr uint32_t MinDeviceSerial = 99;
    static constexpr uint32_t MinPacketSize = 8, MaxPacketSize = 160;
    static constexpr uint32_t MinDynamicPayload = 96, MaxDynamicPayload = 127;

    VoIPConfig();

    void LoadConfig(YAML::Node const& node) override;
    std::unique_ptr<KReloadable> CloneForValidation() override;
    void AdditionalValidations() override;

    // Each port in use (not 0, not kNoPort) must be a port, and the
    // connection-oriented ones must differ; UDP may share TCP's port.
    static void ValidateSipPorts(unsigned udp, unsigned tcp, unsigned tls, unsigned ws,
                                 unsigned wss);

    // Reads one interface list: a single address, or a sequence of
    // addresses and mappings; entries without address are dropped.
    template <typename Interface>
    static void LoadInterfaces(YAML::Node const& node, const char* key,
                               std::vector<Interface>& list);

private:
    static void LoadKeys(YAML::Node const& node, KVoIPValues& v);
    static void LoadTimers(YAML::Node const& node, KVoIPTimers& timers);
    static void ValidateRtpRange(uint32_t min, uint32_t max);
};

}  // namespace config
