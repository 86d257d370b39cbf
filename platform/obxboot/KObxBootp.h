#pragma once
// The module boot loader's side of BOOTP (RFC 951, vendor area of RFC 1497)
// as the boot server answers it: the request from 0.0.0.0 with the
// module's hardware address and its identification string in vendor
// option 43, broadcast to the server's request port; the reply of 247
// bytes with the module's address, the boot server's address, the netmask
// (option 1) and the boot file name. Both travel in IPv4/UDP frames that
// the loader writes and reads itself, since the interface has no address
// yet.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace obxboot {

using KMac = std::array<uint8_t, 6>;

// 0A:5C:71 followed by the 24-bit serial number.
KMac ModuleMac(uint32_t serial);
std::string MacText(const KMac& mac);

struct KBootpReply {
    std::string address;     // yiaddr, dotted
    std::string server;      // siaddr
    std::string netmask;     // option 1, "255.255.255.0" when absent
    std::string file;        // the boot file name, "" when none
};

// A 300-byte request.
std::vector<uint8_t> BootpRequest(const KMac& mac, uint32_t xid, const std::string& identification);

// The reply for this module: op 2, Ethernet addresses, the magic cookie and
// chaddr equal to mac; false for anything else.
bool ParseBootpReply(const uint8_t* data, size_t length, const KMac& mac, KBootpReply& reply);

// An IPv4 datagram carrying UDP from source to destination (addresses in
// host byte order), with the header checksum and the UDP checksum.
std::vector<uint8_t> UdpFrame(uint32_t source, uint16_t sourcePort, uint32_t destination,
                              uint16_t destinationPort, const std::vector<uint8_t>& payload);

// The UDP payload of an IPv4 datagram to destinationPort; false when it is
// no such datagram or its headers do not hold together.
bool UdpPayload(const uint8_t* data, size_t length, uint16_t destinationPort,
                std::vector<uint8_t>& payload);

}  // namespace obxboot
