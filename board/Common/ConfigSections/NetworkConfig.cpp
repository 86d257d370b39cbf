/*
 * Fills the network settings from a YAML node and refuses values that break the port, range and
 * limit rules. Constant tables pair each YAML key with a pointer to the member it fills, so
 * loading is a pass over tables instead of one statement per key. Loading and checking are
 * separate steps: LoadConfig holds no range checks of its own, and AdditionalValidations reads the
 * stored values back through Get and raises KTemplateException<KReloadable> for a bad audio range
 * or server limit.
 */
#include "board/Common/ConfigSections/NetworkConfig.h"

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfigLoad.h"

namespace config {

namespace {

using V = KNetworkValues;

// The keys in the order they are read; the module control, query address,
// SNMP community, SIM and audio streaming keys are optional, so their
// defaults go to the optional log.
const KValueKey<V> kAudioAndMediaKeys[] = {
    {"LocalAudioInterface", &V::LocalAudioInterface},
    {"LocalAudioPort", &V::LocalAudioPort},
    {"MediaServerAddress", &V::MediaServerAddress},
    {"MediaServerPort", &V::MediaServerPort},
};
const KValueKey<V> kSignalingKeys[] = {
    {"SignalingServerAddress", &V::SignalingServerAddress},
    {"SignalingServerPort", &V::SignalingServerPort},
};
const KValueKey<V> kServerKeys[] = {
    {"VX9ServerAddress", &V::VX9ServerAddress},   {"VX9ServerPort", &V::VX9ServerPort},
    {"VX9QueryPort", &V::VX9QueryPort},           {"VX9SnmpPort", &V::VX9SnmpPort},
    {"ConnectionTimeout", &V::ConnectionTimeout},
};
const KValueKey<V> kSimAndStreamingKeys[] = {
    {"VX9QueryAddress", &V::VX9QueryAddress},
    {"VX9SnmpCommunity", &V::VX9SnmpCommunity},
    {"SimServerAddress", &V::SimServerAddress},
    {"SimServerPort", &V::SimServerPort},
    {"SimClientLog", &V::SimClientLog},
    {"AudioStreamingMinPort", &V::AudioStreamingMinPort},
    {"AudioStreamingMaxPort", &V::AudioStreamingMaxPort},
};
const KValueKey<V> kServerLimitKeys[] = {
    {"VX9ServerMaxConnections", &V::VX9ServerMaxConnections},
    {"VX9ServerPeerTimeout", &V::VX9ServerPeerTimeout},
    {"LocalPeerGroup", &V::LocalPeerGroup},
};

struct KPortKey {
    const char* name;
    uint32_t V::*field;
};
// A port is stored in 32 bits, so a number above 65535 fits its field and has to be caught by the
// pass over this table. A new port key needs a row here as well as in its loading table.
const KPortKey kPorts[] = {
    {"LocalAudioPort", &V::LocalAudioPort},
    {"MediaServerPort", &V::MediaServerPort},
    {"SignalingServerPort", &V::SignalingServerPort},
    {"VX9ServerPort", &V::VX9ServerPort},
    {"VX9QueryPort", &V::VX9QueryPort},
    {"VX9SnmpPort", &V::VX9SnmpPort},
    {"SimServerPort", &V::SimServerPort},
    {"AudioStreamingMinPort", &V::AudioStreamingMinPort},
    {"AudioStreamingMaxPort", &V::AudioStreamingMaxPort},
};

}  // namespace

NetworkConfig::NetworkConfig() : KValuesSection("system", "Network", kcrMandatory, "") {}

void NetworkConfig::LoadConfig(YAML::Node const& node) {
    Update([&](V& network) {
        LoadValueKeys(node, network, kAudioAndMediaKeys);
        LoadValueKeys(node, network, kSignalingKeys, false);
        LoadValueKeys(node, network, kServerKeys);
        LoadValueKeys(node, network, kSimAndStreamingKeys, false);
        LoadValueKeys(node, network, kServerLimitKeys, false);
    });
}

// Starts from a newly constructed section: nothing this object has loaded is carried over.
std::unique_ptr<KReloadable> NetworkConfig::CloneForValidation() {
    return std::make_unique<NetworkConfig>();
}

void NetworkConfig::AdditionalValidations() {
    // One Get serves all the checks below, so they judge the same values object.
    const auto network = Get();
    for (const KPortKey& port : kPorts)
        ValidatePort(network.get()->*port.field, port.name);
    const uint32_t min = network->AudioStreamingMinPort;
    const uint32_t max = network->AudioStreamingMaxPort;
    // The order matters: the subtraction is unsigned, so with max below min it would wrap to a
    // huge number and pass. The defaults give 18000 - 16000 = 2000; 16000 to 16099 gives 99 and
    // raises, 16000 to 16100 gives 100 and passes.
    if (max <= min || max - min < MinAudioStreamingPorts)
        throw KTemplateException<KReloadable>(
            "Real time audio port range is invalid (Min=%d, Max=%d)", static_cast<int>(min),
            static_cast<int>(max));
    if (network->VX9ServerMaxConnections == 0)
        throw KTemplateException<KReloadable>("VX9ServerMaxConnections must be at least 1");
    if (network->VX9ServerPeerTimeout < MinPeerTimeout)
        throw KTemplateException<KReloadable>("VX9ServerPeerTimeout value(%u) is below %u ms",
                                              network->VX9ServerPeerTimeout, MinPeerTimeout);
}

}  // namespace config
