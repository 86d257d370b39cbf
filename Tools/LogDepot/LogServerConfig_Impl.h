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

// The one key of the Network document that the log server reads, shared with
// the API and query servers: LocalPeerGroup (default empty: the group owning
// the work directory), whose members, besides the administrator and the
// server's own user, may log and ask for reloads from this host. A missing
// document or key takes the default.
class LocalPeerGroupSetting : public config::KReloadable {
public:
    LocalPeerGroupSetting();

    void LoadConfig(const YAML::Node& node) override;
    std::unique_ptr<config::KReloadable> CloneForValidation() override;

    rozozi::kstring LocalPeerGroup;
};

}  // namespace logdepot
