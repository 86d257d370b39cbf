// The two readers of the kernel's route messages: the boot server's
// address watcher and the gateway's interface watch. Both walk the
// datagram message by message on the length each header gives.
//
// Invariants: neither reads past the datagram (an exact copy, so a read
// beyond it is a report); the boot server restarts at most once a message,
// and only for an address change that the gateway's walk sees as well (the
// boot server takes only the IPv4 ones of the same messages).

#include <cstdlib>
#include <vector>

#include "FuzzInput.h"
#include "Tools/BOSY/KNETInterface.h"
#include "gw/KGwInterfaceWatch.h"

namespace {

struct CountingRestarter : KNetAddRestarter {
    unsigned restarts = 0;
    void Restart() override { ++restarts; }
};

void Require(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    std::vector<uint8_t> bytes = input.Rest();
    bytes.shrink_to_fit();
    const uint8_t* p = bytes.empty() ? nullptr : bytes.data();

    const bool change = voip::KGwInterfaceWatch::HasAddressChange(p, bytes.size());

    // The watcher of the first start (generation 0) is the one running.
    KNETInterface::AddressPollingStarted = true;
    CountingRestarter restarter;
    KNETInterface::HandleDatagram(p, int(bytes.size()), &restarter, 0);
    Require(restarter.restarts <= bytes.size() / 16);
    Require(restarter.restarts == 0 || change);
    return 0;
}
