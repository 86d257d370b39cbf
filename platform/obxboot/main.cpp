// obxboot: boots one simulated module on a development host (see
// KObxBoot.h and KObxBootOptions.h for the command line).
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/obxboot/KObxBoot.h"
#include "platform/obxboot/KObxBootOptions.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // The module side: "--module <ready fd> <go fd>" before the options.
    const bool module = arguments.size() >= 3 && arguments[0] == "--module";
    int readyFd = -1, goFd = -1;
    if (module) {
        readyFd = atoi(arguments[1].c_str());
        goFd = atoi(arguments[2].c_str());
        arguments.erase(arguments.begin(), arguments.begin() + 3);
    }
    obxboot::KObxBootSettings settings;
    const std::string error = obxboot::ParseOptions(arguments, settings);
    if (!error.empty()) {
        fprintf(stderr,
                "obxboot: %s\nusage: obxboot --bridge <name> [--obxsim <program>] [--host-name <name>]\n"
                "         [--identification <text>] [--rx-port <n>] [--tx-port <n>]\n"
                "         [--bootp-timeout-ms <n>] [--boots <n>] <serial> <module root>\n"
                "         [-- <first boot step> <arguments>...]\n",
                error.c_str());
        return 64;
    }
    if (module)
        return obxboot::ModuleMain(settings, readyFd, goFd);
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        perror("obxboot: /proc/self/exe");
        return 71;
    }
    self[length] = '\0';
    return obxboot::RunModule(settings, self);
}
