#pragma once
// coturn as a STUN server on a free loopback port, for the tests of the
// STUN clients; stopped with the object.

#include <arpa/inet.h>
#include <stun/usages/bind.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace vx9test {

class KCoturn {
public:
    static bool Installed() { return access("/usr/bin/turnserver", X_OK) == 0; }

    KCoturn() { Start(); }
    ~KCoturn() { Stop(); }
    // Waits (bounded) until the server answers a Binding, with libnice's
    // own blocking client, so that a test does not lean on retransmissions.
    // The port was free when it was taken, but another socket may take it
    // before coturn binds it, and coturn then goes on trying to bind it
    // without ever answering: after a few unanswered Bindings the server
    // starts again on another free port.
    bool Ready() {
        for (int i = 0; i < 50; ++i) {
            if (i > 0 && i % 5 == 0) {
                Stop();
                Start();
            }
            sockaddr_in server{};
            server.sin_family = AF_INET;
            server.sin_port = htons(port);
            server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            sockaddr_storage mapped{};
            socklen_t size = sizeof(mapped);
            if (stun_usage_bind_run(reinterpret_cast<const sockaddr*>(&server), sizeof(server), &mapped,
                                    &size) == STUN_USAGE_BIND_RETURN_SUCCESS)
                return true;
        }
        return false;
    }
    KCoturn(const KCoturn&) = delete;
    KCoturn& operator=(const KCoturn&) = delete;

    uint16_t port = 0;

private:
    void Start() {
        // A free port, taken from the kernel and handed over; a request
        // sent before the server listens is retransmitted by the client.
        const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in free{};
        free.sin_family = AF_INET;
        free.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(free);
        bind(probe, reinterpret_cast<sockaddr*>(&free), sizeof(free));
        getsockname(probe, reinterpret_cast<sockaddr*>(&free), &size);
        port = ntohs(free.sin_port);
        close(probe);
        const std::string portArg = "--listening-port=" + std::to_string(port);
        pidFile = "/tmp/vx9-turnserver-" + std::to_string(getpid()) + "-" + std::to_string(port);
        const std::string pidArg = "--pidfile=" + pidFile;
        pid = fork();
        if (pid == 0) {
            const int devNull = open("/dev/null", O_WRONLY);
            dup2(devNull, 1);
            dup2(devNull, 2);
            execl("/usr/bin/turnserver", "turnserver", "-n", "--stun-only", "--no-cli",
                  "--listening-ip=127.0.0.1", portArg.c_str(), "--no-tls", "--no-dtls",
                  "--log-file=stdout", pidArg.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    void Stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
        unlink(pidFile.c_str());  // coturn leaves it behind
    }

    pid_t pid = -1;
    std::string pidFile;
};

}  // namespace vx9test
