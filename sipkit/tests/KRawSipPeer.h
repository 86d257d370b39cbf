#pragma once
// Plain UDP sockets on loopback that stand for a SIP peer the test writes by
// hand: one that never answers, one that sends what the test gives it.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace sipkit::test {

// A UDP socket that never answers.
struct KSilentPeer {
    KSilentPeer() {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof at;
        bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
        getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
        port = ntohs(at.sin_port);
    }
    ~KSilentPeer() { close(fd); }
    // The next datagram within a real-time bound, or "".
    std::string Next(int ms = 5000) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, ms) != 1)
            return "";
        char data[70000];
        const ssize_t n = recv(fd, data, sizeof data, 0);
        return n > 0 ? std::string(data, size_t(n)) : "";
    }
    int fd = -1;
    uint16_t port = 0;
};

// A raw UDP peer of the kit.
struct KRawPeer : KSilentPeer {
    void SendTo(uint16_t to, const std::string& text) {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        at.sin_port = htons(to);
        sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&at), sizeof at);
    }
};

// The value of a header line of a message text; empty without it.
inline std::string HeaderOf(const std::string& text, const std::string& name) {
    const size_t at = text.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return "";
    const size_t from = at + name.size() + 4;
    return text.substr(from, text.find("\r\n", from) - from);
}

}  // namespace sipkit::test
