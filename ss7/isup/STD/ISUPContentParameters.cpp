#include "ss7/isup/STD/ISUPContentParameters.h"

#include "ss7/isup/ISUPCodecLog.h"
#include "ss7/isup/TxProtocolMsg.h"

namespace {

constexpr uint8_t kBitH = 0x80;

std::vector<uint8_t> CopyOctets(const ISUPContent& content, size_t from) {
    if (content.size <= from)
        return {};
    return {content.octets + from, content.octets + content.size};
}

bool Refuse(SS7Parameter code, const char* reason) {
    ISUPParameterLog().Warning("Parameter 0x%02X refused: %s", ToOctet(code), reason);
    return false;
}

}  // namespace

void ISUPAccessTransport::EncodeContent(TxProtocolMsg& tx) const {
    tx.Append(content);
}

bool ISUPAccessTransport::DecodeContent(const ISUPContent& received) {
    content = CopyOctets(received, 0);
    return true;
}

void ISUPUserToUserInf::EncodeContent(TxProtocolMsg& tx) const {
    tx.Append(content);
}

bool ISUPUserToUserInf::DecodeContent(const ISUPContent& received) {
    content = CopyOctets(received, 0);
    return true;
}

// Q.850 2.2: both octets close their group with the extension bit.
void ISUPCauseInd::EncodeContent(TxProtocolMsg& tx) const {
    tx.Append(static_cast<uint8_t>(kBitH | (codingStandard & 3) << 5 | (location & 0x0F)));
    tx.Append(static_cast<uint8_t>(kBitH | (causeValue & 0x7F)));
}

bool ISUPCauseInd::DecodeContent(const ISUPContent& content) {
    if (content.Has(0)) {
        location = content[0] & 0x0F;
        codingStandard = content[0] >> 5 & 3;
    }
    if (content.Has(1))
        causeValue = content[1] & 0x7F;
    diagnostics = CopyOctets(content, 2);
    return true;
}

bool ISUPRangeAndStatus::HasStatus(SS7Message type) {
    switch (type) {
        case SS7Message::CGB:
        case SS7Message::CGU:
        case SS7Message::CGBA:
        case SS7Message::CGUA:
        case SS7Message::GRA:
            return true;
        default:
            return false;
    }
}

void ISUPRangeAndStatus::EncodeContent(TxProtocolMsg& tx) const {
    tx.Append(range);
    if (!HasStatus(static_cast<SS7Message>(tx.MessageType())))
        return;
    uint8_t octet = 0;
    for (unsigned i = 0; i <= range; ++i) {
        octet = static_cast<uint8_t>(octet | (status[i] & 1) << (i % 8));
        if (i % 8 == 7 || i == range) {
            tx.Append(octet);
            octet = 0;
        }
    }
}

bool ISUPRangeAndStatus::DecodeContent(const ISUPContent& content) {
    if (!content.Has(0))
        return true;
    range = content[0];
    if (!HasStatus(content.messageType))
        return true;
    if (!content.Has(1 + range / 8u))
        return Refuse(kCode, "fewer status octets than its range needs");
    for (unsigned i = 0; i <= range; ++i)
        status[i] = content[1 + i / 8] >> (i % 8) & 1;
    return true;
}

void ISUPCircuitStateInd::EncodeContent(TxProtocolMsg& tx) const {
    for (unsigned i = 0; i < count; ++i)
        tx.Append(static_cast<uint8_t>((maintenanceBlockingState[i] & 3) |
                                       (callProcessingState[i] & 3) << 2 |
                                       (hardwareBlockingState[i] & 3) << 4));
}

bool ISUPCircuitStateInd::DecodeContent(const ISUPContent& content) {
    count = static_cast<uint8_t>(content.size);
    for (unsigned i = 0; i < count; ++i) {
        maintenanceBlockingState[i] = content[i] & 3;
        callProcessingState[i] = content[i] >> 2 & 3;
        hardwareBlockingState[i] = content[i] >> 4 & 3;
    }
    return true;
}

namespace {

using USI = ISUPUserServiceInf;

// Q.931 4.5.5: the multirate transfer rate, whose octet 4.1 carries the
// rate multiplier.
constexpr uint8_t kMultirate = 0x18;

uint8_t Octet(uint8_t high, uint8_t low, bool last) {
    return static_cast<uint8_t>((high & 3) << 5 | (low & 0x1F) | (last ? kBitH : 0));
}

// The octets of one group: the first and the extension octets that follow
// while bit H is 0. Returns the position after the group.
unsigned SkipGroup(const ISUPContent& content, unsigned i) {
    while (content.Has(i) && !(content[i] & kBitH))
        ++i;
    return i + 1;
}

}  // namespace

