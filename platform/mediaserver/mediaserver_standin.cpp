// mediaserver-standin [--address <a>] [--rtp] [port]: serves the
// media-server protocol on 127.0.0.1, or on the address given (0.0.0.0 for
// every address of the host, so that modules on its other networks reach it
// too), at MediaServerPort's default when no port is given, until SIGINT or
// SIGTERM.
// Every request is answered as the in-process stand-in answers it and
// written to standard output, so that a run shows what reached the media
// server; channels' audio streams are served, 20 ms packets of silence, and
// a module's TDM session gets the media server's end (a UDP channel on that
// address, or the shared-memory segments of a local client). The STUN and
// ICE packets of the media ports are relayed as the media server relays
// them (KMediaServerIceRelay.h), so that the gateway's media STUN and ICE
// checks run. With --rtp it also carries the RTP of the media it starts,
// from the media's local port to its remote one, and prints the first
// packet from each source that reaches the port of a media it started:
//   media server: rtp on <address>:<port> from <address>:<port>

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/mediaserver/KMediaServerStandIn.h"

namespace {

constexpr uint16_t DefaultPort = 14102;

bool ParsePort(const char* text, uint16_t& port) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    uint16_t port = DefaultPort;
    std::string address = "127.0.0.1";
    bool rtp = false;
    int next = 1;
    for (;;) {
        if (next + 1 < argc && std::string(argv[next]) == "--address") {
            address = argv[next + 1];
            next += 2;
        } else if (next < argc && std::string(argv[next]) == "--rtp") {
            rtp = true;
            ++next;
        } else {
            break;
        }
    }
    if (argc - next > 1 || (argc - next == 1 && !ParsePort(argv[next], port)) || address.empty()) {
        std::fprintf(stderr, "Usage: %s [--address <address>] [--rtp] [port]\n", argv[0]);
        return 64;
    }
    // The signals are taken by sigwait below, never by a handler that could
    // interrupt the sessions' threads.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    mediaserver::KMediaServerStandIn server(port);
    server.SetAddress(address);
    server.ServeStreams();
    server.ServeTdmSessions(address);
    mediaserver::KMediaServerIceRelay& ports = rtp ? server.ServeRtp() : server.ServeIceRelay();
    ports.SetHeard([](const std::string& at, uint16_t port, const std::string& from, uint16_t fromPort) {
        std::printf("media server: rtp on %s:%u from %s:%u\n", at.c_str(), port, from.c_str(), fromPort);
        std::fflush(stdout);
    });
    server.SetHandler([&server](comm::KCommChannel& channel, comm::KEnvelope& request) {
        std::printf("media server: %s %s\n", request.sync ? "request" : "event",
                    request.GetDescription());
        std::fflush(stdout);
        server.AnswerRequest(channel, request);
    });
    try {
        port = server.Up();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "media server: cannot listen on %s:%u (%s)\n", address.c_str(), port,
                     e.what());
        return 71;
    }
    std::printf("media server: listening on %s:%u\n", address.c_str(), port);
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    server.Down();
    std::printf("media server: stopped\n");
    return 0;
}
