#pragma once
// A bearer circuit as the message codec sees it: its identifier, its CIC, the
// routing label of its circuit group and the nature of connection indicators
// of its last IAM. The circuit procedures build on this object.

#include <cstdint>

#include "ss7/isup/ISUPRoutingLabel.h"
#include "ss7/isup/STD/ISUPIndicatorParameters.h"

class ISUPCircuit {
public:
    ISUPCircuit(uint32_t id, uint16_t cic, const ISUPRoutingLabel& groupLabel)
        : id(id), cic(cic), groupLabel(groupLabel) {}

    uint32_t GetId() const { return id; }
    uint16_t GetCic() const { return cic; }
    // DPC and OPC of the circuit group; the SLS is the low bits of the CIC,
    // so the messages of one circuit stay on one signalling link.
    ISUPRoutingLabel GetLabel() const {
        ISUPRoutingLabel label = groupLabel;
        label.sls = static_cast<uint8_t>(cic & 0xFF);
        return label;
    }

    ISUPNatureOfConnectionInd natureOfConnection;

private:
    uint32_t id;
    uint16_t cic;
    ISUPRoutingLabel groupLabel;
};
