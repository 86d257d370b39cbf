#pragma once
// What ISUP takes from level 3: the point codes and signalling link selection
// of a message's routing label, in the 4-octet Q.704 form. Level 3 hands a
// received message over as this label plus its signalling information field
// (RxProtocolMsg), and takes a sent one back as the whole payload
// (TxProtocolMsg::Payload: service information octet, label, SIF).

#include <cstdint>

// A 14-bit signalling point code in the ITU 3-8-3 structure.
struct ISUPPointCode {
    uint8_t first = 0;   // 3 bits
    uint8_t middle = 0;  // 8 bits
    uint8_t last = 0;    // 3 bits

    uint16_t Value() const {
        return static_cast<uint16_t>((first & 7) << 11 | middle << 3 | (last & 7));
    }
    static ISUPPointCode FromValue(uint32_t code) {
        return {static_cast<uint8_t>(code >> 11 & 7), static_cast<uint8_t>(code >> 3 & 0xFF),
                static_cast<uint8_t>(code & 7)};
    }
    bool operator==(const ISUPPointCode& other) const {
        return first == other.first && middle == other.middle && last == other.last;
    }
};

struct ISUPRoutingLabel {
    static constexpr unsigned kOctets = 4;

    ISUPPointCode dpc;
    ISUPPointCode opc;
    uint8_t sls = 0;  // 4 bits on the wire

    // Q.704 2.2: one 32-bit word, least significant octet first: DPC in bits
    // 0-13, OPC in bits 14-27, SLS in bits 28-31.
    void Encode(uint8_t* out) const {
        uint32_t word =
            uint32_t(dpc.Value()) | uint32_t(opc.Value()) << 14 | uint32_t(sls & 0xF) << 28;
        for (unsigned i = 0; i < kOctets; ++i)
            out[i] = static_cast<uint8_t>(word >> (8 * i));
    }
    static ISUPRoutingLabel Decode(const uint8_t* in) {
        uint32_t word = 0;
        for (unsigned i = 0; i < kOctets; ++i)
            word |= uint32_t(in[i]) << (8 * i);
        return {ISUPPointCode::FromValue(word & 0x3FFF),
                ISUPPointCode::FromValue(word >> 14 & 0x3FFF), static_cast<uint8_t>(word >> 28)};
    }
};

// Service information octet of every ISUP message sent: network indicator 2
// (national) in bits 6-7, service indicator 5 (ISUP) in bits 0-3. Level 3
// puts the network indicator of its link set in place on transmission.
inline constexpr uint8_t kISUPServiceIndicator = 5;
inline constexpr uint8_t kISUPNationalNetwork = 2;
inline constexpr uint8_t kISUPServiceInformationOctet =
    kISUPNationalNetwork << 6 | kISUPServiceIndicator;
