#pragma once
// The transmit buffer of one encode: an ISUP message being built, either as a
// whole level-3 payload for a circuit (service information octet, routing
// label, CIC, type, parameters) or as a bare body from the type code on (the
// ISUP part of a SIP-I body). Every write is checked against what one message
// signal unit carries: the service information octet and a signalling
// information field of at most 272 octets (Q.703), routing label included.
// A measuring buffer takes any length, to find how long a message would be.
// Each encode owns its buffer, so threads never share one.

#include <cstdint>
#include <span>
#include <vector>

#include "ss7/isup/ISUPRoutingLabel.h"

class ISUPCircuit;
class ISUPOverrideParam;

class TxProtocolMsg {
public:
    // The longest signalling information field of a signal unit.
    static constexpr unsigned kLongestSif = 272;
    static constexpr unsigned kCapacity = 1 + kLongestSif;
    static constexpr unsigned kNoPointer = 255;

    TxProtocolMsg() { buffer.reserve(kCapacity); }
    // A buffer without a bound.
    static TxProtocolMsg Measuring() { return TxProtocolMsg(kUnbounded); }
    // A failed measure is the measurer's to report.
    bool Measures() const { return limit == kUnbounded; }

    // A bare body: SIF index 0 is the type code.
    bool Init(uint8_t type);
    // A circuit message: SIO, the circuit's label, then SIF index 0 and 1
    // hold the CIC and index 2 the type code.
    bool Init(uint8_t type, const ISUPCircuit& circuit);

    void Append(uint8_t octet);
    void Append(std::span<const uint8_t> octets);
    // The SIF octet at index i, for writing back a length or pointer.
    uint8_t& Byte(unsigned i);

    // Appends n pointer octets 0; the first becomes the next one to fill.
    void ReservePointers(unsigned n);
    // Writes into the next pointer octet its distance to the current end,
    // where a length octet or the optional part is about to start.
    void FillPointer();
    // Leaves the next pointer octet 0 (no optional part) and moves past it.
    void SkipPointer();
    unsigned PointerIndex() const { return pointerIndex; }

    // Packs the digit characters two per octet, first in the low nibble; an
    // odd count leaves a 0 filler in the last high nibble. Returns the number
    // of octets appended.
    int CopyAddrFromArray(const char* digits);
    // Appends every entry of the map as an optional parameter (code, length,
    // octets) in ascending code order; the map itself is left as it is.
    void EncodeLeftoverParams(const ISUPOverrideParam& overrides);

    uint8_t MessageType() const { return type; }
    bool HasCircuit() const { return dataOffset != 0; }
    const ISUPRoutingLabel& Label() const { return label; }
    unsigned SifLength() const { return Length() - dataOffset; }
    // The encoded signalling information field (from the CIC, or from the
    // type code of a bare body).
    std::span<const uint8_t> Sif() const { return {buffer.data() + dataOffset, SifLength()}; }
    // The whole level-3 payload of a circuit message (the SIF of a body).
    std::span<const uint8_t> Payload() const { return {buffer.data(), Length()}; }

private:
    static constexpr unsigned kUnbounded = ~0u;
    explicit TxProtocolMsg(unsigned limit) : limit(limit) {}
    void Start(uint8_t messageType, unsigned offset);
    unsigned Length() const { return static_cast<unsigned>(buffer.size()); }

    std::vector<uint8_t> buffer;
    unsigned limit = kCapacity;
    unsigned dataOffset = 0;
    unsigned pointerIndex = kNoPointer;
    uint8_t type = 0;
    ISUPRoutingLabel label;
};
