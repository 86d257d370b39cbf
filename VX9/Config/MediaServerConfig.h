#pragma once
// The "MediaServer" document of system.yaml: the media server's DSP threads,
// the UDP port range of its audio sessions and its stream buffer.

#include <cstdint>

#include "ROzozi/KValuesSection.h"

namespace config {

struct KMediaServerValues {
    uint32_t DspThreadCount = 0;
    uint32_t MinAudioPort = 50000;
    uint32_t MaxAudioPort = 52000;
    uint32_t StreamBufferSize = 100;

    bool operator==(const KMediaServerValues&) const = default;
};

class MediaServerConfig : public KValuesSection<KMediaServerValues> {
public:
    MediaServerConfig();

    void LoadConfig(YAML::Node const& node) override;
    std::unique_ptr<KReloadable> CloneForValidation() override;
    // Both ends of the audio range must be ports; their order is not checked.
    void AdditionalValidations() override;
};

}  // namespace config
