#pragma once
// One end of a line carried over Unix datagram sockets, each datagram one
// HDLC frame: bound at its own path, it sends to the peer's path and hands
// what arrives to its receiver on a thread of its own. A frame sent before
// the peer's socket exists is lost, as on a line not yet plugged in.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace modulesim {

class KDatagramLine {
public:
    using Receiver = std::function<void(const uint8_t* data, size_t size)>;
    // Room for the suffix a module's own path adds to the equipment's.
    static constexpr size_t MaxPath = sizeof(sockaddr_un::sun_path) - 8;

    KDatagramLine(const std::string& ownPath, const std::string& peerPath)
        : own(AddressOf(ownPath)), peer(AddressOf(peerPath)) {
        fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        unlink(own.sun_path);
        bound = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&own), sizeof own) == 0;
    }
    ~KDatagramLine() {
        Stop();
        if (fd >= 0)
            close(fd);
        unlink(own.sun_path);
    }
    KDatagramLine(const KDatagramLine&) = delete;
    KDatagramLine& operator=(const KDatagramLine&) = delete;

    bool Bound() const { return bound; }
    void Send(const uint8_t* data, size_t size) {
        sendto(fd, data, size, 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    }
    // Hands each datagram that arrives to the receiver until stopped.
    void Start(Receiver receive) {
        reader = std::thread([this, receive = std::move(receive)] {
            uint8_t bytes[2048];
            while (!stopping) {
                pollfd wait{fd, POLLIN, 0};
                if (poll(&wait, 1, 50) <= 0)
                    continue;
                const ssize_t n = recv(fd, bytes, sizeof bytes, 0);
                if (n > 0)
                    receive(bytes, static_cast<size_t>(n));
            }
        });
    }
    // Ends the handing over; what the receiver uses may go after it.
    void Stop() {
        stopping = true;
        if (reader.joinable())
            reader.join();
    }

private:
    static sockaddr_un AddressOf(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        return address;
    }

    sockaddr_un own;
    sockaddr_un peer;
    int fd = -1;
    bool bound = false;
    std::atomic<bool> stopping{false};
    std::thread reader;
};

}  // namespace modulesim
