#include "VX9/Config/MediaServerConfig.h"

#include "ROzozi/KConfigLoad.h"

namespace config {

MediaServerConfig::MediaServerConfig()
    : KValuesSection("system", "MediaServer", kcrMandatory, "") {}

void MediaServerConfig::LoadConfig(YAML::Node const& node) {
    using V = KMediaServerValues;
    static const KValueKey<V> keys[] = {
        {"DspThreadCount", &V::DspThreadCount},
        {"MinAudioPort", &V::MinAudioPort},
        {"MaxAudioPort", &V::MaxAudioPort},
        {"StreamBufferSize", &V::StreamBufferSize},
    };
    Update([&](V& media) { LoadValueKeys(node, media, keys); });
}

std::unique_ptr<KReloadable> MediaServerConfig::CloneForValidation() {
    return std::make_unique<MediaServerConfig>();
}

void MediaServerConfig::AdditionalValidations() {
    const auto media = Get();
    ValidatePort(media->MinAudioPort, "MinAudioPort");
    ValidatePort(media->MaxAudioPort, "MaxAudioPort");
}

}  // namespace config
