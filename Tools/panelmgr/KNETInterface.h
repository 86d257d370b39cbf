#pragma once
// The host's IPv4 interface addresses that a Network screen can show.

#include <vector>

#include "ROzozi/kstring.h"

namespace panelmgr {

struct KNETInterfaceEx {
    rozozi::kstring name;
    rozozi::kstring address;
    rozozi::kstring netmask;
    rozozi::kstring broadcast;
};

using KNETInterfaceList = std::vector<KNETInterfaceEx>;

class KNETInterface {
public:
    // Every broadcast-capable IPv4 address that is neither loopback nor
    // point-to-point, in the system's order, one entry per address; false
    // when the system's list cannot be read. The list is emptied first.
    static bool FindInterfaces(KNETInterfaceList& list);
};

}  // namespace panelmgr