// Q.763 3.57 / Q.931 4.5.5: octets 3 and 4 always; octet 4.1 only for a
// multirate call; octets 5, 6 and 7 (layers 1 to 3, each named by its layer
// identification) only when the layer has a protocol. Every octet closes its
// group (bit H set), except octet 4 before octet 4.1.
void USI::EncodeContent(TxProtocolMsg& tx) const {
    const bool multirate = transferRate == kMultirate;
    tx.Append(Octet(codingStandard, transferCapability, true));
    tx.Append(Octet(transferMode, transferRate, !multirate));
    if (multirate)
        tx.Append(static_cast<uint8_t>((rateMultiplier & 0x7F) | kBitH));
    const uint8_t protocols[3] = {layer1Protocol, layer2Protocol, layer3Protocol};
    for (uint8_t layer = 1; layer <= 3; ++layer)
        if (protocols[layer - 1] != 0)
            tx.Append(Octet(layer, protocols[layer - 1], true));
}

// Reads the octets that the extension bits and the layer identifications
// say are present; what is absent keeps its default, and extension octets
// whose fields this record does not hold are passed over.
bool USI::DecodeContent(const ISUPContent& content) {
    if (!content.Has(0))
        return true;
    codingStandard = content[0] >> 5 & 3;
    transferCapability = content[0] & 0x1F;
    unsigned i = SkipGroup(content, 0);
    if (!content.Has(i))
        return true;
    transferMode = content[i] >> 5 & 3;
    transferRate = content[i] & 0x1F;
    if (!(content[i] & kBitH) && content.Has(i + 1)) {
        rateMultiplier = content[i + 1] & 0x7F;
        i = SkipGroup(content, i + 1);
    } else {
        ++i;
    }
    while (content.Has(i)) {
        const uint8_t id = content[i] >> 5 & 3;
        const uint8_t protocol = content[i] & 0x1F;
        switch (id) {
            case 1:
                layer1Id = id, layer1Protocol = protocol;
                break;
            case 2:
                layer2Id = id, layer2Protocol = protocol;
                break;
            case 3:
                layer3Id = id, layer3Protocol = protocol;
                break;
            default:
                break;
        }
        i = SkipGroup(content, i);
    }
    return true;
}

using MCI = ISUPMessageCompatibilityInf;
const ISUPBitField<MCI> MCI::kFields[7] = {
    {&MCI::transitAtIntermediateExchange, 0, 0, 1},
    {&MCI::releaseCall, 0, 1, 1},
    {&MCI::sendNotification, 0, 2, 1},
    {&MCI::discardMessage, 0, 3, 1},
    {&MCI::passOnNotPossible, 0, 4, 1},
    {&MCI::interworkingBitF, 0, 5, 1},
    {&MCI::interworkingBitG, 0, 6, 1},
};

void MCI::EncodeContent(TxProtocolMsg& tx) const {
    uint8_t octet = kBitH;
    PackBits(*this, kFields, &octet);
    tx.Append(octet);
}

bool MCI::DecodeContent(const ISUPContent& content) {
    UnpackBits(*this, kFields, content);
    furtherOctets = CopyOctets(content, 1);
    return true;
}

using PCE = ISUPParameterCompatibilityEntry;
const ISUPBitField<PCE> PCE::kFirstOctet[7] = {
    {&PCE::transitAtIntermediateExchange, 0, 0, 1},
    {&PCE::releaseCall, 0, 1, 1},
    {&PCE::sendNotification, 0, 2, 1},
    {&PCE::discardMessage, 0, 3, 1},
    {&PCE::discardParameter, 0, 4, 1},
    {&PCE::passOnNotPossibleF, 0, 5, 1},
    {&PCE::passOnNotPossibleG, 0, 6, 1},
};
const ISUPBitField<PCE> PCE::kSecondOctet[2] = {
    {&PCE::interworkingBitA, 0, 0, 1},
    {&PCE::interworkingBitB, 0, 1, 1},
};

using PCI = ISUPParameterCompatibilityInf;

void PCI::EncodeContent(TxProtocolMsg& tx) const {
    for (const PCE& entry : entries) {
        uint8_t instruction = kBitH;
        PackBits(entry, PCE::kFirstOctet, &instruction);
        tx.Append(entry.parameterCode);
        tx.Append(instruction);
    }
}

// Q.763 3.41: code, first instruction octet, and while bit H (extension) is
// 0 the following octets of the same instruction indicators.
bool PCI::DecodeContent(const ISUPContent& content) {
    size_t i = 0;
    while (i < content.size) {
        PCE entry;
        entry.parameterCode = content[i++];
        if (!content.Has(i))
            return Refuse(kCode, "an entry without instruction indicators");
        uint8_t octet = content[i++];
        UnpackBits(entry, PCE::kFirstOctet, ISUPContent{&octet, 1, content.messageType});
        if (!(octet & kBitH)) {
            if (!content.Has(i))
                return Refuse(kCode, "instruction indicators cut short");
            octet = content[i++];
            UnpackBits(entry, PCE::kSecondOctet, ISUPContent{&octet, 1, content.messageType});
            while (!(octet & kBitH)) {
                if (!content.Has(i))
                    return Refuse(kCode, "instruction indicators cut short");
                octet = content[i++];
                furtherOctets.push_back(octet);
            }
        }
        entries.push_back(entry);
    }
    return true;
}
