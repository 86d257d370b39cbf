// switchsim: the chassis-switch simulator on a network device, for the
// switch tools run against it as programs (a veth pair in a namespace of
// its own). Prints "ready" once it listens; ends on SIGTERM.
//
//   switchsim <device> [--identity N] [--silent] [--eeprom-locked]
#include <pcap/pcap.h>
#include <poll.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/switch/KSwitchSimulator.h"

namespace {

volatile std::sig_atomic_t stopping = 0;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: switchsim <device> [--identity N] [--silent] [--eeprom-locked]\n");
        return 64;
    }
    platform::sw::KSwitchSimulator sim;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--identity") && i + 1 < argc)
            sim.identity = static_cast<uint16_t>(std::strtoul(argv[++i], nullptr, 0));
        else if (!std::strcmp(argv[i], "--silent"))
            sim.silent = true;
        else if (!std::strcmp(argv[i], "--eeprom-locked"))
            sim.eepromWritable = false;
    }
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* handle = pcap_create(argv[1], error);
    if (!handle || pcap_set_snaplen(handle, 1600) != 0 || pcap_set_timeout(handle, 100) != 0 ||
        pcap_set_immediate_mode(handle, 1) != 0 || pcap_activate(handle) < 0 ||
        pcap_setnonblock(handle, 1, error) != 0) {
        std::fprintf(stderr, "switchsim: cannot listen on %s: %s\n", argv[1], handle ? pcap_geterr(handle) : error);
        return 69;
    }
    bpf_program filter;
    if (pcap_compile(handle, &filter, "ether dst 01:50:43:00:00:00 and ether proto 0xDADA", 1,
                     PCAP_NETMASK_UNKNOWN) != 0 ||
        pcap_setfilter(handle, &filter) != 0) {
        std::fprintf(stderr, "switchsim: filter: %s\n", pcap_geterr(handle));
        return 69;
    }
    std::signal(SIGTERM, [](int) { stopping = 1; });
    std::printf("ready\n");
    std::fflush(stdout);
    while (!stopping) {
        pcap_pkthdr* header = nullptr;
        const u_char* frame = nullptr;
        const int got = pcap_next_ex(handle, &header, &frame);
        if (got < 0)
            break;
        if (got == 0) {
            // Woken at least every 100 ms, so a stop is seen.
            pollfd wait{pcap_get_selectable_fd(handle), POLLIN, 0};
            poll(&wait, 1, 100);
            continue;
        }
        if (auto answer = sim.Handle(frame, header->caplen))
            pcap_sendpacket(handle, answer->data(), static_cast<int>(answer->size()));
    }
    for (const std::string& error : sim.protocolErrors)
        std::fprintf(stderr, "switchsim: protocol error: %s\n", error.c_str());
    pcap_freecode(&filter);
    pcap_close(handle);
    return sim.protocolErrors.empty() ? 0 : 1;
}
