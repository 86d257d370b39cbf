#pragma once
// One bearer circuit of a circuit group: an E1 timeslot, known to the far end
// by its CIC. It owns the per-circuit objects of the Q.764 procedures (its
// timers, its circuit supervision and its call processing) and the data they
// share (the current message, the call direction, the seizure mark, the
// nature of connection indicators of the last IAM); it decodes the messages
// received for it, encodes and hands over the messages sent on it, and
// answers text queries about itself.
//
// The message codec sees only the identifier, the CIC, the routing label and
// the nature of connection indicators; a circuit outside any group (the
// codec's own use) has no procedure objects.

#include <cstdint>
#include <memory>

#include "ss7/isup/ISUPRoutingLabel.h"
#include "ss7/isup/SS7Message.h"
#include "ss7/isup/STD/ISUPIndicatorParameters.h"

class CallProcessingControl;
class CircuitSupervisionControl;
class ISUPCircuitGroup;
class ISUPMessage;
class TxProtocolMsg;
class Isup;
class RxProtocolMsg;

class ISUPCircuit {
public:
    // Call directions (set by call processing).
    static constexpr uint32_t kNoCall = 0;
    static constexpr uint32_t kOutgoingCall = 1;
    static constexpr uint32_t kIncomingCall = 6;

    // A circuit of a group with its procedure objects; one that the group
    // may not use starts locally blocked for hardware failure.
    ISUPCircuit(ISUPCircuitGroup* group, uint32_t id, uint16_t cic);
    // A circuit outside any group, with the label its messages carry.
    ISUPCircuit(uint32_t id, uint16_t cic, const ISUPRoutingLabel& groupLabel);
    ~ISUPCircuit();
    ISUPCircuit(const ISUPCircuit&) = delete;
    ISUPCircuit& operator=(const ISUPCircuit&) = delete;

    uint32_t GetId() const { return id; }
    uint16_t GetCic() const { return cic; }
    // DPC and OPC of the circuit group; the SLS is the low bits of the CIC,
    // so the messages of one circuit stay on one signalling link.
    ISUPRoutingLabel GetLabel() const {
        ISUPRoutingLabel label = groupLabel;
        label.sls = static_cast<uint8_t>(cic & 0xFF);
        return label;
    }

    ISUPCircuitGroup* GetGroup() const { return group; }
    Isup* GetTimers() const { return timers.get(); }
    CircuitSupervisionControl* GetCSC() const { return supervision.get(); }
    CallProcessingControl* GetCPC() const { return callProcessing.get(); }

    ISUPMessage* GetCurrentMessage() const { return currentMessage.get(); }
    void SetCurrentMessage(std::unique_ptr<ISUPMessage> message);
    void DeleteCurrentMessage();
    // The current message handed over; the slot is left empty.
    std::unique_ptr<ISUPMessage> TakeCurrentMessage();

    // Decodes the received message under the cursor into a new current
    // message; false (the current message kept) for a type without a decoder
    // or a message the decoder refuses. A read outside the message raises.
    bool ReceiveMessage(SS7Message type, RxProtocolMsg& rx);
    // Encodes the message and hands it to the ISUP manager for level 3;
    // false for no message or a type without an encoder. The caller keeps
    // the message.
    bool TransmitMessage(const ISUPMessage* message);
    // Hands a message already encoded for this circuit to the ISUP manager
    // for level 3; false when the circuit has no group.
    bool TransmitEncoded(const TxProtocolMsg& tx);
    // Queues a REL with that cause to ISUP, as a request of the application
    // side.
    void SendREL(uint8_t cause);
    // Back to the idle call state; the current message, the timers and the
    // supervision states stay.
    void Clean();
    // 5 incoming call, 3 outgoing call, else 0; OR 0x46 when locally
    // blocked, OR 0x16 when remotely blocked.
    int GetStatus() const;
    // "cid", "callStatus" or a timer name; 0 with the answer written (cut to
    // the buffer), 1 for any other key.
    int QueryCircuit(const char* query, char* out, unsigned size) const;

    uint32_t callDirection = kNoCall;
    // True while no call seizes the circuit.
    bool seizureMark = true;
    ISUPNatureOfConnectionInd natureOfConnection;

private:
    // 5 incoming call, 3 outgoing call, 0 none.
    int CallStatus() const;

    uint32_t id;
    uint16_t cic;
    ISUPRoutingLabel groupLabel;
    ISUPCircuitGroup* group = nullptr;
    std::unique_ptr<Isup> timers;
    std::unique_ptr<CircuitSupervisionControl> supervision;
    std::unique_ptr<CallProcessingControl> callProcessing;
    std::unique_ptr<ISUPMessage> currentMessage;
};
