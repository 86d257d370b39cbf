#include "ss7/isup/TxProtocolMsg.h"

#include "ROzozi/KBaseException.h"
#include "ss7/isup/ISUPCircuit.h"
#include "ss7/isup/ISUPCodecLog.h"
#include "ss7/isup/ISUPOverrideParam.h"

void TxProtocolMsg::Start(uint8_t messageType, unsigned offset) {
    type = messageType;
    dataOffset = offset;
    buffer.assign(offset, 0);
    pointerIndex = kNoPointer;
}

bool TxProtocolMsg::Init(uint8_t messageType) {
    label = {};
    Start(messageType, 0);
    Append(messageType);
    return true;
}

bool TxProtocolMsg::Init(uint8_t messageType, const ISUPCircuit& circuit) {
    label = circuit.GetLabel();
    Start(messageType, 1 + ISUPRoutingLabel::kOctets);
    buffer[0] = kISUPServiceInformationOctet;
    label.Encode(&buffer[1]);
    uint16_t cic = circuit.GetCic();
    Append(static_cast<uint8_t>(cic & 0xFF));
    Append(static_cast<uint8_t>(cic >> 8 & 0x0F));
    Append(messageType);
    return true;
}

void TxProtocolMsg::Append(uint8_t octet) {
    if (Length() >= limit)
        throw KBaseException("%s | Message longer than %u octets", "Append", limit);
    buffer.push_back(octet);
}

void TxProtocolMsg::Append(std::span<const uint8_t> octets) {
    if (octets.size() > limit - Length())
        throw KBaseException("%s | Message longer than %u octets", "Append", limit);
    buffer.insert(buffer.end(), octets.begin(), octets.end());
}

uint8_t& TxProtocolMsg::Byte(unsigned i) {
    if (i >= SifLength())
        ThrowOutOfBounds(i);
    return buffer[dataOffset + i];
}

void TxProtocolMsg::ReservePointers(unsigned n) {
    pointerIndex = SifLength();
    for (unsigned i = 0; i < n; ++i)
        Append(0);
}

void TxProtocolMsg::FillPointer() {
    uint8_t& pointer = Byte(pointerIndex);
    unsigned distance = SifLength() - pointerIndex;
    if (distance > 0xFF)
        throw KBaseException("%s | Pointer distance %u above 255", "FillPointer", distance);
    pointer = static_cast<uint8_t>(distance);
    ++pointerIndex;
}

void TxProtocolMsg::SkipPointer() {
    Byte(pointerIndex) = 0;
    ++pointerIndex;
}

int TxProtocolMsg::CopyAddrFromArray(const char* digits) {
    int octets = 0;
    for (const char* p = digits; *p; p += 2, ++octets) {
        uint8_t low = static_cast<uint8_t>(p[0] & 0x0F);
        if (!p[1]) {
            Append(low);
            return octets + 1;
        }
        Append(static_cast<uint8_t>(low | (p[1] & 0x0F) << 4));
    }
    return octets;
}

void TxProtocolMsg::EncodeLeftoverParams(const ISUPOverrideParam& overrides) {
    for (const auto& [code, octets] : overrides.Entries()) {
        Append(code);
        Append(static_cast<uint8_t>(octets.size() % 256));
        Append(octets);
    }
}
