/*
 * Loads the VoIP section from YAML into a KVoIPValues and checks the result. LoadConfig fills the
 * values inside one Update call: the device serial first, then the plain keys through a table of
 * member pointers, the timers, the codecs and the two interface lists. AdditionalValidations then
 * reads the values back through Get and checks what spans several keys or has a fixed range. In
 * both steps a bad value ends in a thrown KRefusal. Ports that a list entry leaves out carry
 * kNoPort from loading to validation, where they are skipped.
 */
#include "voip/Config/VoIPConfig.h"

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfLog.h"
#include "ROzozi/KConfigLoad.h"

namespace config {

namespace {

using KRefusal = KTemplateException<KReloadable>;
using V = KVoIPValues;

// The plain keys, in the order they are read.
const KValueKey<V> kKeys[] = {
    {"VoIPChannels", &V::VoIPChannels},
    {"InterconnectionChannels", &V::InterconnectionChannels},
    {"MaxRtp", &V::MaxRtp},
    {"MinRtp", &V::MinRtp},
    {"ListenPort", &V::ListenPort},
    {"ListenPortTcp", &V::ListenPortTcp},
    {"ListenPortTls", &V::ListenPortTls},
    {"ListenPortWebSocket", &V::ListenPortWebSocket},
    {"ListenPortWebSocketSecure", &V::ListenPortWebSocketSecure},
    {"NetworkPacketSize", &V::NetworkPacketSize},
    {"Proxy", &V::Proxy},
    {"BindToDevice", &V::BindToDevice},
    {"ReplaceEscapedChars", &V::ReplaceEscapedChars},
    {"IgnoreContactAddress", &V::IgnoreContactAddress},
    {"UsePRACK", &V::UsePRACK},
    {"EnableRtcp", &V::EnableRtcp},
    {"TelephoneEventPayloadType", &V::TelephoneEventPayloadType},
    {"AMRPayloadType", &V::AMRPayloadType},
    {"SipTransportType", &V::SipTransportType},
    {"AudioTransportType", &V::AudioTransportType},
    {"UriUserParam", &V::UriUserParam},
    {"UriTransportParam", &V::UriTransportParam},
    {"StrictUriValidation", &V::StrictUriValidation},
    {"CertificateFile", &V::CertificateFile},
    {"PrivateKeyFile", &V::PrivateKeyFile},
    {"CAFile", &V::CAFile},
    {"ClientCertificateVerification", &V::ClientCertificateVerification},
    {"AutomaticSwitchToT38", &V::AutomaticSwitchToT38},
    {"ReferWithoutConsent", &V::ReferWithoutConsent},
};

// The two overloads let ReadInterface serve both interface types; the element's type picks the
// port keys that are read.
void LoadPorts(YAML::Node const& item, KSipInterface& sip) {
    Load(item, "UdpPort", sip.UdpPort, kNoPort, true);
    Load(item, "TcpPort", sip.TcpPort, kNoPort, true);
    Load(item, "TlsPort", sip.TlsPort, kNoPort, true);
    Load(item, "WsPort", sip.WsPort, kNoPort, true);
    Load(item, "WssPort", sip.WssPort, kNoPort, true);
}

void LoadPorts(YAML::Node const& item, KRtpInterface& rtp) {
    Load(item, "MinRtp", rtp.MinRtp, kNoPort, true);
    Load(item, "MaxRtp", rtp.MaxRtp, kNoPort, true);
}

// One element of an interface list; false for an item that is neither an
// address nor a mapping.
template <typename Interface>
bool ReadInterface(YAML::Node const& item, Interface& element) {
    // A bare address sets only IPAddress, so the name stays empty and the ports keep their kNoPort
    // initialisers.
    if (item.IsNull() || item.IsScalar()) {
        KValueReader<rozozi::kstring>::Read(item, element.IPAddress);
        return true;
    }
    if (!item.IsMap())
        return false;
    Load(item, "Name", element.Name, "", true);
    Load(item, "IPAddress", element.IPAddress, "", true);
    LoadPorts(item, element);
    Load(item, "Disabled", element.Disabled, false, true);
    return true;
}

// Two values mean unused: 0 switches a port off, kNoPort says that it was not given.
bool InUse(unsigned port) {
    return port != 0 && port != kNoPort;
}

}  // namespace

VoIPConfig::VoIPConfig() : KValuesSection("system", "VoIP", kcrMandatory, "") {}

template <typename Interface>
void VoIPConfig::LoadInterfaces(YAML::Node const& node, const char* key,
                                std::vector<Interface>& list) {
    // Cleared before anything can return, so a missing key leaves an empty list and not the
    // entries of an earlier load.
    list.clear();
    YAML::Node value;
    // A mapping directly under the key, outside a sequence, also leaves the list empty.
    if (!rozozi::KYamlNode::Find(node, key, value) || value.IsMap())
        return;
    auto add = [&](YAML::Node const& item) {
        Interface element;
        // A sequence nested in the list ends here, and refuses the document instead of being
        // skipped.
        if (!ReadInterface(item, element))
            throw KRefusal("Could not load '%s'", key);
        // An entry with a name or ports but no address is dropped as well.
        if (!element.IPAddress.empty())
            list.push_back(std::move(element));
    };
    if (value.IsSequence()) {
        for (const YAML::Node& item : value)
            add(item);
    } else {
        add(value);
    }
}

// The template's body is in this source file, so other units can link only to the types
// instantiated here. A further interface type needs its own line and a LoadPorts overload.
template void VoIPConfig::LoadInterfaces(YAML::Node const&, const char*,
                                         std::vector<KSipInterface>&);
template void VoIPConfig::LoadInterfaces(YAML::Node const&, const char*,
                                         std::vector<KRtpInterface>&);

void VoIPConfig::LoadKeys(YAML::Node const& node, KVoIPValues& v) {
    LoadValueKeys(node, v, kKeys);
    Load(node, "CustomTonesProfile", v.CustomTonesProfile, "", false);
}

void VoIPConfig::LoadTimers(YAML::Node const& node, KVoIPTimers& timers) {
    YAML::Node mapping;
    // Without a Timers mapping the timers keep the values they came in with; the defaults below
    // apply to keys missing inside the mapping.
    if (!rozozi::KYamlNode::Find(node, "Timers", mapping)) {
        KConfLog::ConfigLog().Trace("Could not load '%s'(%s), no default.", "Timers",
                                    PositionOf(node).c_str());
        return;
    }
    Load(mapping, "TimerH", timers.TimerH, KVoIPTimers::def::TimerH, true);
    Load(mapping, "AckAfter2xx", timers.AckAfter2xx, KVoIPTimers::def::AckAfter2xx, true);
}

void VoIPConfig::LoadConfig(YAML::Node const& node) {
    Update([&](KVoIPValues& v) {
        Load(node, "VoIPDeviceSerial", v.VoIPDeviceSerial, MinDeviceSerial, false);
        // Checked before the other keys are read: 98 is refused, 99 passes.
        if (v.VoIPDeviceSerial < MinDeviceSerial)
            throw KRefusal("Value for VoIPDeviceSerial is out of range (%d), should be >= 99.",
                           static_cast<int>(v.VoIPDeviceSerial));
        LoadKeys(node, v);
        LoadTimers(node, v.Timers);
        LoadList(node, "Codecs", v.Codecs, false);
        LoadInterfaces(node, "RtpInterface", v.RtpInterface);
        LoadInterfaces(node, "SipInterface", v.SipInterface);
    });
}

std::unique_ptr<KReloadable> VoIPConfig::CloneForValidation() {
    // A fresh section with its own initial values, not a copy of this one's.
    return std::make_unique<VoIPConfig>();
}

void VoIPConfig::ValidateSipPorts(unsigned udp, unsigned tcp, unsigned tls, unsigned ws,
                                  unsigned wss) {
    static const char* const names[] = {"ListenPort", "ListenPortTcp", "ListenPortTls",
                                        "ListenPortWebSocket", "ListenPortWebSocketSecure"};
    const unsigned ports[] = {udp, tcp, tls, ws, wss};
    for (size_t i = 0; i < std::size(ports); ++i) {
        // Skipping unused ports also keeps two ports that are both 0 from counting as equal.
        if (!InUse(ports[i]))
            continue;
        ValidatePort(ports[i], names[i]);
        // UDP (index 0) shares its port with TCP by default.
        for (size_t j = 1; j < i; ++j)
            if (InUse(ports[j]) && ports[j] == ports[i])
                throw KRefusal("Listen ports can't be equal");
    }
}

// Unlike a SIP port, a bound of 0 is not skipped here. With one bound given, only that bound is
// checked; with both, 10000 to 12000 passes and 10000 to 10000 is refused.
void VoIPConfig::ValidateRtpRange(uint32_t min, uint32_t max) {
    if (min != kNoPort)
        ValidatePort(min, "MinRtp");
    if (max != kNoPort)
        ValidatePort(max, "MaxRtp");
    if (min != kNoPort && max != kNoPort && min >= max)
        throw KRefusal("Maximum RTP port should be higher than minimum RTP port");
}

void VoIPConfig::AdditionalValidations() {
    const auto v = Get();
    ValidateSipPorts(v->ListenPort, v->ListenPortTcp, v->ListenPortTls, v->ListenPortWebSocket,
                     v->ListenPortWebSocketSecure);
    ValidateRtpRange(v->MinRtp, v->MaxRtp);
    // Ports are compared within one interface, so two interfaces may use the same numbers.
    // Disabled entries are checked too.
    for (const KSipInterface& sip : v->SipInterface)
        ValidateSipPorts(sip.UdpPort, sip.TcpPort, sip.TlsPort, sip.WsPort, sip.WssPort);
    for (const KRtpInterface& rtp : v->RtpInterface)
        ValidateRtpRange(rtp.MinRtp, rtp.MaxRtp);
    if (v->Codecs.empty())
        throw KRefusal("Codecs list should not be empty");
    if (v->NetworkPacketSize < MinPacketSize || v->NetworkPacketSize > MaxPacketSize)
        throw KRefusal("Network packet size must be between 8 and 160");
    // RTP leaves 96 to 127 for dynamic payload types; both ends of the range are accepted.
    auto dynamic = [](uint32_t type) {
        return type >= MinDynamicPayload && type <= MaxDynamicPayload;
    };
    if (!dynamic(v->TelephoneEventPayloadType))
        throw KRefusal("Telephone-event payload type must be between 96 and 127");
    if (!dynamic(v->AMRPayloadType))
        throw KRefusal("AMR payload type must be between 96 and 127");
    // The payload type is what tells the two formats apart within an RTP stream, so they can't
    // share a number. The defaults, 100 and 96, pass.
    if (v->TelephoneEventPayloadType == v->AMRPayloadType)
        throw KRefusal("Telephone-event and AMR payload types can't be equal");
}

}  // namespace config
