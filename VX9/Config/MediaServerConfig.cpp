#include "VX9/Config/MediaServerConfig.h"

#include "VX9/Config/KConfigLoad.h"

namespace config {

MediaServerConfig::MediaServerConfig()
    : KValuesSection("system", "MediaServer", kcrMandatory, "") {}

void MediaServerConfig::LoadConfig(YAML::Node const& node) {
    const KMediaServerValues def;
    Update([&](KMediaServerValues& media) {
        Load(node, "DspThreadCount", media.DspThreadCount, def.DspThreadCount, true);
        Load(node, "MinAudioPort", media.MinAudioPort, def.MinAudioPort, true);
        Load(node, "MaxAudioPort", media.MaxAudioPort, def.MaxAudioPort, true);
        Load(node, "StreamBufferSize", media.StreamBufferSize, def.StreamBufferSize, true);
    });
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
