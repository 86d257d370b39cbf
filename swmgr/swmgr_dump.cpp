// swmgr-dump: every port's link state, counters and frame-size histogram,
// once.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "swmgr/swmgr_tools.h"

namespace {

const char* exe_name = "swmgr-dump";

const char* const kUsage[] = {"PELMO Switch Dump tool. (rev: 33632)", swmgr::kPortToolUsage[0], swmgr::kPortToolUsage[1],
                              swmgr::kPortToolUsage[2], nullptr};

void usage(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    swmgr::PrintUsage(kUsage, exe_name, format, arguments);
    va_end(arguments);
}

struct port_dump_t {
    uint8_t label;
    marvell_mib_t current;
    marvell_port_status_t status;
};

const char* YesNo(int flag) { return flag ? "yes" : "no"; }

void print_port_dump(const port_dump_t& port) {
    using swmgr::Counter;
    const marvell_port_status_t& s = port.status;
    if (s.link_up)
        std::printf("PORT %d: LINK %s (%s - %s), %s, pause: [ %s, TX: %s, RX: %s ], FLOW CONTROL: [ FD_FLOW=%d, "
                    "HD_FLOW=%d ], PHY: %s\n",
                    port.label, marvell_port_link_string(1), marvell_port_speed_string(s.speed),
                    marvell_port_duplex_string(s.duplex), marvell_port_config_mode_string(s.config_mode),
                    s.pause_enabled ? "enabled" : "disabled", YesNo(s.tx), YesNo(s.rx), s.fd_flow ? 1 : 0,
                    s.hd_flow ? 1 : 0, YesNo(s.phy_detected));
    else
        std::printf("PORT %d: LINK %s, %s, PHY: %s\n", port.label, marvell_port_link_string(0),
                    marvell_port_config_mode_string(s.config_mode), YesNo(s.phy_detected));
    const marvell_mib_t& m = port.current;
    char good[32], bad[32], sent[32];
    const uint64_t in = swmgr::Octets(m, 1, 0), out = swmgr::Octets(m, 15, 14);
    bytestohuman(in, good, sizeof good);
    bytestohuman(Counter(m, 2), bad, sizeof bad);
    bytestohuman(out, sent, sizeof sent);
    std::printf("\nIN:\tgood: %llu (%s), uni: %u, multi: %u, broad: %u, pause: %u\n\tbad: %u (%s), fcs: %u, "
                "discard: %u, filter: %u, rx: %u\n\tbad: undersize: %u, fragments: %u, oversize: %u, jabber: %u\n",
                static_cast<unsigned long long>(in), good, Counter(m, 4), Counter(m, 7), Counter(m, 6),
                Counter(m, 22), Counter(m, 2), bad, Counter(m, 29), Counter(m, 32), Counter(m, 34), Counter(m, 28),
                Counter(m, 24), Counter(m, 25), Counter(m, 26), Counter(m, 27));
    std::printf("OUT:\tgood: %llu (%s), uni: %u, multi: %u, broad: %u, pause: %u\n\tbad: fcs: %u, filter: %u\n",
                static_cast<unsigned long long>(out), sent, Counter(m, 16), Counter(m, 18), Counter(m, 19),
                Counter(m, 21), Counter(m, 3), Counter(m, 36));
    std::printf("MISC:\tcollision: %u, late: %u, single: %u, multiple: %u, deferred: %u\n", Counter(m, 30),
                Counter(m, 31), Counter(m, 20), Counter(m, 23), Counter(m, 5));
    std::printf("HIST:\t64: %u, 65-127: %u, 128-255: %u, 256-511: %u, 512-1023: %u, 1024+: %u\n\n", Counter(m, 8),
                Counter(m, 9), Counter(m, 10), Counter(m, 11), Counter(m, 12), Counter(m, 13));
}

int Fatal(marvell_socket_t* sock, const char* format) {
    const int error = errno;
    std::fprintf(stderr, format, error, std::strerror(error));
    marvell_free(sock);
    std::free(sock);
    return 70;
}

}  // namespace

int swmgr_dump_main(int argc, char** argv) {
    auto* sock = static_cast<marvell_socket_t*>(std::calloc(1, sizeof(marvell_socket_t)));
    exe_name = extract_exe_name(argv[0]);
    if (!sock) {
        std::fprintf(stderr, "FATAL: Unable to allocate memory to marvell_socket_t. (%d) %s.\n", errno,
                     std::strerror(errno));
        return 71;
    }
    if (argc < 2) {
        usage("too few arguments.");
        std::free(sock);
        return 64;
    }
    if (std::strncmp(argv[1], "devlist", 7) == 0) {
        std::free(sock);
        return list_adapters();
    }
    port_dump_t ports[7] = {};
    if (marvell_open(argv[1], sock) != 0) {
        const int error = errno;
        std::fprintf(stderr, "FATAL: Unable to open the socket. (%d) %s.\n", error, std::strerror(error));
        std::free(sock);
        return 70;
    }
    uint16_t target = 0;
    if (int status = swmgr::ParseDumpArguments(argc, argv, &target, usage); status != 0) {
        marvell_free(sock);
        std::free(sock);
        return status;
    }
    sock->switch_device = target;
    if (marvell_get_id(sock) != 0) {
        const int error = errno;
        std::fprintf(stderr, "FATAL: marvell_get_id failed (target device 0x%02X). (%d) %s.\n", target, error,
                     std::strerror(error));
        marvell_free(sock);
        std::free(sock);
        return 70;
    }
    for (uint16_t label = 0; label < 7; ++label) {
        const uint16_t translated_port = port_label_to_hardware(label, target);
        if (translated_port == 0xFFFF)
            continue;
        port_dump_t& port = ports[label];
        port.label = static_cast<uint8_t>(label);
        if (marvell_dump_mibs(sock, &port.current, translated_port) != 0)
            return Fatal(sock, "FATAL: marvell_dump_mibs( sock, &(ports[p].current), translated_port ) failed. (%d) %s.\n");
        if (marvell_port_read_status(sock, &port.status, translated_port) != 0)
            return Fatal(sock,
                         "FATAL: marvell_port_read_status( sock, &(ports[p].status), translated_port ) failed. (%d) %s.\n");
        print_port_dump(port);
    }
    std::fflush(stdout);
    marvell_free(sock);
    std::free(sock);
    return 0;
}
