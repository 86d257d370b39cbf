// swmgr-monitor: every port's traffic totals and per-pass amounts, once a
// second until it is stopped.
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "swmgr/swmgr_tools.h"

namespace {

const char* exe_name = "swmgr-monitor";

const char* const kUsage[] = {"PELMO Switch Monitor tool. (rev: 33632)", swmgr::kPortToolUsage[0], swmgr::kPortToolUsage[1],
                              swmgr::kPortToolUsage[2], nullptr};

const char* const units[] = {"KiB", "MiB", "GiB"};

void usage(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    swmgr::PrintUsage(kUsage, exe_name, format, arguments);
    va_end(arguments);
}

struct port_stats_t {
    uint8_t label;
    marvell_mib_t current;
    uint64_t previous_in;
    uint64_t previous_out;
};

double to_human(uint64_t value, const char** unit) {
    if (value > (1ull << 30)) {
        *unit = units[2];
        return static_cast<double>(value) / (1ull << 30);
    }
    if (value > (1ull << 20)) {
        *unit = units[1];
        return static_cast<double>(value) / (1ull << 20);
    }
    *unit = units[0];
    return static_cast<double>(value) / 1024;
}

void print_port_stats(port_stats_t& port) {
    const uint64_t in = swmgr::Octets(port.current, 1, 0);
    const uint64_t out = swmgr::Octets(port.current, 15, 14);
    const uint64_t values[4] = {in, out, in - port.previous_in, out - port.previous_out};
    const char* unit[4];
    double scaled[4];
    for (int i = 0; i < 4; ++i)
        scaled[i] = to_human(values[i], &unit[i]);
    std::printf("%d\t% 6.2f %s\t% 6.2f %s\t% 6.2f %s\t% 6.2f %s\n", port.label, scaled[0], unit[0], scaled[1],
                unit[1], scaled[2], unit[2], scaled[3], unit[3]);
    port.previous_in = in;
    port.previous_out = out;
}

void OneSecond() { sleep(1); }

}  // namespace

int swmgr_monitor_main(int argc, char** argv, unsigned passes, void (*pause)()) {
    auto* sock = static_cast<marvell_socket_t*>(std::calloc(1, sizeof(marvell_socket_t)));
    exe_name = extract_exe_name(argv[0]);
    if (argc < 2) {
        usage("too few arguments");
        std::free(sock);
        return 64;
    }
    if (std::strncmp(argv[1], "devlist", 7) == 0) {
        std::free(sock);
        return list_adapters();
    }
    if (!sock) {
        std::fprintf(stderr, "FATAL: Unable to allocate memory to marvell_socket_t. (%d) %s.\n", errno,
                     std::strerror(errno));
        return 71;
    }
    auto release = [sock](int status) {
        marvell_free(sock);
        std::free(sock);
        return status;
    };
    if (marvell_open(argv[1], sock) != 0) {
        const int error = errno;
        std::fprintf(stderr, "FATAL: Unable to open the socket. (%d) %s.\n", error, std::strerror(error));
        std::free(sock);
        return 70;
    }
    port_stats_t ports[7] = {};
    for (uint8_t label = 0; label < 7; ++label)
        ports[label].label = label;
    uint16_t target = 0;
    if (int status = swmgr::ParseDumpArguments(argc, argv, &target, usage); status != 0)
        return release(status);
    sock->switch_device = target;
    if (marvell_get_id(sock) != 0) {
        const int error = errno;
        std::fprintf(stderr, "FATAL: marvell_get_id failed. (%d) %s.\n", error, std::strerror(error));
        return release(70);
    }
    for (unsigned pass = 0; passes == 0 || pass < passes; ++pass) {
        std::printf("port\tin (total)\tout (total)\tin/s     \tout/s\n");
        for (port_stats_t& port : ports) {
            const uint16_t hardware_port = port_label_to_hardware(port.label, target);
            if (hardware_port == 0xFFFF)
                continue;
            if (marvell_dump_mibs(sock, &port.current, hardware_port) != 0) {
                const int error = errno;
                std::fprintf(stderr,
                             "FATAL: marvell_dump_mibs( sock, &(ports[p].current), hardware_port ) failed. (%d) %s.\n",
                             error, std::strerror(error));
                return release(70);
            }
            print_port_stats(port);
        }
        std::fflush(stdout);
        (pause ? pause : OneSecond)();
    }
    return release(0);
}
