#pragma once
// The in-process form of the packet engine's configuration record: a real
// pointer where the driver's record carries the 32-bit user address of the
// header bytes, fields in the driver's order (pelmo_am17.h), so that on the
// 32-bit module it is the driver's record byte for byte.

#include <cstdint>

#include "pelmo_am17.h"

namespace voxd {

struct KPolConfig {
    PelmoUdpStream stream;
    uint32_t packetSize;
    uint32_t packetsPerBuffer;
    uint32_t headerLength;
    const uint8_t* headerData;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(KPolConfig) == sizeof(KpolHeader));
#endif
static_assert(sizeof(KmcaspConfig) == 16 && sizeof(KmcaspPruConfig) == 36 &&
              sizeof(KmcaspPruStatus) == 16);

using KMcaspConfig = KmcaspConfig;
using KMcaspOffloadStatus = KmcaspPruStatus;

}  // namespace voxd
