#include "PcapWriter.h"

#include <cstdio>

namespace infohub::testing {

namespace {

constexpr uint32_t PcapMagic = 0xA1B2C3D4;
constexpr uint32_t LinkTypeRawIp = 101;
constexpr uint32_t SnapLength = 65535;
constexpr uint8_t ProtocolUdp = 17;
constexpr uint32_t Loopback = 0x7F000001;

// The pcap header fields are in the writer's byte order: little-endian here.
void Le16(std::vector<uint8_t>& out, uint16_t v) {
    out.insert(out.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
}
void Le32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Be16(std::vector<uint8_t>& out, uint16_t v) {
    out.insert(out.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
}
void Be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// RFC 791 3.1: the ones' complement sum of the header's 16-bit words.
uint16_t HeaderChecksum(const std::vector<uint8_t>& header) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < header.size(); i += 2)
        sum += (header[i] << 8) | header[i + 1];
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

std::vector<uint8_t> Ipv4Udp(uint16_t id, uint16_t sourcePort, uint16_t destinationPort,
                             const std::vector<uint8_t>& payload) {
    const auto udpLength = static_cast<uint16_t>(8 + payload.size());
    std::vector<uint8_t> ip;
    ip.insert(ip.end(), {0x45, 0x00});  // version 4, 5 words, no TOS
    Be16(ip, static_cast<uint16_t>(20 + udpLength));
    Be16(ip, id);
    Be16(ip, 0x4000);  // don't fragment
    ip.insert(ip.end(), {64, ProtocolUdp});
    Be16(ip, 0);  // checksum, filled in below
    Be32(ip, Loopback);
    Be32(ip, Loopback);
    uint16_t checksum = HeaderChecksum(ip);
    ip[10] = static_cast<uint8_t>(checksum >> 8);
    ip[11] = static_cast<uint8_t>(checksum);
    Be16(ip, sourcePort);
    Be16(ip, destinationPort);
    Be16(ip, udpLength);
    Be16(ip, 0);  // RFC 768: no checksum
    ip.insert(ip.end(), payload.begin(), payload.end());
    return ip;
}

}  // namespace

PcapWriter::PcapWriter(const std::string& path) : file(fopen(path.c_str(), "wb")) {
    std::vector<uint8_t> header;
    Le32(header, PcapMagic);
    Le16(header, 2);  // version 2.4
    Le16(header, 4);
    Le32(header, 0);  // GMT offset
    Le32(header, 0);  // timestamp accuracy
    Le32(header, SnapLength);
    Le32(header, LinkTypeRawIp);
    Put(header);
}

PcapWriter::~PcapWriter() {
    if (file)
        fclose(file);
}

void PcapWriter::AddUdp(uint16_t sourcePort, uint16_t destinationPort,
                        const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> packet =
        Ipv4Udp(static_cast<uint16_t>(++count), sourcePort, destinationPort, payload);
    std::vector<uint8_t> record;
    Le32(record, 1700000000 + count);  // seconds
    Le32(record, 0);                   // microseconds
    Le32(record, static_cast<uint32_t>(packet.size()));
    Le32(record, static_cast<uint32_t>(packet.size()));
    Put(record);
    Put(packet);
    if (file)
        ok = ok && fflush(file) == 0;
}

void PcapWriter::Put(const std::vector<uint8_t>& bytes) {
    if (!file)
        return;
    ok = ok && fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

}  // namespace infohub::testing
