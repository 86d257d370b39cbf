#pragma once
// The receive cursor of one decode: a copy of the received signalling
// information field, the routing label it came with, the position of the next
// mandatory octet and the start of the optional part. Every read is checked
// against the SIF. Each decode owns its cursor, so threads never share one.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ss7/isup/ISUPParameter.h"
#include "ss7/isup/ISUPRoutingLabel.h"

class ISUPCircuit;
class ISUPCircuitDirectory;

class RxProtocolMsg {
public:
    // A message from level 3: SIF index 0 and 1 hold the CIC, 2 the type.
    RxProtocolMsg(const ISUPRoutingLabel& label, std::span<const uint8_t> sif);
    // A bare body (SIP-I): SIF index 0 holds the type.
    static RxProtocolMsg FromBody(std::span<const uint8_t> body);

    unsigned SifLength() const { return static_cast<unsigned>(sif.size()); }
    // SIF octet i; out of bounds raises "Byte | Out of bounds offset: i".
    uint8_t Byte(unsigned i) const;
    uint8_t MessageType() const { return Byte(typeIndex); }
    const ISUPRoutingLabel& Label() const { return label; }
    // The content octets [start, start + size) of one parameter.
    ISUPContent Content(unsigned start, unsigned size) const;

    unsigned Cursor() const { return cursor; }
    void Advance(unsigned n) { cursor += n; }
    unsigned OptionalStart() const { return optionalStart; }
    // Reads the pointer to the optional part at the cursor; false when it
    // points past the end of the message.
    bool ReadOptionalPointer();

    // SIF index of the code octet of the first optional parameter with that
    // code whose content lies within the message.
    std::optional<unsigned> FindParameter(int code) const;
    // SIF index of the code octet of the n-th optional parameter (from 0).
    std::optional<unsigned> FindParameterPos(int n) const;

    // BCD address octets as digit characters ('0' + nibble), low nibble
    // first; the high nibble of the last octet only with includeLastHigh.
    static std::string CopyAddrToArray(const uint8_t* source, size_t count, bool includeLastHigh);

    // The CIC: SIF octets 0 and 1, all 16 bits.
    uint16_t Cic() const;
    ISUPCircuit* GetCircuit(bool passive, ISUPCircuitDirectory& directory) const;
    int GetCID(bool passive, ISUPCircuitDirectory& directory) const;

private:
    RxProtocolMsg(std::span<const uint8_t> sif, unsigned typeIndex);

    std::vector<uint8_t> sif;
    ISUPRoutingLabel label;
    unsigned typeIndex;
    unsigned cursor;
    unsigned optionalStart = 0;
};
