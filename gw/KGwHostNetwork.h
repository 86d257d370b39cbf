#pragma once
// The gateway's one view of the host's network: the interface addresses as
// the system lists them, an alias resolved to its device, and the local
// address the host would use toward a peer. The system's form asks the
// kernel; tests put a fake in its place.

#include <cstdint>
#include <vector>

#include "ROzozi/kstring.h"

namespace voip {

class KGwHostNetwork {
public:
    enum Family : uint8_t { IPv4 = 0, IPv6 = 1, Other = 2 };

    // One interface address; the netmask is empty when the entry has none.
    struct Entry {
        rozozi::kstring InterfaceName;
        Family AddressFamily = Other;
        rozozi::kstring Address;  // empty when the entry carries no address
        rozozi::kstring Netmask;
        uint32_t ScopeId = 0;
    };

    virtual ~KGwHostNetwork() = default;
    // False when the host's addresses cannot be read.
    virtual bool GetInterfaceAddresses(std::vector<Entry>& entries) = 0;
    // The device of an interface name (an alias resolved); empty on failure.
    virtual rozozi::kstring GetDeviceRealName(const rozozi::kstring& name) = 0;
    // The local address toward remote ("%scope" allowed for IPv6); false
    // with error set to the failure's text.
    virtual bool GetAddressToConnectTo(const rozozi::kstring& remote, rozozi::kstring& local,
                                       rozozi::kstring& error) = 0;

    // The kernel's view of this host.
    static KGwHostNetwork& System();
};

}  // namespace voip
