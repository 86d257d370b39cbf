#pragma once
// A 14-bit signalling point code in the ITU 3-8-3 structure, with the name
// under which the configuration declares it; and the routing label of a
// message. Both meet ISUP's own label types (ss7/isup/ISUPRoutingLabel.h)
// through conversions, and the label's wire form is the one ISUP encodes.

#include <cstdint>

#include "ROzozi/kstring.h"
#include "ss7/isup/ISUPRoutingLabel.h"

struct KPointCode {
    rozozi::kstring name;  // empty for codes decoded from a label
    uint8_t first = 0;     // 3 bits on the wire
    uint8_t middle = 0;    // 8 bits on the wire
    uint8_t last = 0;      // 3 bits on the wire

    KPointCode() = default;
    KPointCode(const rozozi::kstring& name, uint8_t first, uint8_t middle, uint8_t last)
        : name(name), first(first), middle(middle), last(last) {}

    // first * 2048 + middle * 8 + last.
    uint32_t Code() const { return uint32_t(first) * 2048 + uint32_t(middle) * 8 + last; }

    ISUPPointCode ToIsup() const { return {first, middle, last}; }
    static KPointCode FromIsup(const ISUPPointCode& code) {
        return {"", code.first, code.middle, code.last};
    }

    // The name never takes part.
    bool operator==(const KPointCode& other) const {
        return first == other.first && middle == other.middle && last == other.last;
    }
    bool operator!=(const KPointCode& other) const { return !(*this == other); }
    bool operator>(const KPointCode& other) const;

    // "first", "middle" or "last" (exactly so): that number in decimal; 1
    // for any other key.
    int QueryPointCode(const char* query, char* answer, unsigned size) const;
};

// "%s(%d.%d.%d)": name and the three groups.
rozozi::kstring ToString(const KPointCode& pointCode);
// "%d-%d-%d", the form of the text queries.
rozozi::kstring ToDashedString(const KPointCode& pointCode);

struct MTP3RoutingLabel {
    static constexpr unsigned kOctets = ISUPRoutingLabel::kOctets;

    KPointCode dpc;
    KPointCode opc;
    uint8_t sls = 0;  // 4 bits on the wire

    MTP3RoutingLabel() = default;
    MTP3RoutingLabel(const KPointCode& dpc, const KPointCode& opc, uint8_t sls)
        : dpc(dpc), opc(opc), sls(sls) {}
    // Decodes 4 encoded octets.
    explicit MTP3RoutingLabel(const unsigned char* in) { Decode(in); }
    explicit MTP3RoutingLabel(const ISUPRoutingLabel& label)
        : dpc(KPointCode::FromIsup(label.dpc)),
          opc(KPointCode::FromIsup(label.opc)),
          sls(label.sls) {}

    ISUPRoutingLabel ToIsup() const { return {dpc.ToIsup(), opc.ToIsup(), sls}; }

    // Q.704 2.2: first and last masked to 3 bits, the SLS to 4; returns 4.
    int Encode(unsigned char* out) const;
    // Raises KBaseException "data==NULL in Decode" for null input; the names
    // stay empty.
    void Decode(const unsigned char* in);
};

// "opc:%s dpc:%s sls:%d".
rozozi::kstring ToString(const MTP3RoutingLabel& label);
