#pragma once
// A listening socket on 127.0.0.1 with a port of the system's choice, and raw
// byte helpers with bounded waits, for tests that need the far end of a real
// TCP connection.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "ROzozi/DQ7/Basics/KClientSocket.h"

namespace rozozi::test {

constexpr int kWaitMs = 5000;

class KLoopback {
public:
    KLoopback() {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, 16);
        socklen_t length = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~KLoopback() { close(listener); }
    KLoopback(const KLoopback&) = delete;
    KLoopback& operator=(const KLoopback&) = delete;

    // The server end of the next connection, or -1 when none came in time.
    int Accept() const {
        pollfd ready{listener, POLLIN, 0};
        if (poll(&ready, 1, kWaitMs) != 1)
            return -1;
        return accept(listener, nullptr, nullptr);
    }
    // A connected client socket and the raw server end.
    std::unique_ptr<KClientSocket> Connect(int& peer) const {
        auto client = std::make_unique<KClientSocket>();
        client->Open("127.0.0.1", port);
        peer = Accept();
        return client;
    }

    uint16_t port = 0;

private:
    int listener = -1;
};

// Exactly n bytes, or fewer when the peer stays silent for kWaitMs or closes.
inline std::vector<uint8_t> ReadBytes(int fd, size_t n) {
    std::vector<uint8_t> bytes;
    while (bytes.size() < n) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, kWaitMs) != 1)
            break;
        uint8_t piece[4096];
        const size_t want = std::min(sizeof piece, n - bytes.size());
        const ssize_t got = recv(fd, piece, want, 0);
        if (got <= 0)
            break;
        bytes.insert(bytes.end(), piece, piece + got);
    }
    return bytes;
}

// Whether the peer closed the connection within kWaitMs.
inline bool SeesClose(int fd) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, kWaitMs) != 1)
        return false;
    uint8_t byte;
    return recv(fd, &byte, 1, 0) == 0;
}

inline void WriteBytes(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t sent = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        done += size_t(sent);
    }
}

}  // namespace rozozi::test
