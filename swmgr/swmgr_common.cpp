#include <arpa/inet.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "swmgr/swmgr_tools.h"

namespace swmgr {

const char* const kPortToolUsage[3] = {
    "Usage: %s {dev|devlist} [no-port-translation] [target-device]\n",
    "    no-port-translation  Do not translate portid to physical port",
    "    target-device        Wether the swtich is on an OBX server (0x00) or OBX server pro (0x11)"};

void PrintUsage(const char* const* lines, const char* exeName, const char* format, va_list arguments) {
    if (format) {
        char message[4096];
        const int needed = std::vsnprintf(message, sizeof message, format, arguments);
        if (needed >= static_cast<int>(sizeof message))
            std::fputs("Error buffer truncated.\n", stderr);
        std::printf("ERROR: %s\n\n", message);
    }
    for (const char* const* line = lines; *line; ++line) {
        // The usage line is a format holding its own line end.
        if (std::strstr(*line, "%s"))
            std::printf(*line, exeName);
        else
            std::puts(*line);
    }
}

uint32_t Counter(const marvell_mib_t& mib, int index) { return ntohl(mib.counters[index]); }

uint64_t Octets(const marvell_mib_t& mib, int high, int low) {
    return static_cast<uint64_t>(Counter(mib, high)) << 32 | Counter(mib, low);
}

int ParseDumpArguments(int argc, char** argv, uint16_t* target, void (*usage)(const char* format, ...)) {
    for (int i = 2; i < argc; ++i) {
        uint16_t number = 0;
        if (strtouint16(argv[i], &number, 0) == 0) {
            if (!validate_target_device(number)) {
                usage("Invalid target device 0x%02x", number);
                return 64;
            }
            *target = number;
        } else if (std::strncmp(argv[i], "no-port-translation", 19) == 0) {
            use_physical_port = true;
        } else {
            usage("Invalid argument %s", argv[i]);
            return 64;
        }
    }
    return 0;
}

}  // namespace swmgr
