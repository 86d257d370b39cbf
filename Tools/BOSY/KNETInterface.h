#pragma once
// The host interfaces that the boot server serves, and the address watcher:
// a thread that follows the kernel's routing messages and restarts the
// servers whenever an IPv4 address of the host is added or removed.

#include <atomic>
#include <list>

#include "ROzozi/kstring.h"

// One served interface address, each as dotted text (empty when the system
// gives none).
struct KNETInterfaceEx {
    rozozi::kstring address;    // the servers bind to it
    rozozi::kstring netmask;    // matches a module's address to the interface
    rozozi::kstring broadcast;  // where BOOTP replies go
};

using KNETInterfaceList = std::list<KNETInterfaceEx>;

class KNetAddRestarter {
public:
    virtual ~KNetAddRestarter() = default;
    // Called by the watcher for every IPv4 address added or removed.
    virtual void Restart() {}
};

class KNETInterface {
public:
    // The broadcast-capable IPv4 interface addresses, neither loopback nor
    // point-to-point, limited to the wanted addresses when that list holds
    // any. False on success, true when the system's list cannot be read;
    // found is emptied first in both cases.
    static bool FindInterfaces(const std::list<rozozi::kstring>& wanted, KNETInterfaceList& found);

    // Starts the one watcher of the process unless it runs or restarter is
    // null.
    static void StartAddressPolling(KNetAddRestarter* restarter);
    // Asks the watcher to end; once this returns it calls no restarter.
    static void StopAddressPolling();
    // The watcher's body: 0 after an orderly end, -1 after a set-up failure
    // or a null restarter.
    static int NAPollThread(KNetAddRestarter* restarter);

    // The watcher runs, or is to go on running.
    static std::atomic<bool> AddressPollingStarted;

    // Walks the messages of one datagram and restarts for each IPv4
    // address change, while the watcher of `generation` is still wanted.
    // The watcher's only reader of the kernel's bytes, so that they can be
    // given to it without a socket.
    static void HandleDatagram(const unsigned char* data, int length, KNetAddRestarter* restarter,
                               unsigned generation);

private:
    static void* ThreadStarter(void* restarter);
    static bool Wanted(unsigned generation);

    // Counts the starts, so that a watcher left over from before a stop
    // never restarts the servers of a later start.
    static std::atomic<unsigned> generation;
};
