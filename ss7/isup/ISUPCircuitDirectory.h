#pragma once

#include <cstdint>

#include "ss7/isup/ISUPCircuit.h"

// Finds circuits for the codec: by circuit identifier, and by the point codes
// and CIC of a received message. The ISUP manager answers these.
class ISUPCircuitDirectory {
public:
    virtual ~ISUPCircuitDirectory() = default;
    virtual ISUPCircuit* GetCircuit(uint32_t id) = 0;
    // pc1 is the received message's OPC, pc2 its DPC.
    virtual ISUPCircuit* GetCircuit(const ISUPPointCode& pc1, uint16_t cic, bool passive,
                                    const ISUPPointCode& pc2) = 0;
};
