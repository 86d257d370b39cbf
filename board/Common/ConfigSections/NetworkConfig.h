#pragma once
// The "Network" document of system.yaml: the addresses and ports through
// which the programs of the system reach one another (media server, module
// control server, API server, query and SNMP servers, SIM server) and the
// port ranges of TDM audio sessions and client audio streams.

#include <cstdint>

#include "ROzozi/KValuesSection.h"
#include "ROzozi/kstring.h"

namespace config {

struct KNetworkDefaults {
    enum values : uint32_t {
        LocalAudioPort = 14200,
        MediaServerPort = 14102,
        SignalingServerPort = 14101,
        VX9ServerPort = 14123,
        VX9QueryPort = 14130,
        VX9SnmpPort = 14161,
        ConnectionTimeout = 60000,  // ms
        SimServerPort = 14500,
        SimClientLog = 2,
        AudioStreamingMinPort = 16000,
        AudioStreamingMaxPort = 18000,
        VX9ServerMaxConnections = 64,
        VX9ServerPeerTimeout = 30000,  // ms
    };
};

struct KNetworkValues {
    using def = KNetworkDefaults;
    rozozi::kstring LocalAudioInterface;
    uint32_t LocalAudioPort = def::LocalAudioPort;
    rozozi::kstring MediaServerAddress;  // empty: 127.0.0.1
    uint32_t MediaServerPort = def::MediaServerPort;
    rozozi::kstring SignalingServerAddress;
    uint32_t SignalingServerPort = def::SignalingServerPort;  // used as a 16-bit port
    rozozi::kstring VX9ServerAddress;
    uint32_t VX9ServerPort = def::VX9ServerPort;
    uint32_t VX9QueryPort = def::VX9QueryPort;
    // The address the query port listens on: the loopback address unless an
    // operator opens it, since its commands reset and block links unasked.
    rozozi::kstring VX9QueryAddress = "127.0.0.1";
    // The one community that the query server's SNMP agent accepts.
    rozozi::kstring VX9SnmpCommunity = "trovu";
    uint32_t VX9SnmpPort = def::VX9SnmpPort;
    uint32_t ConnectionTimeout = def::ConnectionTimeout;
    rozozi::kstring SimServerAddress;
    uint32_t SimServerPort = def::SimServerPort;
    uint32_t SimClientLog = def::SimClientLog;
    uint32_t AudioStreamingMinPort = def::AudioStreamingMinPort;
    uint32_t AudioStreamingMaxPort = def::AudioStreamingMaxPort;
    // API clients the server holds at once; one more is refused.
    uint32_t VX9ServerMaxConnections = def::VX9ServerMaxConnections;
    // How long the server waits for a client's identification, and for the
    // rest of a frame once its first byte came.
    uint32_t VX9ServerPeerTimeout = def::VX9ServerPeerTimeout;
    // The group whose members, besides the administrator and the service's
    // own user, the API server, the query port's commands and the log server
    // take from this host (a name or a number); empty: the group owning the
    // work directory.
    rozozi::kstring LocalPeerGroup;

    bool operator==(const KNetworkValues&) const = default;
};

class NetworkConfig : public KValuesSection<KNetworkValues> {
public:
    using def = KNetworkDefaults;
    // The client audio stream range holds at least this many ports.
    static constexpr uint32_t MinAudioStreamingPorts = 100;

    NetworkConfig();

    void LoadConfig(YAML::Node const& node) override;
    std::unique_ptr<KReloadable> CloneForValidation() override;
    // The API server's peer wait is at least this long.
    static constexpr uint32_t MinPeerTimeout = 100;
    // Every port is a port, the client audio stream range is wide enough and
    // the API server's limits leave it usable.
    void AdditionalValidations() override;
};

}  // namespace config
