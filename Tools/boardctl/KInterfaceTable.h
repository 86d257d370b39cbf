#pragma once
// The host's interface addresses as getifaces lists them: the addresses of
// one family with the hardware address of their interface, loopback and
// point-to-point links left out. The table grows with the host; it has no
// fixed number of entries.

#include <ifaddrs.h>

#include <string>
#include <vector>

namespace boardctl {

class KInterfaceTable {
public:
    // family: AF_INET or AF_INET6.
    explicit KInterfaceTable(int family) : family(family) {}

    // Takes one entry of the operating system's list, in list order.
    void Add(const ifaddrs& entry);
    // name;address;hardware of every address entry, joined by "|", each
    // with the hardware address of the interface whose name is exactly
    // its base name (an alias eth0:1 has the base name eth0).
    std::string Text() const;

private:
    struct KHardwareEntry {
        std::string name, address;
    };
    struct KAddressEntry {
        std::string name, base, address;
    };

    const int family;
    std::vector<KHardwareEntry> hardware;
    std::vector<KAddressEntry> addresses;
};

}  // namespace boardctl
