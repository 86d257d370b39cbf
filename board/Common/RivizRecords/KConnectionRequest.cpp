/*
 * Serializes the request that opens a session, and derives from its fields the byte size of one
 * sample buffer and the session's name.
 */
#include "board/Common/RivizRecords/KConnectionRequest.h"

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/KBaseException.h"

namespace riviz {

void KConnectionRequest::Serialize(rozozi::KSerializer& s) {
    info.Serialize(s);
    s.Field(firstDimension);
    s.Field(device);
    s.Field(secondDimension);
    s.Field(codec);
    s.Field(packetFormat);
}

uint64_t KConnectionRequest::SampleBytes() const {
    // Checked before multiplying; the limit is also the largest value KClientTdmBuffer's uint16_t
    // dimensions hold.
    if (firstDimension > MaxDimension || secondDimension > MaxDimension)
        throw rozozi::KException("Invalid client TDM buffer initialization info (%d,%d)",
                                 int(firstDimension), int(secondDimension));
    // Widened first: 65535 × 65535 × 8 is 34358689800, beyond 32 bits.
    return uint64_t(firstDimension) * secondDimension * 8;
}

}  // namespace riviz

namespace riviz {

rozozi::kstring KConnectionRequest::GetUniqueName() const {
    rozozi::kstring address;
    // For example, "a:b/c" becomes "abc".
    for (char c : info.address)
        if (c != ':' && c != '?' && c != '\\' && c != '/' && c != '*' && c != '&')
            address += c;
    return rozozi::fstring("[%s].%u.%u.%u.%u.%u.%u.%u.S%u", address.c_str(), info.kind, info.port,
                           device, firstDimension, codec, packetFormat, secondDimension, sequence);
}

}  // namespace riviz
