#include "Tools/LogDepot/KSystem.h"

#include "ROzozi/KConfig.h"
#include "ROzozi/KConfigReloader.h"
#include "Tools/LogDepot/KRemoteLogServer.h"
#include "Tools/LogDepot/LogServerConfig_Impl.h"
#include "Tools/LogDepot/Maintenance.h"

namespace logdepot {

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
    rozozi::KRemoteLogServer::Terminate();
    Maintenance::Me().Terminate();
}

void KSystem::ApplyConfigs() {
    // Created and loaded once; from then on every configuration reload of
    // the process reloads it before calling back here.
    const bool split = config::KConfig<LogServerConfig_Impl, 0>::instance()->SplitSources;
    rozozi::KRemoteLogServer::SetSplitSources(split);
}

void KSystem::ConfigReloadCallback(void*) {
    ApplyConfigs();
}

}  // namespace logdepot
