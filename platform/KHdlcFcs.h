#pragma once
// The HDLC frame check sequence of Q.921 / RFC 1662 (CRC-16, reflected
// polynomial 0x8408, initial value 0xFFFF, complemented), which a receiving
// HDLC controller hands up after the frame, low octet first.

#include <cstddef>
#include <cstdint>

namespace platform {

inline uint16_t HdlcFcs16(const uint8_t* bytes, size_t length) {
    uint16_t fcs = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        fcs ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            fcs = (fcs & 1) ? uint16_t((fcs >> 1) ^ 0x8408) : uint16_t(fcs >> 1);
    }
    return uint16_t(~fcs);
}

}  // namespace platform
