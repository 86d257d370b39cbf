#pragma once
// The module's client of the time protocol of RFC 868 over UDP: one
// datagram to the boot server's time port, one 4-byte answer, the seconds
// since 1900-01-01 big-endian. Only an answer from the boot server's
// address and port is taken (the socket is connected to it, so the kernel
// drops every other datagram); a reply of any other length is ignored.

#include <cstdint>
#include <string>

namespace board::boot {

class KTimeClient {
public:
    // Seconds from 1900-01-01 to 1970-01-01.
    static constexpr int64_t kEpochOffset = 2208988800LL;
    static constexpr uint16_t kPort = 37;
    static constexpr uint32_t kTimeoutMs = 8000;

    KTimeClient(std::string server, uint16_t port = kPort, uint32_t timeoutMs = kTimeoutMs)
        : server(std::move(server)), port(port), timeoutMs(timeoutMs) {}

    // The boot server's time as seconds since 1970-01-01; false when the
    // address is bad, the exchange failed or no answer came in time.
    bool Query(int64_t& secondsSince1970) const;

private:
    std::string server;
    uint16_t port;
    uint32_t timeoutMs;
};

}  // namespace board::boot
