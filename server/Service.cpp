#include "server/Service.h"

#include <cstdio>
#include <cstring>

#include "ROzozi/KLogManager.h"
#include "callprogress/Config/KConfigLocale.h"
#include "callprogress/Config/KPatternsConfig.h"
#include "server/KSystem.h"

namespace vx9server {

namespace {

using Patterns = config::KConfigLocale<config::KPatternsConfig>;

bool PatternsCompatible() {
    Patterns::init();
    return Patterns::custom_locale_configuration_ &&
           Patterns::custom_locale_configuration_->IsCompatible();
}

}  // namespace

bool Service::OnStart(const std::vector<rozozi::kstring>&) {
    printf("Starting vx9Server.... ");
    fflush(stdout);
    try {
        rozozi::Initialize();
        KSystem::Start();
    } catch (const std::exception& e) {
        errorText = e.what();
        return false;
    }
    printf("OK\n");
    fflush(stdout);
    return true;
}

void Service::OnStop() {
    printf("Stopping vx9Server... ");
    fflush(stdout);
    try {
        KSystem::Stop();
        rozozi::Finalize();
    } catch (const std::exception& e) {
        errorText = e.what();
    }
    printf("OK\n");
    fflush(stdout);
}

int Main(int argc, char** argv) {
    try {
        const char* first = argc > 1 ? argv[1] : "";
        if (strcmp(first, "--validate-config") == 0) {
            if (PatternsCompatible())
                return 0;
            fprintf(stderr, "Pattern configuration pattern and current Analytics are incompatible!\n");
            return ExitConfig;
        }
        if (strcmp(first, "--analytics-version") == 0) {
            PatternsCompatible();
            printf("%u\n", AnalyticsVersion);
            return 0;
        }
        Service service;
        return service.Main(argc, argv);
    } catch (...) {
        printf("\nSomething wrong happened!\n");
        return rozozi::service::KServiceBase::ExitSoftware;
    }
}

}  // namespace vx9server
