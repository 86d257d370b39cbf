#pragma once
// coturn as a STUN server over UDP on a free loopback port, for the tests
// of the STUN clients; stopped with the object.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stun/usages/bind.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "tests/support/KChildProcess.h"

namespace vx9test {

class KCoturn {
public:
    static bool Installed() { return access("/usr/bin/turnserver", X_OK) == 0; }

    // Starts the server and returns at once: a request sent before it
    // listens is retransmitted by the client. `firstPort` (a test of this
    // class) replaces the free port of the first start.
    explicit KCoturn(uint16_t firstPort = 0) { Start(firstPort); }
    ~KCoturn() { Stop(); }

    // Waits (bounded) until the server says that its UDP listener is open
    // and then answers a Binding, with libnice's own blocking client, so
    // that a test does not lean on retransmissions. The port is chosen
    // free and only then handed to coturn, which binds it later: one taken
    // in between leaves coturn retrying its bind for ever, so it starts
    // again on another port (read `port` after this).
    bool Ready() {
        for (int start = 0; start < kStarts; ++start) {
            if (start > 0) {
                Stop();
                Start();
            }
            const std::string opened = "UDP listener opened on: 127.0.0.1:" + std::to_string(port) + "\n";
            switch (server->WaitForAnyOutput({opened, "Cannot bind"}, kListenMs)) {
                case 0:
                    // With -v coturn writes lines for every session it
                    // closes; unread, they fill its pipe and it stops
                    // answering.
                    if (!Answers())
                        return false;
                    server->DiscardFurtherOutput();
                    return true;
                case 1: continue;
                default: return false;  // neither in time, or it ended: see Output()
            }
        }
        return false;
    }
    // What the server wrote to its log so far.
    const std::string& Output() const { return server->Out(); }

    KCoturn(const KCoturn&) = delete;
    KCoturn& operator=(const KCoturn&) = delete;

    uint16_t port = 0;

private:
    static constexpr int kStarts = 4;
    static constexpr int kListenMs = 20000;
    // Each run of libnice's client sends three requests over 2 s.
    static constexpr int kBindingRuns = 5;

    void Start(uint16_t given = 0) {
        port = given ? given : FreeUdpPort();
        // Verbose for the line that tells the UDP listener is open; without
        // TCP listeners, since coturn binds those first and keeps retrying
        // while one is taken (the free port was free for UDP only), never
        // reaching UDP.
        server = std::make_unique<rozozi::test::KChildProcess>(std::vector<std::string>{
            "/usr/bin/turnserver", "-n", "-v", "--stun-only", "--no-cli", "--no-tcp",
            "--listening-ip=127.0.0.1", "--listening-port=" + std::to_string(port), "--no-tls",
            "--no-dtls", "--log-file=stdout", "--pidfile=" + PidFile()});
    }
    void Stop() {
        if (!server)
            return;
        server->Signal(SIGTERM);
        server.reset();
        unlink(PidFile().c_str());  // coturn leaves it behind
    }
    bool Answers() const {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int run = 0; run < kBindingRuns; ++run) {
            sockaddr_storage mapped{};
            socklen_t size = sizeof(mapped);
            if (stun_usage_bind_run(reinterpret_cast<const sockaddr*>(&at), sizeof(at), &mapped, &size) ==
                STUN_USAGE_BIND_RETURN_SUCCESS)
                return true;
        }
        return false;
    }
    std::string PidFile() const {
        return "/tmp/vx9-turnserver-" + std::to_string(getpid()) + "-" + std::to_string(port);
    }
    // A port the kernel hands out for UDP on loopback, released again.
    static uint16_t FreeUdpPort() {
        const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in free{};
        free.sin_family = AF_INET;
        free.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(free);
        bind(probe, reinterpret_cast<sockaddr*>(&free), sizeof(free));
        getsockname(probe, reinterpret_cast<sockaddr*>(&free), &size);
        close(probe);
        return ntohs(free.sin_port);
    }

    std::unique_ptr<rozozi::test::KChildProcess> server;
};

}  // namespace vx9test
