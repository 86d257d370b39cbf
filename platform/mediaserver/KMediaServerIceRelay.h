#pragma once
// The media server's part in STUN and ICE of the media ports: a STUN
// message request (module 3, code 76) leaves from a UDP socket bound to the
// media's local address and port, the port the media streams from, and
// every datagram that reaches such a socket comes back to the library as a
// STUN message event (module 3, code 26) of the channel and media context
// that last sent from it.
//
// Asked to, it also carries the media's RTP on those ports, as the media
// server streams a started media: from MEDIA_START on, a packet of the
// first format's silence leaves the media's local RTP port for its remote
// RTP address every packet time (20 ms unless the format says otherwise),
// on fixed deadlines, until MEDIA_STOP; RTP that reaches a port (first byte
// 128 to 191, RFC 7983) is not passed on as a STUN message, and its first
// packet from each source after the media's start is reported.

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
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
    // The first RTP packet from a source at a port: the port's address and
    // number, the source's.
    using Heard = std::function<void(const std::string&, uint16_t, const std::string&, uint16_t)>;
    using Clock = std::chrono::steady_clock;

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
    // The RTP of a MEDIA_START or MEDIA_UPDATE (module 3, code 71 or 73)
    // from now on; false when its local port cannot be bound. A media
    // that is not RTP, or has no remote address yet, sends nothing.
    bool StartMedia(const voip::KVoipMediaStartMsg& start) {
        const voip::KRtpMedia& rtp = start.rtp;
        sockaddr_storage to{};
        socklen_t toLength = 0;
        if (start.kind != voip::KVoipMediaStartMsg::Rtp ||
            !Address(rtp.remote_rtp_addr.c_str(), rtp.remote_rtp_port, to, toLength))
            return true;
        std::lock_guard hold(lock);
        KPort* port = Open(rtp.local_rtp_addr.c_str(), rtp.local_rtp_port);
        if (!port)
            return false;
        port->callId = start.call_id;
        port->contextId = start.media_context_id;
        port->streaming = true;
        port->sources.clear();  // the new media's first packets are reported again
        port->to = to;
        port->toLength = toLength;
        const voip::KRtpFormatMedia* format = rtp.formats.empty() ? nullptr : &rtp.formats.front();
        port->payloadType = format ? uint8_t(format->format_id & 0x7F) : 0;
        const uint32_t ms = format && format->packet_time ? format->packet_time : 20;
        port->period = std::chrono::milliseconds(ms);
        port->samples = ms * 8;
        // Silence of the G.711 laws; other codecs get zeros.
        port->fill = port->payloadType == 8 ? 0xD5 : port->payloadType == 0 ? 0xFF : 0;
        port->next = Clock::now();
        const uint64_t one = 1;
        (void)!write(wake, &one, sizeof one);
        return true;
    }
    // MEDIA_STOP (module 3, code 72): the media's RTP stops leaving; its
    // port stays open for what still arrives.
    void StopMedia(uint32_t callId, uint16_t contextId) {
        std::lock_guard hold(lock);
        for (auto& [key, port] : ports)
            if (port.callId == callId && port.contextId == contextId)
                port.streaming = false;
    }
    void SetHeard(Heard report) {
        std::lock_guard hold(lock);
        heard = std::move(report);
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
        // The RTP of a started media.
        bool streaming = false;
        sockaddr_storage to{};
        socklen_t toLength = 0;
        uint8_t payloadType = 0, fill = 0;
        Clock::duration period{};
        uint32_t samples = 0;
        Clock::time_point next{};
        uint16_t sequence = 0;
        uint32_t timestamp = 0, ssrc = 0;
        std::vector<std::string> sources;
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
        entry.ssrc = uint32_t(random());
        entry.sequence = uint16_t(random());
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
            const int ready = poll(fds.data(), fds.size(), SendDue());
            if (ready <= 0)
                continue;
            uint64_t drained;
            if (fds[0].revents)
                (void)!read(wake, &drained, sizeof drained);
            for (size_t i = 1; i < fds.size(); ++i)
                if (fds[i].revents)
                    Receive(fds[i].fd);
        }
    }

    // Sends the RTP packets that are due; the milliseconds until the next
    // one (1000 when nothing streams).
    int SendDue() {
        std::lock_guard hold(lock);
        const Clock::time_point now = Clock::now();
        Clock::time_point next = now + std::chrono::seconds(1);
        for (auto& [key, port] : ports) {
            if (!port.streaming)
                continue;
            // A stall longer than a few packets is given up, not made up.
            if (now - port.next > 5 * port.period)
                port.next = now;
            while (port.next <= now) {
                SendRtp(port);
                port.next += port.period;
            }
            next = std::min(next, port.next);
        }
        return int(std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
    }
    // Caller holds the lock.
    static void SendRtp(KPort& port) {
        std::vector<uint8_t> packet(12 + port.samples, port.fill);
        packet[0] = 0x80;
        packet[1] = port.payloadType;
        packet[2] = uint8_t(port.sequence >> 8), packet[3] = uint8_t(port.sequence);
        for (int i = 0; i < 4; ++i) {
            packet[4 + i] = uint8_t(port.timestamp >> (24 - 8 * i));
            packet[8 + i] = uint8_t(port.ssrc >> (24 - 8 * i));
        }
        ++port.sequence;
        port.timestamp += port.samples;
        // A lost packet is lost, as on the network.
        (void)!sendto(port.fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&port.to),
                      port.toLength);
    }

    static std::string Text(const sockaddr_storage& from, uint16_t& port) {
        char text[INET6_ADDRSTRLEN] = {};
        if (from.ss_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&from);
            inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
            port = ntohs(in6->sin6_port);
        } else {
            const auto* in4 = reinterpret_cast<const sockaddr_in*>(&from);
            inet_ntop(AF_INET, &in4->sin_addr, text, sizeof text);
            port = ntohs(in4->sin_port);
        }
        return text;
    }

    // An RTP packet at a port: its source reported the first time.
    void ReceiveRtp(int fd, const sockaddr_storage& from) {
        uint16_t fromPort = 0;
        const std::string source = Text(from, fromPort);
        Heard report;
        std::string address;
        uint16_t at = 0;
        {
            std::lock_guard hold(lock);
            for (auto& [key, port] : ports) {
                if (port.fd != fd)
                    continue;
                const std::string name = source + "|" + std::to_string(fromPort);
                if (std::find(port.sources.begin(), port.sources.end(), name) != port.sources.end())
                    return;
                port.sources.push_back(name);
                report = heard;
                address = port.address;
                at = port.port;
            }
        }
        if (report)
            report(address, at, source, fromPort);
    }

    void Receive(int fd) {
        for (;;) {
            uint8_t buffer[2048];
            sockaddr_storage from{};
            socklen_t length = sizeof from;
            const ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 0)
                return;
            if (n >= 12 && buffer[0] >= 128 && buffer[0] <= 191) {
                ReceiveRtp(fd, from);
                continue;
            }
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
            msg.remote_addr = Text(from, msg.remote_port).c_str();
            msg.packet.assign(buffer, buffer + n);
            deliver(comm::KEnvelope(VoIPModule, StunEventCode, group, id, msg));
        }
    }

    Deliver deliver;
    Heard heard;
    std::mutex lock;
    std::map<std::string, KPort> ports;
    int wake = -1;
    std::atomic<bool> stopping{false};
    std::thread thread;
    uint64_t sent = 0, delivered = 0;
};

}  // namespace mediaserver
