#pragma once
// The gateway's address records: a SIP address as calls, profiles and user
// agents keep it, and the local network addresses (an interface address with
// its prefix and scope, the user agents' listen addresses, the RTP
// interfaces with their port ranges).

#include <cstdint>
#include <set>

#include "ROzozi/kstring.h"

namespace voip {

inline constexpr uint16_t kNoPort = 0xFFFF;

class KGwAddress {
public:
    // Reads host, host:port, [IPv6] or [IPv6]:port; true when the whole
    // text was read. On false the host may already be set.
    bool SetProxy(rozozi::kstring text);

    bool operator==(const KGwAddress&) const = default;

    rozozi::kstring DisplayName;
    rozozi::kstring User;
    rozozi::kstring Host;
    rozozi::kstring Parameters;  // carried along, never read by the gateway
    uint8_t Flags = 0;
    uint32_t Value = 0;
    uint16_t Port = kNoPort;
};

// An address text read once into its bytes, for prefix checks in a loop.
struct KGwAddressBytes {
    explicit KGwAddressBytes(const rozozi::kstring& text);
    bool Empty = true;  // the text was empty
    size_t Size = 0;    // 4 or 16; 0 for a host name
    uint8_t Bytes[16] = {};
};

class KGwNetworkAddress {
public:
    // Drops the brackets; an IPv6 address is kept in its canonical form.
    void SetAddress(rozozi::kstring text);
    // Adds the leading one bits of an IPv4 or IPv6 netmask to the prefix.
    void SetPrefixFromMask(rozozi::kstring mask);
    // Both non-empty, of one family and equal in the first prefix bits; a
    // host name counts as inside.
    bool CheckPrefix(rozozi::kstring text) const;
    // The same on texts already read: own is this address's, text the other.
    bool CheckPrefix(const KGwAddressBytes& own, const KGwAddressBytes& text) const;

    rozozi::kstring Address;
    rozozi::kstring Name;
    uint8_t PrefixLength = 0;
    uint32_t ScopeId = 0;
};

// A local address the gateway listens on, with the SIP port of each
// transport (0: not offered).
class KGwInterfaceAddress : public KGwNetworkAddress {
public:
    rozozi::kstring InterfaceName;
    bool IPv6 = false;
    uint16_t UdpPort = 0;
    uint16_t TcpPort = 0;
    uint16_t TlsPort = 0;
    uint16_t WsPort = 0;
    uint16_t WssPort = 0;

    // The port of a transport letter; 0 for a letter that names none.
    uint16_t GetPort(uint8_t transport) const;
};

// One RTP interface and the ports handed out on it.
class KGwRtpAddress : public KGwNetworkAddress {
public:
    KGwRtpAddress() = default;
    // Takes the network part of the interface address only.
    KGwRtpAddress& operator=(const KGwInterfaceAddress& address);

    // The next free port by the rotating cursor, reserved; 0 when none.
    uint16_t GetFreeMediaPort();
    // Reserves a port the caller chose; false when it was reserved already.
    bool SetFreeMediaPort(uint16_t port);

    rozozi::kstring InterfaceName;
    uint16_t MinRtp = 0;
    uint16_t MaxRtp = 0;
    std::set<uint16_t> ReservedPorts;
    uint16_t NextPort = 0;
};

}  // namespace voip
