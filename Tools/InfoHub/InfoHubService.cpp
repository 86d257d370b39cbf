#include "Tools/InfoHub/InfoHubService.h"

#include <cstdio>
#include <exception>

#include "ROzozi/KLogManager.h"
#include "Tools/InfoHub/InfoHub.h"

namespace infohub {

Service::Service() : KServiceBase("infohub", "Pelmo Query Server") {}

bool Service::OnStart(const std::vector<rozozi::kstring>&) {
    printf("Starting InfoHub... ");
    fflush(stdout);
    try {
        rozozi::Initialize();
        InfoHub::Instance()->Run();
        printf("OK\n");
        fflush(stdout);
        return true;
    } catch (const std::exception& e) {
        InfoHub::Logger().Error("InfoHub Exception: %s\n", e.what());
        errorText = e.what();
        printf("\n");
        fflush(stdout);
        return false;
    }
}

void Service::OnStop() {
    printf("Stopping InfoHub... ");
    fflush(stdout);
    try {
        InfoHub::Instance()->Stop();
        rozozi::Finalize();
        printf("Ok\n");
    } catch (const std::exception& e) {
        InfoHub::Logger().Error("InfoHub Exception: %s\n", e.what());
        errorText = e.what();
    }
    fflush(stdout);
}

int InfoHubMain(int argc, char** argv) {
    try {
        Service service;
        return service.Main(argc, argv);
    } catch (const std::exception& e) {
        InfoHub::Logger().Error("Something wrong happened with InfoHub! (%s)\n", e.what());
        return -1;
    }
}

}  // namespace infohub
