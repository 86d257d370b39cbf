#include "board/boot/KTimeClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace board::boot {

namespace {
struct KSocket {
    KSocket() : fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~KSocket() {
        if (fd >= 0)
            close(fd);
    }
    KSocket(const KSocket&) = delete;
    KSocket& operator=(const KSocket&) = delete;
    int fd;
};
}  // namespace

bool KTimeClient::Query(int64_t& secondsSince1970) const {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    if (inet_pton(AF_INET, server.c_str(), &peer.sin_addr) != 1)
        return false;
    KSocket sock;
    if (sock.fd < 0 || connect(sock.fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0)
        return false;
    // RFC 868 lets the request be empty; the module's library sends 4 bytes.
    const uint8_t request[4] = {0, 0, 0, 0};
    if (send(sock.fd, request, sizeof request, 0) != ssize_t(sizeof request))
        return false;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd wait{sock.fd, POLLIN, 0};
        const int ready = poll(&wait, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        uint8_t answer[8];
        const ssize_t got = recv(sock.fd, answer, sizeof answer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // An ICMP port-unreachable shows as a refused receive: no server.
        if (got < 0)
            return false;
        if (got != 4)
            continue;
        const uint32_t since1900 = uint32_t(answer[0]) << 24 | uint32_t(answer[1]) << 16 |
                                   uint32_t(answer[2]) << 8 | answer[3];
        secondsSince1970 = int64_t(since1900) - kEpochOffset;
        return true;
    }
}

}  // namespace board::boot
