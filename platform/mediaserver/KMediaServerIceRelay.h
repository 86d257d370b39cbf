#pragma once
// The media server's part in STUN and ICE of the media ports: a STUN
// message request (module 3, code 76) leaves from a UDP socket bound to the
// media's local address and port, the port the media streams from, and
// every datagram that reaches such a socket comes back to the library as a
// STUN message event (module 3, code 26) of the channel and media context
// that last sent from it.

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ROzozi/KEnvelope.h"
#include "voip/Records/KVoIPMediaRecords.h"

namespace mediaserver {

class KMediaServerIceRelay {
public:
    static constexpr uint8_t VoIPModule = 3;
    static constexpr uint16_t StunRequestCode = 76;
    static constexpr uint16_t StunEventCode = 26;
    using Deliver = std::function<void(const comm::KEnvelope&)>;

    explicit KMediaServerIceRelay(Deliver deliver) : deliver(std::move(deliver)) {
        wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        thread = std::thread([this] { Run(); });
    }
    ~KMediaServerIceRelay() {
        stopping = true;
        const uint64_t one = 1;
        (void)!write(wake, &one, sizeof one);
        thread.join();
        for (auto& [key, port] : ports)
            close(port.fd);
        close(wake);
    }
    KMediaServerIceRelay(const KMediaServerIceRelay&) = delete;
    KMediaServerIceRelay& operator=(const KMediaServerIceRelay&) = delete;

    // A request of the library; false when it was not a STUN message or
    // could not be sent.
    bool Relay(const comm::KEnvelope& request) {
        if (!request.Is(VoIPModule, StunRequestCode))
            return false;
        voip::KVoipStunMessageMsg msg;
        try {
            comm::KEnvelope copy = request;
            copy.GetPayload(msg);
        } catch (const std::exception&) {
            return false;
        }
        sockaddr_storage to{};
        socklen_t toLength = 0;
        if (!Address(msg.remote_addr.c_str(), msg.remote_port, to, toLength))
            return false;
        std::lock_guard hold(lock);
        KPort* port = Open(msg.local_addr.c_str(), msg.local_port);
        if (!port)
            return false;
        port->callId = msg.call_id;
        port->contextId = msg.media_context_id;
        port->rtcp = msg.rtcp;
        port->group = request.group;
        port->id = request.id;
        ++sent;
        return sendto(port->fd, msg.packet.data(), msg.packet.size(), 0,
                      reinterpret_cast<const sockaddr*>(&to), toLength) >= 0;
    }
    uint64_t Sent() {
        std::lock_guard hold(lock);
        return sent;
    }
    uint64_t Delivered() {
        std::lock_guard hold(lock);
        return delivered;
    }

private:
    struct KPort {
        int fd = -1;
        std::string address;
        uint16_t port = 0;
        uint32_t callId = 0;
        uint16_t contextId = 0;
        bool rtcp = false;
        uint32_t group = 0;
        uint32_t id = 0;
    };

    static bool Address(const char* text, uint16_t port, sockaddr_storage& out, socklen_t& length) {
        out = {};
        std::string host = text;
        const size_t zone = host.find('%');
        const std::string scope = zone == std::string::npos ? "" : host.substr(zone + 1);
        if (zone != std::string::npos)
            host.resize(zone);
        auto* in4 = reinterpret_cast<sockaddr_in*>(&out);
        if (inet_pton(AF_INET, host.c_str(), &in4->sin_addr) == 1) {
            in4->sin_family = AF_INET;
            in4->sin_port = htons(port);
            length = sizeof(sockaddr_in);
            return true;
        }
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&out);
        if (inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr) == 1) {
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(port);
            in6->sin6_scope_id = scope.empty() ? 0 : uint32_t(std::strtoul(scope.c_str(), nullptr, 10));
            length = sizeof(sockaddr_in6);
            return true;
        }
        return false;
    }

    // Caller holds the lock.
    KPort* Open(const std::string& address, uint16_t port) {
        const std::string key = address + "|" + std::to_string(port);
        auto found = ports.find(key);
        if (found != ports.end())
            return &found->second;
        sockaddr_storage at{};
        socklen_t length = 0;
        if (!Address(address.c_str(), port, at, length))
            return nullptr;
        const int fd = socket(at.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&at), length) != 0) {
            if (fd >= 0)
                close(fd);
            return nullptr;
        }
        KPort& entry = ports[key];
        entry.fd = fd;
        entry.address = address;
        entry.port = port;
        const uint64_t one = 1;
        (void)!write(wake, &one, sizeof one);
        return &entry;
    }

    void Run() {
        while (!stopping) {
            std::vector<pollfd> fds{{wake, POLLIN, 0}};
            {
                std::lock_guard hold(lock);
                for (auto& [key, port] : ports)
                    fds.push_back({port.fd, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), 1000) <= 0)
                continue;
            uint64_t drained;
            if (fds[0].revents)
                (void)!read(wake, &drained, sizeof drained);
            for (size_t i = 1; i < fds.size(); ++i)
                if (fds[i].revents)
                    Receive(fds[i].fd);
        }
    }

    void Receive(int fd) {
        for (;;) {
            uint8_t buffer[2048];
            sockaddr_storage from{};
            socklen_t length = sizeof from;
            const ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 0)
                return;
            voip::KVoipStunMessageMsg msg;
            uint32_t group = 0, id = 0;
            {
                std::lock_guard hold(lock);
                const KPort* port = nullptr;
                for (auto& [key, p] : ports)
                    if (p.fd == fd)
                        port = &p;
                if (!port)
                    return;
                msg.call_id = port->callId;
                msg.media_context_id = port->contextId;
                msg.local_addr = port->address.c_str();
                msg.local_port = port->port;
                msg.rtcp = port->rtcp;
                group = port->group;
                id = port->id;
                ++delivered;
            }
            char text[INET6_ADDRSTRLEN] = {};
            if (from.ss_family == AF_INET6) {
                const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&from);
                inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
                msg.remote_port = ntohs(in6->sin6_port);
            } else {
                const auto* in4 = reinterpret_cast<const sockaddr_in*>(&from);
                inet_ntop(AF_INET, &in4->sin_addr, text, sizeof text);
                msg.remote_port = ntohs(in4->sin_port);
            }
            msg.remote_addr = text;
            msg.packet.assign(buffer, buffer + n);
            deliver(comm::KEnvelope(VoIPModule, StunEventCode, group, id, msg));
        }
    }

    Deliver deliver;
    std::mutex lock;
    std::map<std::string, KPort> ports;
    int wake = -1;
    std::atomic<bool> stopping{false};
    std::thread thread;
    uint64_t sent = 0, delivered = 0;
};

}  // namespace mediaserver
