#pragma once
// Message distribution control (Q.764 MDSC): decides which circuit
// procedure receives each record of the message thread: a message received
// from the network, one seen on a passive circuit group, one handed over by
// the application side or by ISUP itself, and a timer expiry. Passive
// circuits only report what they see to the application side.
//
// A procedure that is not in this stack yet gets its events logged with the
// procedure and the operation it names, and dropped.

#include <cstdint>
#include <memory>

#include "ss7/isup/SS7Message.h"

class ISUPCircuit;
class ISUPManager;
class ISUPMessage;
class MTP3Msg;
class MessageSendingControl;
class RxProtocolMsg;
struct IsupTimerData;

class MessageDistributionControl {
public:
    MessageDistributionControl(ISUPManager& manager, MessageSendingControl& sending);
    ~MessageDistributionControl();

    // Operation 20: decoded into the circuit's current message, then to the
    // call or supervision procedure of its type.
    void ReceivedMessage(MTP3Msg& msg);
    // Operation 21: on a passive circuit, the call messages go to the
    // application side; nothing else happens.
    void ReceivedMessagePassive(MTP3Msg& msg);
    // Operation 27: the message becomes its circuit's current message.
    void ReceivedMessageCC(std::unique_ptr<ISUPMessage> message);
    // Operation 29: to the procedure that waits for the timer.
    void TimerExpired(const IsupTimerData& context);
    // Operation 31: the check tone of the circuit's transceiver came back
    // (received) or went, to the continuity check or recheck that waits.
    void CheckTone(uint32_t id, bool received);

    static bool IsUnrecognizedMessage(uint32_t type, bool passive);
    // Drops the message under the cursor: its circuit's current message is
    // deleted and the discard logged.
    void DiscardMsg();
    // Drops the circuit's current message and logs the discard as
    // DiscardMsg does: for a message handed over, which the cursor does not
    // hold.
    static void DiscardCurrent(ISUPCircuit& circuit);

private:
    // The cursor's type octet (SIF octet 2); raises for a shorter SIF.
    SS7Message CursorType() const;
    void Cursor(const MTP3Msg& msg);
    bool SetMsgCC(std::unique_ptr<ISUPMessage> message);
    void SendCPC(SS7Message type, ISUPCircuit& circuit);
    void SendCSC(SS7Message type, ISUPCircuit& circuit);
    void SendCPCFromCC(SS7Message type, ISUPCircuit& circuit);
    void SendCSCFromCC(SS7Message type, ISUPCircuit& circuit);
    ISUPManager& manager;
    MessageSendingControl& sending;
    // The receive cursor: a copy of the message being distributed.
    std::unique_ptr<RxProtocolMsg> cursor;
};
