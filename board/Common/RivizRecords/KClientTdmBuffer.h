#pragma once
// One buffer of TDM audio samples, the object a TDM audio session sends and
// receives: one per datagram or per shared-memory record. On the wire: u16
// first dimension, u16 second dimension, then the sample bytes as a byte
// buffer (u32 size, the bytes).

#include <cstdint>

#include "ROzozi/DQ7/Basics/KSerializer.h"

namespace riviz {

class KClientTdmBuffer : public rozozi::KSerializable {
public:
    KClientTdmBuffer() = default;
    // With the dimensions' sample bytes (first × second × 8), zeroed.
    KClientTdmBuffer(uint16_t firstDimension, uint16_t secondDimension);

    void Serialize(rozozi::KSerializer& s) override;

    uint16_t firstDimension = 0;
    uint16_t secondDimension = 0;
    rozozi::KBufferHolder samples;
};

}  // namespace riviz
