#include "ss7/isup/RxProtocolMsg.h"

#include "ss7/isup/ISUPCircuitDirectory.h"
#include "ss7/isup/ISUPCodecLog.h"

RxProtocolMsg::RxProtocolMsg(std::span<const uint8_t> octets, unsigned typeIndex)
    : sif(octets.begin(), octets.end()), typeIndex(typeIndex), cursor(typeIndex + 1) {}

RxProtocolMsg::RxProtocolMsg(const ISUPRoutingLabel& label, std::span<const uint8_t> octets)
    : RxProtocolMsg(octets, 2) {
    this->label = label;
}

RxProtocolMsg RxProtocolMsg::FromBody(std::span<const uint8_t> body) {
    return RxProtocolMsg(body, 0);
}

uint8_t RxProtocolMsg::Byte(unsigned i) const {
    if (i >= sif.size())
        ThrowOutOfBounds(i);
    return sif[i];
}

ISUPContent RxProtocolMsg::Content(unsigned start, unsigned size) const {
    if (size && (start >= sif.size() || size > sif.size() - start))
        ThrowOutOfBounds(start + size - 1);
    return {sif.data() + std::min<size_t>(start, sif.size()), size,
            static_cast<SS7Message>(MessageType())};
}

bool RxProtocolMsg::ReadOptionalPointer() {
    uint8_t pointer = Byte(cursor);
    optionalStart = pointer ? cursor + pointer : 0;
    return optionalStart < SifLength();
}

std::optional<unsigned> RxProtocolMsg::FindParameter(int code) const {
    const unsigned end = SifLength();
    if (optionalStart == 0 || optionalStart >= end)
        return std::nullopt;
    for (unsigned i = optionalStart; i < end;) {
        if (sif[i] == code && code == 0)
            return i;
        if (i + 1 >= end)
            return std::nullopt;
        unsigned next = i + 2 + sif[i + 1];
        if (sif[i] == code)
            return next <= end ? std::optional<unsigned>(i) : std::nullopt;
        i = next;
    }
    return std::nullopt;
}

std::optional<unsigned> RxProtocolMsg::FindParameterPos(int n) const {
    const unsigned end = SifLength();
    if (optionalStart == 0 || optionalStart >= end || n < 0)
        return std::nullopt;
    unsigned i = optionalStart;
    for (int k = 0; k < n; ++k) {
        if (i + 1 >= end)
            return std::nullopt;
        i += 2 + sif[i + 1];
        if (i >= end)
            return std::nullopt;
    }
    return i;
}

std::string RxProtocolMsg::CopyAddrToArray(const uint8_t* source, size_t count,
                                           bool includeLastHigh) {
    std::string digits;
    digits.reserve(2 * count);
    for (size_t i = 0; i < count; ++i) {
        digits.push_back(static_cast<char>('0' + (source[i] & 0x0F)));
        if (i + 1 < count || includeLastHigh)
            digits.push_back(static_cast<char>('0' + (source[i] >> 4)));
    }
    return digits;
}

uint16_t RxProtocolMsg::Cic() const {
    uint8_t low = Byte(0);
    // Q.763 1.2: the four upper bits are spare; a CIC is its 12 bits, as it
    // is sent.
    return static_cast<uint16_t>((low | Byte(1) << 8) & 0x0FFF);
}

ISUPCircuit* RxProtocolMsg::GetCircuit(bool passive, ISUPCircuitDirectory& directory) const {
    uint16_t cic = Cic();
    return directory.GetCircuit(label.opc, cic, passive, label.dpc);
}

int RxProtocolMsg::GetCID(bool passive, ISUPCircuitDirectory& directory) const {
    ISUPCircuit* circuit = GetCircuit(passive, directory);
    return circuit ? static_cast<int>(circuit->GetId()) : -1;
}
