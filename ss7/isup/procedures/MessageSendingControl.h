#pragma once
// Message sending control (Q.764 MSDC): the only way in which the circuit
// procedures act on the outside world. A request code makes an ISUP message
// go to the network (or performs one of three circuit actions), an
// indication code makes one go to the application side. When the circuit's
// current message has the expected type, that very message is sent; else,
// for some codes, a minimal message of the type is built and sent at once
// (it never becomes the current message); for the others nothing is sent.
// All calls come from the ISUP message thread.

#include "ss7/isup/procedures/KIsupCodes.h"

class ISUPCircuit;
class ISUPManager;

class MessageSendingControl {
public:
    explicit MessageSendingControl(ISUPManager& manager) : manager(manager) {}

    // The requests that set the circuit's continuity test equipment, which
    // the application side connects (operation 30).
    enum TestEquipmentRequest {
        kDisconnectTestEquipment = IsupCode(IsupRequest::DisconnectTestEquipment),
        kConnectTransceiver = IsupCode(IsupRequest::ConnectTransceiver),
        kConnectLoop = IsupCode(IsupRequest::ConnectLoop),
        kStopCheckTone = IsupCode(IsupRequest::StopCheckTone),
    };

    // Request codes (IsupRequest); nothing for a null circuit or a code
    // without a row.
    void Send(int code, ISUPCircuit* circuit);
    void MaintenanceMessage(int code, ISUPCircuit* circuit) { Send(code, circuit); }
    void CallControlMessage(int code, ISUPCircuit* circuit) { Send(code, circuit); }
    void CFN(int code, ISUPCircuit* circuit) { Send(code, circuit); }
    // Indication codes (IsupIndication); nothing for a null circuit or a
    // code without a row.
    void SendToCC(int code, ISUPCircuit* circuit);

private:
    void SetTestEquipment(ISUPCircuit& circuit, int code);

    ISUPManager& manager;
};
