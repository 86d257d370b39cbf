/*
 * Brings the log server up and down in a fixed order and hands it the configured values. Start
 * registers the reload callback, opens the server, starts the maintenance worker and then applies
 * the configuration; later reloads come back through ConfigReloadCallback and run the same
 * ApplyConfigs. The flag System keeps a repeated Start or Stop from acting twice.
 */
#include "Tools/LogDepot/KSystem.h"

#include "ROzozi/DQ7/Basics/KPeerCheck.h"
#include "ROzozi/KConfig.h"
#include "ROzozi/KConfigReloader.h"
#include "ROzozi/KLogger.h"
#include "Tools/LogDepot/KRemoteLogServer.h"
#include "Tools/LogDepot/LogServerConfig_Impl.h"
#include "Tools/LogDepot/Maintenance.h"
#include "Tools/LogDepot/ModuleAddresses.h"

namespace logdepot {

namespace {

KLogger& Logger() {
    static auto* logger = new KLogger(klsKLogger, -1, "SYSTEM", "logdepot", 16);
    return *logger;
}

}  // namespace

bool KSystem::System = false;

void KSystem::Start() {
    if (System)
        return;
    config::KConfigReloader::SetReloadCallback(&KSystem::ConfigReloadCallback, nullptr);
    rozozi::KRemoteLogServer::Run(false);
    Maintenance::Me().Run();
    try {
        ApplyConfigs();
    } catch (...) {
        // Without this, a failed configuration would leave the listener and the worker running
        // while System is still false, and Stop would then do nothing.
        rozozi::KRemoteLogServer::Terminate();
        Maintenance::Me().Terminate();
        throw;
    }
    System = true;
}

void KSystem::Stop() {
    if (!System)
        return;
    System = false;
    // The server goes first, so no more records arrive; the call after it waits for a maintenance
    // cycle still running.
    rozozi::KRemoteLogServer::Terminate();
    Maintenance::Me().Terminate();
}

void KSystem::ApplyConfigs() {
    // Created and loaded once; from then on every configuration reload of
    // the process reloads it before calling back here.
    const bool split = config::KConfig<LogServerConfig_Impl, 0>::instance()->SplitSources;
    rozozi::KRemoteLogServer::SetSplitSources(split);
    ApplyLocalPeerGroup();
    ApplyModuleAddresses();
}

void KSystem::ApplyLocalPeerGroup() {
    const rozozi::kstring setting =
        config::KConfig<LocalPeerGroupSetting, 0>::instance()->LocalPeerGroup;
    rozozi::kstring problem;
    const auto group = rozozi::KPeerCheck::GroupOfSetting(setting, problem);
    if (!group)
        Logger().Warning("LocalPeerGroup \"%s\" names no group (%s): only the administrator and "
                         "the server's own user log and ask for reloads from this host",
                         setting.c_str(), problem.c_str());
    // Also called without a group: a setting that no longer names one thus ends the admission of
    // the earlier group for sessions started from then on.
    rozozi::KRemoteLogServer::AdmitLocalGroup(group);
}

void KSystem::ApplyModuleAddresses() {
    // Without a readable devices.yaml the server still runs: it takes the
    // records of this host only, or of the modules it knew before.
    try {
        rozozi::KRemoteLogServer::AllowRecordsFrom(
            config::KConfig<ModuleAddresses, 0>::instance()->Addresses);
    } catch (const std::exception& e) {
        Logger().Warning("Module addresses not taken from devices.yaml: %s", e.what());
    }
}

void KSystem::ConfigReloadCallback(void*) {
    ApplyConfigs();
}

}  // namespace logdepot
