#pragma once
// A boot server's time service for the tests: on 127.0.0.1 with a free
// port, it answers each request with the given seconds since 1900 (or
// with the given bytes), from its own thread, until it is destroyed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace board::boot::test {

class KTimeServerPeer {
public:
    // answer(request source) → the datagrams to send back, in turn.
    using Answer = std::function<std::vector<std::string>()>;

    explicit KTimeServerPeer(Answer answer) : answer(std::move(answer)) {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof local;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
            return;
        port = ntohs(local.sin_port);
        thread = std::thread([this] { Serve(); });
    }
    ~KTimeServerPeer() {
        stop = true;
        if (thread.joinable())
            thread.join();
        if (fd >= 0)
            close(fd);
    }

    static std::string Seconds(uint32_t since1900) {
        return std::string{char(since1900 >> 24), char(since1900 >> 16), char(since1900 >> 8),
                           char(since1900)};
    }

    uint16_t port = 0;
    // Where the last request came from.
    std::atomic<uint16_t> clientPort{0};
    std::atomic<int> requests{0};

private:
    void Serve() {
        while (!stop) {
            pollfd wait{fd, POLLIN, 0};
            if (poll(&wait, 1, 50) <= 0)
                continue;
            char request[16];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            if (recvfrom(fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from),
                         &length) < 0)
                continue;
            clientPort = ntohs(from.sin_port);
            ++requests;
            for (const std::string& datagram : answer())
                sendto(fd, datagram.data(), datagram.size(), 0,
                       reinterpret_cast<sockaddr*>(&from), length);
        }
    }

    Answer answer;
    int fd = -1;
    std::atomic<bool> stop{false};
    std::thread thread;
};

}  // namespace board::boot::test
