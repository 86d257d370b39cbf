#pragma once
// The request that opens a TDM audio session: the connection description,
// then the session's five buffer parameters as u32 little-endian values.

#include <cstdint>

#include "board/Common/RivizRecords/KConnectionInfo.h"

namespace riviz {

class KConnectionRequest : public rozozi::KSerializable {
public:
    // The largest value of either buffer dimension.
    static constexpr uint32_t MaxDimension = 65535;

    void Serialize(rozozi::KSerializer& s) override;

    // The sample bytes of one KClientTdmBuffer of this session: the two
    // dimensions times 8. Raises rozozi::KException "Invalid client TDM
    // buffer initialization info (%d,%d)" for a dimension above 65535.
    uint64_t SampleBytes() const;

    // "[address].kind.port.device.channels.codec.format.interval.Ssequence",
    // the address without the characters a shared-memory name cannot carry
    // (: ? \\ / * &). It names the session's connection and segments.
    rozozi::kstring GetUniqueName() const;

    KConnectionInfo info;
    uint32_t firstDimension = 0;
    uint32_t device = 0;
    uint32_t secondDimension = 0;
    uint32_t codec = 0;
    uint32_t packetFormat = 0;
    // Not on the wire: raised by the receiver each time a released session
    // of the same parameters is opened again, so no name is used twice.
    uint32_t sequence = 0;
};

}  // namespace riviz
