/*
 * Turns the skeleton's start and stop calls into the start and stop of the capture, reporting each
 * outcome on standard output. A std::exception from either call goes no further: its text is
 * printed and kept in errorText, and a failed start also returns false.
 */
#include "Tools/wirecap/Service.h"

#include <cstdio>
#include <exception>

#include "ROzozi/KLogManager.h"
#include "Tools/wirecap/KSystem.h"

namespace wirecap {

Service::Service() : KServiceBase("wirecap", "Pelmo Packet Capture") {}

bool Service::OnStart(const std::vector<rozozi::kstring>& args) {
    try {
        std::printf("Starting wirecap... ");
        // The line has no line break yet, so without the flush it could stay buffered while the
        // start is still running.
        std::fflush(stdout);
        rozozi::Initialize();
        KSystem::Service(this);
        KSystem::Args(args);
        KSystem::Start();
        std::printf("OK\n");
        std::fflush(stdout);
        return true;
    } catch (const std::exception& e) {
        std::printf("FAIL\nERROR: %s\n", e.what());
        std::fflush(stdout);
        errorText = e.what();
        return false;
    }
}

void Service::OnStop() {
    try {
        std::printf("Stopping wirecap... ");
        std::fflush(stdout);
        KSystem::Stop();
        rozozi::Finalize();
        std::printf("OK\n");
        std::fflush(stdout);
    } catch (const std::exception& e) {
        std::printf("FAIL\nERROR: %s\n", e.what());
        std::fflush(stdout);
        errorText = e.what();
    }
}

int WirecapMain(int argc, char** argv) {
    try {
        Service service;
        return service.Main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Something very wrong happened!\n");
    }
    // Reached only after an exception; otherwise Main's own result is the exit status.
    return 70;
}

}  // namespace wirecap
