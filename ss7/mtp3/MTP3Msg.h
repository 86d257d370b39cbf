#pragma once
// One message signal unit payload: the service information octet, the
// routing label and the signalling information field (SIF), with the header
// decoded or to be encoded. Every factory returns a message that its caller
// owns; a layer that keeps a message beyond a call copies it.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "ROzozi/kstring.h"
#include "ss7/mtp3/KPointCode.h"
#include "ss7/mtp3/Mtp3Types.h"

class MTP3Link;

class MTP3Msg {
public:
    static constexpr unsigned kHeaderOctets = 1 + MTP3RoutingLabel::kOctets;

    // Empty: `size` octets of room, nothing valid yet.
    static std::unique_ptr<MTP3Msg> Create(unsigned size);
    // The SIF octets alone (no SIO, no label).
    static std::unique_ptr<MTP3Msg> Create(const unsigned char* data, unsigned len);
    // A complete payload (SIO + label + SIF), header decoded.
    static std::unique_ptr<MTP3Msg> FromRawData(const unsigned char* data, unsigned len);
    // For sending: SIO (national) and label encoded, `size` SIF octets left
    // to fill.
    static std::unique_ptr<MTP3Msg> Create(const MTP3RoutingLabel& label,
                                           tagMTP3ServiceIndicator si, unsigned size);
    // The same with the label of a level-3 link: DPC the adjacent and OPC the
    // origin point code of its link set, SLS its signalling link code.
    static std::unique_ptr<MTP3Msg> Create(const MTP3Link& link, tagMTP3ServiceIndicator si,
                                           unsigned size);

    // SIO = network indicator << 6 | service indicator (spare bits 0), then
    // the label; returns 4.
    int EncodeSIOandLabel();
    // The address of SIF octet i; raises "Byte | Out of bounds offset: i"
    // beyond the SIF.
    unsigned char* Byte(unsigned i);
    const unsigned char* Byte(unsigned i) const;
    // Copies n octets to the start of the SIF; -1 when the SIF is shorter.
    int SetData(const unsigned char* src, unsigned n);
    // The SIF as "%02X" octets separated by single blanks.
    rozozi::kstring DataDump() const;

    unsigned SifLength() const { return length - dataOffset; }
    std::span<const uint8_t> Sif() const { return {buffer.data() + dataOffset, SifLength()}; }
    std::span<const uint8_t> Payload() const { return {buffer.data(), length}; }

    std::vector<uint8_t> buffer;
    unsigned dataOffset = 0;
    unsigned length = 0;
    tagMTP3ServiceIndicator serviceIndicator = mtp3siManagement;
    tagMTP3NetworkIndicator networkIndicator = mtp3niInternational;
    MTP3RoutingLabel label;
};

// Decodes the SIO (and the label when given and len >= 5) of a payload:
// 0 for no data, 5 with the label decoded, else 1.
unsigned DecodeHeader(const unsigned char* data, unsigned len, tagMTP3ServiceIndicator* si,
                      tagMTP3NetworkIndicator* ni, MTP3RoutingLabel* label);
