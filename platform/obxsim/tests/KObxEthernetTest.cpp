// The packet engine's port picks the stream's UDP datagrams out of what
// arrives on the module's interface.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <functional>
#include <vector>

#include "platform/obxsim/KObxEthernet.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An Ethernet frame with an IPv4 datagram to 10.8.0.7, UDP port 14200,
// carrying the payload; the edit changes it before the sizes are set.
Bytes Frame(const Bytes& payload, const std::function<void(Bytes&)>& edit = {}) {
    Bytes frame(14, 0);
    frame[12] = 0x08;
    Bytes ip = {0x45, 0, 0, 0, 0, 0, 0x40, 0, 64, 17, 0, 0, 10, 8, 0, 1, 10, 8, 0, 7};
    frame.insert(frame.end(), ip.begin(), ip.end());
    const uint16_t length = uint16_t(8 + payload.size());
    Bytes udp = {0xC3, 0x50, 0x37, 0x78, uint8_t(length >> 8), uint8_t(length), 0, 0};
    frame.insert(frame.end(), udp.begin(), udp.end());
    frame.insert(frame.end(), payload.begin(), payload.end());
    if (edit)
        edit(frame);
    return frame;
}

TEST(KObxEthernetTest, OnlyTheStreamsUdpDatagramsReachTheReceiveProgram) {
    in_addr local{};
    inet_pton(AF_INET, "10.8.0.7", &local);
    const uint16_t port = htons(14200);
    const Bytes payload = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    struct Case {
        const char* name;
        Bytes frame;
        size_t size;  // 0: refused
        size_t start;
    };
    Bytes withOptions = Frame(payload);
    withOptions[14] = 0x46;
    withOptions.insert(withOptions.begin() + 34, {0, 0, 0, 0});
    const Bytes whole = Frame(payload);
    const Case cases[] = {
        {"the stream's datagram", Frame(payload), payload.size(), 42},
        {"an IP header with options", withOptions, payload.size(), 46},
        {"another port", Frame(payload, [](Bytes& f) { f[37] = 0x79; }), 0, 0},
        {"another address", Frame(payload, [](Bytes& f) { f[33] = 9; }), 0, 0},
        {"not UDP", Frame(payload, [](Bytes& f) { f[23] = 6; }), 0, 0},
        {"not IPv4", Frame(payload, [](Bytes& f) { f[13] = 0x06; }), 0, 0},
        {"a UDP length past the frame", Frame(payload, [](Bytes& f) { f[39] = 0xFF; }), 0, 0},
        {"a frame cut inside its headers", Bytes(whole.begin(), whole.begin() + 40), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t start = 0;
        EXPECT_EQ(obxsim::KObxEthernet::StreamPayload(c.frame.data(), c.frame.size(),
                                                      local.s_addr, port, start),
                  c.size);
        if (c.size) {
            EXPECT_EQ(start, c.start);
        }
    }
}

}  // namespace
