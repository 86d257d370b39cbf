#include "Tools/panelmgr/Service.h"

#include <cstdio>
#include <exception>

#include "ROzozi/KLogManager.h"
#include "Tools/panelmgr/PanelMgr.h"

namespace panelmgr {

Service::Service() : KServiceBase("panelmgr", "Pelmo Lcd Manager") {}

bool Service::OnStart(const std::vector<rozozi::kstring>&) {
    try {
        std::printf("Starting PanelMgr... ");
        std::fflush(stdout);
        rozozi::Initialize();
        PanelMgr::Instance()->Run();
        std::printf("OK\n");
        std::fflush(stdout);
        return true;
    } catch (const std::exception& e) {
        PanelMgr::Logger().Error("PanelMgr Exception: %s\n", e.what());
        errorText = e.what();
        // The operator at the terminal sees why, not only the system log.
        std::printf("FAIL\n");
        std::fflush(stdout);
        std::fprintf(stderr, "ERROR: %s\n", e.what());
        return false;
    }
}

void Service::OnStop() {
    try {
        std::printf("Stopping PanelMgr... ");
        std::fflush(stdout);
        PanelMgr* manager = PanelMgr::Instance();
        manager->Stop();
        manager->Join(4294967295u);
        rozozi::Finalize();
        std::printf("Ok\n");
        std::fflush(stdout);
    } catch (const std::exception& e) {
        PanelMgr::Logger().Error("PanelMgr Exception: %s\n", e.what());
        errorText = e.what();
    }
}

int PanelMgrMain(int argc, char** argv) {
    try {
        Service service;
        return service.Main(argc, argv);
    } catch (const std::exception& e) {
        PanelMgr::Logger().Error("Something wrong happened with PanelMgr! (%s)\n", e.what());
        return -1;
    }
}

}  // namespace panelmgr
