#pragma once
// One signal between the module stand-in and signalling equipment cabled to
// one of its links, as a datagram of three octets: the kind ('L': the line's
// ABCD bits, A the most significant of the value's low nibble; 'M': an MFC
// tone 1 to 15, 0 when the tone ends), the position on the link (0 to 29),
// the value. Both ends send one datagram per change.

#include <cstddef>
#include <cstdint>

namespace modulesim {

struct KSignallingDatagram {
    enum Kind : uint8_t { LineBits = 'L', Tone = 'M' };
    static constexpr size_t Size = 3;

    uint8_t kind = LineBits;
    uint8_t position = 0;
    uint8_t value = 0;

    // False for a datagram of another size or kind; the position and the
    // value are the receiver's to judge.
    bool Decode(const uint8_t* data, size_t size) {
        if (size != Size || (data[0] != LineBits && data[0] != Tone))
            return false;
        kind = data[0];
        position = data[1];
        value = data[2];
        return true;
    }
    void Encode(uint8_t (&out)[Size]) const {
        out[0] = kind;
        out[1] = position;
        out[2] = value;
    }
};

}  // namespace modulesim
