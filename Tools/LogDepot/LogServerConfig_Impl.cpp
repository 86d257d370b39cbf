/*
 * Reads two optional documents of system.yaml, each into one public field that KSystem picks up
 * when it applies the configuration. Each LoadConfig fills a local first, so an exception while
 * reading leaves the field as it was.
 */
#include "Tools/LogDepot/LogServerConfig_Impl.h"

#include "ROzozi/KConfigLoad.h"

namespace logdepot {

LogServerConfig_Impl::LogServerConfig_Impl()
    : config::KReloadable("system", "LogServer", config::kcrOptional, "") {}

void LogServerConfig_Impl::LoadConfig(const YAML::Node& node) {
    bool split = false;
    config::Load(node, "SplitSources", split, false, false);
    SplitSources = split;
}

// A fresh object, so loading a document for validation does not touch the SplitSources in use.
std::unique_ptr<config::KReloadable> LogServerConfig_Impl::CloneForValidation() {
    return std::make_unique<LogServerConfig_Impl>();
}

LocalPeerGroupSetting::LocalPeerGroupSetting()
    : config::KReloadable("system", "Network", config::kcrOptional, "") {}

void LocalPeerGroupSetting::LoadConfig(const YAML::Node& node) {
    rozozi::kstring group;
    config::Load(node, "LocalPeerGroup", group, "", false);
    LocalPeerGroup = group;
}

std::unique_ptr<config::KReloadable> LocalPeerGroupSetting::CloneForValidation() {
    return std::make_unique<LocalPeerGroupSetting>();
}

}  // namespace logdepot
