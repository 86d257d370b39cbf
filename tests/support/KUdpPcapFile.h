#pragma once
// Datagrams seen on a UDP socket written as a classic pcap file (link type
// raw IP), each with its IPv4 source and destination, so that tshark
// can dissect what a test sent and received without capturing on an
// interface. Safe to add to from several threads.

#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace vx9test {

class KUdpPcapFile {
public:
    explicit KUdpPcapFile(const std::string& path) : file(std::fopen(path.c_str(), "wb")) {
        // Magic, version 2.4, zone, accuracy, snap length, LINKTYPE_RAW (101).
        const uint32_t header[] = {0xa1b2c3d4, 0x00040002, 0, 0, 65535, 101};
        ok = file && std::fwrite(header, sizeof header, 1, file) == 1;
    }
    ~KUdpPcapFile() { Close(); }
    KUdpPcapFile(const KUdpPcapFile&) = delete;
    KUdpPcapFile& operator=(const KUdpPcapFile&) = delete;

    // False when an address is not an IPv4 literal, the payload does not
    // fit a datagram, or the file could not be written.
    bool Add(const std::string& fromHost, uint16_t fromPort, const std::string& toHost, uint16_t toPort,
             const uint8_t* payload, size_t length) {
        in_addr from{}, to{};
        if (inet_pton(AF_INET, fromHost.c_str(), &from) != 1 || inet_pton(AF_INET, toHost.c_str(), &to) != 1 ||
            length > 65000)
            return false;
        const size_t udpLength = 8 + length;
        uint8_t ip[20] = {0x45, 0, uint8_t((20 + udpLength) >> 8), uint8_t(20 + udpLength), 0, 0, 0x40, 0, 64, 17};
        std::memcpy(ip + 12, &from, 4);
        std::memcpy(ip + 16, &to, 4);
        uint32_t sum = 0;
        for (int i = 0; i < 20; i += 2)
            sum += uint32_t(ip[i] << 8 | ip[i + 1]);
        while (sum >> 16)
            sum = (sum & 0xFFFF) + (sum >> 16);
        ip[10] = uint8_t(~sum >> 8);
        ip[11] = uint8_t(~sum);
        std::vector<uint8_t> packet(ip, ip + 20);
        // The UDP checksum is left 0: "none" for IPv4; tshark does not check it.
        const uint8_t udp[8] = {uint8_t(fromPort >> 8), uint8_t(fromPort), uint8_t(toPort >> 8), uint8_t(toPort),
                                uint8_t(udpLength >> 8), uint8_t(udpLength), 0, 0};
        packet.insert(packet.end(), udp, udp + 8);
        packet.insert(packet.end(), payload, payload + length);
        std::lock_guard hold(lock);
        if (!file)
            return false;
        // Seconds and microseconds: the frame's order is all that matters.
        const uint32_t record[] = {++count, 0, uint32_t(packet.size()), uint32_t(packet.size())};
        ok = ok && std::fwrite(record, sizeof record, 1, file) == 1 &&
             std::fwrite(packet.data(), packet.size(), 1, file) == 1;
        return ok;
    }
    // True when every frame reached the file.
    bool Close() {
        std::lock_guard hold(lock);
        if (file) {
            ok = std::fclose(file) == 0 && ok;
            file = nullptr;
        }
        return ok;
    }

private:
    std::mutex lock;
    FILE* file;
    bool ok = false;
    uint32_t count = 0;
};

}  // namespace vx9test
