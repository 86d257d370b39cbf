#pragma once
// The one way of the board programs to their kernel devices (/dev/kgpio,
// /dev/kmcasp0 and 1, /dev/kpol, /dev/spidev1.0, ...): open, close, ioctl,
// read and write. On a module the requests go to the real descriptors; a
// module run on a development host sends them to the board simulator
// (KRemoteDeviceNode, chosen by PELMO_OBXSIM_SOCKET); tests install the
// simulator's device table in process (platform/obxsim).
//
// An ioctl takes the in-process form of its record: the driver's record
// with real pointers where the driver's has 32-bit user addresses, in the
// same field order (KDeviceRecords.h). On the 32-bit module both forms are
// the same bytes.

#include <cstddef>
#include <string>

namespace board {

class KDeviceNode {
public:
    virtual ~KDeviceNode() = default;

    // Opens a node named by its path on the module: a descriptor, or a
    // negative errno.
    virtual int Open(const std::string& path, int flags);
    virtual int Close(int descriptor);
    // The request's result (0 or more), or a negative errno.
    virtual long Ioctl(int descriptor, unsigned long request, void* record);
    virtual long Read(int descriptor, void* buffer, size_t size);
    virtual long Write(int descriptor, const void* buffer, size_t size);

    // The nodes in force: those installed, else the simulator's when
    // PELMO_OBXSIM_SOCKET names its socket (taken at the first such use),
    // else the real ones.
    static KDeviceNode& Current();
    // Installs nodes (null: back to the real ones), before the threads
    // that use them start and after they end.
    static void Install(KDeviceNode* nodes);
};

}  // namespace board
