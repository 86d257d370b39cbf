#pragma once
// The log server's one setting, document "LogServer" of system.yaml:
// SplitSources (default false) files each peer's records in a folder named
// after its address. A missing document or key takes the default.

#include <memory>

#include "ROzozi/KReloadable.h"

namespace logdepot {

class LogServerConfig_Impl : public config::KReloadable {
public:
    LogServerConfig_Impl();

    void LoadConfig(const YAML::Node& node) override;
    std::unique_ptr<config::KReloadable> CloneForValidation() override;

    bool SplitSources = false;
};

}  // namespace logdepot
