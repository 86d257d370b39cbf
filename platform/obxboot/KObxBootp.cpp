#include "platform/obxboot/KObxBootp.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

namespace obxboot {

namespace {

constexpr size_t kRequestBytes = 300;
constexpr size_t kVendorOffset = 240;
constexpr size_t kFileOffset = 108, kFileBytes = 128;
constexpr uint8_t kCookie[4] = {99, 130, 83, 99};
constexpr uint8_t kIdentificationOption = 43, kNetmaskOption = 1, kEnd = 255, kPad = 0;
constexpr size_t kIpHeader = 20, kUdpHeader = 8;

void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = uint8_t(value >> 8);
    bytes[at + 1] = uint8_t(value);
}
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    Put16(bytes, at, uint16_t(value >> 16));
    Put16(bytes, at + 2, uint16_t(value));
}
uint16_t Get16(const uint8_t* data) {
    return uint16_t(data[0] << 8 | data[1]);
}

std::string Dotted(const uint8_t* bytes) {
    char text[16];
    snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

// RFC 1071: the one's complement of the one's complement sum.
uint16_t Checksum(const uint8_t* data, size_t length, uint32_t sum = 0) {
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += Get16(data + i);
    if (length % 2)
        sum += uint32_t(data[length - 1]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

uint32_t PseudoHeaderSum(uint32_t source, uint32_t destination, size_t udpLength) {
    return (source >> 16) + (source & 0xFFFF) + (destination >> 16) + (destination & 0xFFFF) +
           17 + uint32_t(udpLength);
}

}  // namespace

KMac ModuleMac(uint32_t serial) {
    return {0x0A, 0x5C, 0x71, uint8_t(serial >> 16), uint8_t(serial >> 8), uint8_t(serial)};
}

std::string MacText(const KMac& mac) {
    char text[18];
    snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3],
             mac[4], mac[5]);
    return text;
}

std::vector<uint8_t> BootpRequest(const KMac& mac, uint32_t xid, const std::string& identification) {
    std::vector<uint8_t> request(kRequestBytes, 0);
    request[0] = 1;  // BOOTREQUEST
    request[1] = 1;  // Ethernet
    request[2] = 6;
    Put32(request, 4, xid);
    memcpy(&request[28], mac.data(), mac.size());
    memcpy(&request[236], kCookie, sizeof kCookie);
    const size_t length = std::min<size_t>(identification.size(), kRequestBytes - kVendorOffset - 3);
    request[kVendorOffset] = kIdentificationOption;
    request[kVendorOffset + 1] = uint8_t(length);
    memcpy(&request[kVendorOffset + 2], identification.data(), length);
    request[kVendorOffset + 2 + length] = kEnd;
    return request;
}

bool ParseBootpReply(const uint8_t* data, size_t length, const KMac& mac, KBootpReply& reply) {
    if (length < kVendorOffset || data[0] != 2 || data[1] != 1 || data[2] != 6 ||
        memcmp(&data[28], mac.data(), mac.size()) != 0 || memcmp(&data[236], kCookie, 4) != 0)
        return false;
    reply.address = Dotted(&data[16]);
    reply.server = Dotted(&data[20]);
    reply.file.assign(reinterpret_cast<const char*>(&data[kFileOffset]),
                      strnlen(reinterpret_cast<const char*>(&data[kFileOffset]), kFileBytes));
    reply.netmask = "255.255.255.0";
    // RFC 1497 options: code, length, value; pad and end without a length.
    for (size_t at = kVendorOffset; at < length && data[at] != kEnd;) {
        if (data[at] == kPad) {
            ++at;
            continue;
        }
        if (at + 1 >= length || at + 2 + data[at + 1] > length)
            break;
        if (data[at] == kNetmaskOption && data[at + 1] == 4)
            reply.netmask = Dotted(&data[at + 2]);
        at += 2 + data[at + 1];
    }
    return true;
}

std::vector<uint8_t> UdpFrame(uint32_t source, uint16_t sourcePort, uint32_t destination,
                              uint16_t destinationPort, const std::vector<uint8_t>& payload) {
    const size_t udpLength = kUdpHeader + payload.size();
    std::vector<uint8_t> frame(kIpHeader + udpLength, 0);
    frame[0] = 0x45;
    Put16(frame, 2, uint16_t(frame.size()));
    frame[8] = 64;  // time to live
    frame[9] = 17;  // UDP
    Put32(frame, 12, source);
    Put32(frame, 16, destination);
    Put16(frame, 10, Checksum(frame.data(), kIpHeader));
    Put16(frame, kIpHeader, sourcePort);
    Put16(frame, kIpHeader + 2, destinationPort);
    Put16(frame, kIpHeader + 4, uint16_t(udpLength));
    std::copy(payload.begin(), payload.end(), frame.begin() + kIpHeader + kUdpHeader);
    uint16_t sum = Checksum(&frame[kIpHeader], udpLength,
                            PseudoHeaderSum(source, destination, udpLength));
    // RFC 768: a computed zero is sent as all ones.
    Put16(frame, kIpHeader + 6, sum == 0 ? 0xFFFF : sum);
    return frame;
}

bool UdpPayload(const uint8_t* data, size_t length, uint16_t destinationPort,
                std::vector<uint8_t>& payload) {
    if (length < kIpHeader || (data[0] >> 4) != 4 || data[9] != 17)
        return false;
    const size_t header = size_t(data[0] & 0x0F) * 4;
    const size_t total = Get16(&data[2]);
    // Fragments are not reassembled: a BOOTP reply fits one frame.
    if (header < kIpHeader || total > length || total < header + kUdpHeader ||
        (Get16(&data[6]) & 0x3FFF) != 0 || Checksum(data, header) != 0)
        return false;
    const uint8_t* udp = data + header;
    const size_t udpLength = Get16(&udp[4]);
    if (Get16(&udp[2]) != destinationPort || udpLength < kUdpHeader ||
        udpLength > total - header)
        return false;
    payload.assign(udp + kUdpHeader, udp + udpLength);
    return true;
}

}  // namespace obxboot
