// module-standin <serial> <host> <port> [--retry-ms <ms>]: an E1 module of
// two cabled links that connects to the library's module server as the
// configured module <serial> and keeps connecting while it runs. One line
// per notable step goes to standard output; SIGINT or SIGTERM stops it
// (exit 0).

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/module/KModuleClient.h"

namespace {

bool ParseNumber(const char* text, unsigned long limit, unsigned long& value) {
    char* end = nullptr;
    value = std::strtoul(text, &end, 10);
    return end != text && *end == '\0' && text[0] != '-' && value <= limit;
}

bool ParseArguments(int argc, char** argv, modulesim::KModuleClient::KOptions& options) {
    if (argc != 4 && argc != 6)
        return false;
    unsigned long serial = 0, port = 0, retry = 0;
    if (!ParseNumber(argv[1], 0xFFFFFFFFul, serial) || !ParseNumber(argv[3], 65535, port) ||
        port == 0 || argv[2][0] == '\0')
        return false;
    if (argc == 6) {
        if (std::strcmp(argv[4], "--retry-ms") != 0 || !ParseNumber(argv[5], 60000, retry) ||
            retry == 0)
            return false;
        options.retryStepMs = unsigned(retry);
    }
    options.serial = uint32_t(serial);
    options.host = argv[2];
    options.port = uint16_t(port);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    modulesim::KModuleClient::KOptions options;
    if (!ParseArguments(argc, argv, options)) {
        std::fprintf(stderr, "Usage: %s <serial> <host> <port> [--retry-ms <ms>]\n", argv[0]);
        return 64;
    }
    // The signals are taken by sigwait below, never by a handler that could
    // interrupt the connection's threads.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    // A host that closes while an event is written must not end the module.
    signal(SIGPIPE, SIG_IGN);

    std::mutex output;
    auto report = [&output](const std::string& line) {
        std::lock_guard<std::mutex> hold(output);
        std::printf("module: %s\n", line.c_str());
        std::fflush(stdout);
    };
    {
        modulesim::KModuleClient module(options, report);
        report("serial " + std::to_string(options.serial) + ", host " + options.host + ":" +
               std::to_string(options.port));
        module.Start();
        int signal = 0;
        sigwait(&stop, &signal);
        module.Stop();
    }
    report("stopped");
    return 0;
}
