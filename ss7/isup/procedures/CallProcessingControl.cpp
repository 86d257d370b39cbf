#include "ss7/isup/procedures/CallProcessingControl.h"

#include "ss7/isup/ISUPCircuit.h"
#include "ss7/isup/ISUPMessage.h"

CallProcessingControl::CallProcessingControl(ISUPCircuit& circuit)
    : incoming(std::make_unique<CallProcessingControlIncoming>(*this)),
      outgoing(std::make_unique<CallProcessingControlOutgoing>(*this)),
      segmentationIncoming(std::make_unique<SimpleSegmentationControlIncoming>(*this)),
      segmentationOutgoing(std::make_unique<SimpleSegmentationControlOutgoing>(*this)),
      continuityIncoming(std::make_unique<ContinuityCheckIncoming>(*this)),
      continuityOutgoing(std::make_unique<ContinuityCheckOutgoing>(*this)),
      circuit(circuit) {}

CallProcessingControl::~CallProcessingControl() = default;

Isup* CallProcessingControl::GetIsup() const {
    return circuit.GetTimers();
}
