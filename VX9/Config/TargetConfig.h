#pragma once
// The sections of system.yaml that hold only targeted settings ("Features",
// "DSP"): each keeps its whole document and answers lookups for a device,
// link, kind and channel. A reload replaces the document whole; a lookup
// works on the document in force when it started.

#include <yaml-cpp/yaml.h>

#include <memory>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KReloadable.h"
#include "ROzozi/KSnapshot.h"
#include "VX9/Config/KTargetedSettings.h"

namespace config {

struct _TargetConfigType {
    enum value { Features = 0, DSP = 1, Count };
    static const char* ToString(value type);
};

template <_TargetConfigType::value Type>
class TargetConfig : public KReloadable {
public:
    TargetConfig()
        : KReloadable("system", _TargetConfigType::ToString(Type), kcrMandatory, ""),
          document(nullptr) {}

    void LoadConfig(YAML::Node const& node) override {
        // The node is part of a parsed document that nobody writes to any
        // more; keeping it keeps the document and its positions alive.
        document.Set(std::make_shared<const YAML::Node>(node));
    }
    std::unique_ptr<KReloadable> CloneForValidation() override {
        return std::make_unique<TargetConfig>();
    }

    // The document in force; throws KBaseException before the first load.
    std::shared_ptr<const YAML::Node> GetDocument(const rozozi::kstring& key) const {
        auto stored = document.Get();
        if (!stored)
            throw KBaseException("Feature configs not yet loaded (cfg=%s)", key.c_str());
        return stored;
    }

    template <typename T>
    bool GetValue(const rozozi::kstring& key, T& value, unsigned device, unsigned link,
                  const rozozi::kstring& kind, unsigned channel) const {
        return config::GetValue(*GetDocument(key), key, value, device, link, kind, channel);
    }

    bool IsSwitchOn(const rozozi::kstring& key, unsigned device, unsigned link,
                    const rozozi::kstring& kind, unsigned channel) const {
        return config::IsSwitchOn(*GetDocument(key), key, device, link, kind, channel);
    }

private:
    KSnapshot<YAML::Node> document;
};

using FeaturesConfig = TargetConfig<_TargetConfigType::Features>;
using DSPConfig = TargetConfig<_TargetConfigType::DSP>;

}  // namespace config
