#pragma once
// The in-process forms of the serial audio port driver's records: real
// pointers where the driver's records carry 32-bit user addresses, fields
// in the driver's order (pelmo_am17.h), so that on the 32-bit module each
// is the driver's record byte for byte.

#include <cstdint>

#include "pelmo_am17.h"

namespace board {

struct KMcaspBurstRecord {
    uint32_t length;
    const uint8_t* sendData;
    uint8_t* replyData;  // null: no reply wanted
    uint32_t delay;
    uint32_t clockMaster;
};

struct KMcaspVectorRecord {
    const uint8_t* sendData;
    uint8_t* replyData;  // null: none
    uint32_t length;
};

struct KMcaspBurstVectorRecord {
    KMcaspVectorRecord* vectors;
    uint32_t count;
    uint32_t delay;
    uint32_t clockMaster;
};

struct KMcaspGpioRecord {
    uint32_t length;
    const uint8_t* data;
    uint32_t unused;
};

// The packet engine's configuration (KPOL_CONFIGURE), as the audio daemon
// builds it: the header bytes by pointer.
struct KPolHeaderRecord {
    PelmoUdpStream stream;
    uint32_t packetSize;
    uint32_t packetsPerBuffer;
    uint32_t headerLength;
    const uint8_t* headerData;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(KPolHeaderRecord) == sizeof(KpolHeader));
static_assert(sizeof(KMcaspBurstRecord) == sizeof(KmcaspBurst));
static_assert(sizeof(KMcaspVectorRecord) == sizeof(KmcaspVector));
static_assert(sizeof(KMcaspBurstVectorRecord) == sizeof(KmcaspBurstVector));
static_assert(sizeof(KMcaspGpioRecord) == sizeof(KmcaspGpioWrite));
#endif

}  // namespace board
