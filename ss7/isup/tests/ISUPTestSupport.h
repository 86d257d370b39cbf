#pragma once
// Octet strings from hexadecimal text, a circuit directory of a few circuits,
// and messages carrying every parameter their type allows.

#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ss7/isup/ISUPCircuitDirectory.h"
#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/RxProtocolMsg.h"
#include "ss7/isup/TxProtocolMsg.h"

namespace isuptest {

using Bytes = std::vector<uint8_t>;

// "01 0a ff" -> {0x01, 0x0A, 0xFF}
inline Bytes Hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    std::string pair;
    while (in >> pair)
        out.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
    return out;
}

inline Bytes ToBytes(std::span<const uint8_t> octets) {
    return Bytes(octets.begin(), octets.end());
}

inline std::string ToHex(std::span<const uint8_t> octets) {
    std::string text;
    char pair[4];
    for (uint8_t octet : octets) {
        snprintf(pair, sizeof pair, "%02X ", octet);
        text += pair;
    }
    if (!text.empty())
        text.pop_back();
    return text;
}

inline ISUPRoutingLabel Label(uint32_t dpc, uint32_t opc, uint8_t sls = 0) {
    return {ISUPPointCode::FromValue(dpc), ISUPPointCode::FromValue(opc), sls};
}

// Circuits of one group toward one adjacent point; passive lookups are not
// served.
class FakeDirectory : public ISUPCircuitDirectory {
public:
    FakeDirectory(uint32_t adjacent, uint32_t own)
        : adjacent(ISUPPointCode::FromValue(adjacent)), own(own) {}

    ISUPCircuit& Add(uint32_t id, uint16_t cic) {
        auto circuit = std::make_unique<ISUPCircuit>(id, cic, Label(adjacent.Value(), own));
        ISUPCircuit& added = *circuit;
        circuits[id] = std::move(circuit);
        return added;
    }
    ISUPCircuit* GetCircuit(uint32_t id) override {
        auto found = circuits.find(id);
        return found == circuits.end() ? nullptr : found->second.get();
    }
    ISUPCircuit* GetCircuit(const ISUPPointCode& pc1, uint16_t cic, bool passive,
                            const ISUPPointCode&) override {
        if (passive || !(pc1 == adjacent))
            return nullptr;
        for (auto& [id, circuit] : circuits)
            if (circuit->GetCic() == cic)
                return circuit.get();
        return nullptr;
    }

private:
    ISUPPointCode adjacent;
    uint32_t own;
    std::map<uint32_t, std::unique_ptr<ISUPCircuit>> circuits;
};

// The network form of an encoded circuit message, as level 3 would hand it
// back: its label and SIF.
inline RxProtocolMsg Received(const TxProtocolMsg& tx) {
    return RxProtocolMsg(tx.Label(), tx.Sif());
}

// Adds to the message every parameter its type can carry, each with fields
// away from their defaults.
void FillAllParameters(ISUPMessage& message);

}  // namespace isuptest
