#pragma once
// One ISUP message (Q.763): its type, the circuit it belongs to, the
// parameter records it owns, and the override text an application gave for
// it. Without a circuit it is a plain codec for SIP-I bodies.

#include <cstdint>
#include <memory>
#include <vector>

#include "ROzozi/kstring.h"
#include "ss7/isup/ISUPParameter.h"
#include "ss7/isup/SS7Message.h"

class ISUPCircuit;
class ISUPCircuitDirectory;
class RxProtocolMsg;
class TxProtocolMsg;

class ISUPMessage {
public:
    explicit ISUPMessage(SS7Message type);
    ISUPMessage(SS7Message type, ISUPCircuit& circuit);
    // The circuit with that identifier; none when the directory has none.
    ISUPMessage(SS7Message type, uint32_t circuitId, ISUPCircuitDirectory& directory);
    // Same type, circuit and override text; copies of the parameters that a
    // copy carries (CopyParameters).
    ISUPMessage(const ISUPMessage& other);
    ISUPMessage& operator=(const ISUPMessage&) = delete;
    ~ISUPMessage();

    SS7Message GetType() const { return type; }
    ISUPCircuit* GetCircuit() const { return circuit; }
    const rozozi::kstring& GetOverrideText() const { return overrideText; }
    void SetOverrideText(const rozozi::kstring& text) { overrideText = text; }

    // The first parameter with the code, or null. The record is of the class
    // of its code; Get<T>() casts it.
    ISUPParameter* GetParameter(SS7Parameter code) const;
    template <class T>
    T* Get() const {
        return static_cast<T*>(GetParameter(T::kCode));
    }
    // Appends the record; a second record of the same code stays behind the
    // first and is never encoded.
    void AddParameter(std::unique_ptr<ISUPParameter> parameter);
    // Deletes the first record with the code, if any.
    void RemoveParameter(SS7Parameter code);
    // Appends copies of the other message's records, except the
    // compatibility information (codes 56 and 57).
    void CopyParameters(const ISUPMessage* other);
    const std::vector<std::unique_ptr<ISUPParameter>>& Parameters() const { return parameters; }

    // True for the message types the codec encodes and decodes.
    static bool IsValid(uint32_t type);

    // Encodes by the message's type. Every encoder returns the number of SIF
    // octets written into tx (from the CIC, or from the type code of a bare
    // body) and raises KBaseException, after logging why, when the message
    // cannot be built: a mandatory parameter missing, no circuit where one is
    // needed, or more than the 272 octets of a message signal unit.
    int Encode(TxProtocolMsg& tx) const;
    // Decodes by the message's type from the cursor. Every decoder returns
    // false, after logging why, for a message missing a mandatory parameter,
    // with a parameter cut short or a pointer past its end; a read outside
    // the message raises KBaseException "Byte | Out of bounds offset: %d".
    bool Decode(RxProtocolMsg& rx);
    // A message of a type the codec does not know: only its message
    // compatibility information is read.
    bool DecodeUnrecognizedMsg(RxProtocolMsg& rx);

    int EncodeInitialAddress(TxProtocolMsg& tx) const;
    int EncodeSubsequentAddress(TxProtocolMsg& tx) const;
    int EncodeContinuity(TxProtocolMsg& tx) const;
    int EncodeAddressComp(TxProtocolMsg& tx) const;
    int EncodeConnect(TxProtocolMsg& tx) const;
    int EncodeForwardTransfer(TxProtocolMsg& tx) const;
    int EncodeAnswer(TxProtocolMsg& tx) const;
    int EncodeRelease(TxProtocolMsg& tx) const;
    int EncodeSuspend(TxProtocolMsg& tx) const;
    int EncodeResume(TxProtocolMsg& tx) const;
    int EncodeReleaseComp(TxProtocolMsg& tx) const;
    int EncodeContinuityCheckReq(TxProtocolMsg& tx) const;
    int EncodeResetCircuit(TxProtocolMsg& tx) const;
    int EncodeBlocking(TxProtocolMsg& tx) const;
    int EncodeUnblocking(TxProtocolMsg& tx) const;
    int EncodeBlockingAck(TxProtocolMsg& tx) const;
    int EncodeUnblockingAck(TxProtocolMsg& tx) const;
    int EncodeCircuitGroupReset(TxProtocolMsg& tx) const;
    int EncodeCircuitGroupBlocking(TxProtocolMsg& tx) const;
    int EncodeCircuitGroupUnblocking(TxProtocolMsg& tx) const;
    int EncodeCircuitGroupBlockingAck(TxProtocolMsg& tx) const;
    int EncodeCircuitGroupUnblockingAck(TxProtocolMsg& tx) const;
    int EncodeFacilityReq(TxProtocolMsg& tx) const;
    int EncodeFacilityAccepted(TxProtocolMsg& tx) const;
    int EncodeFacilityRej(TxProtocolMsg& tx) const;
    int EncodeCircuitGroupResetAck(TxProtocolMsg& tx) const;
    int EncodeCircuitGroupQuery(TxProtocolMsg& tx) const;
    int EncodeCircuitGroupQueryResp(TxProtocolMsg& tx) const;
    int EncodeCallProgress(TxProtocolMsg& tx) const;
    int EncodeUserToUser(TxProtocolMsg& tx) const;
    int EncodeConfusion(TxProtocolMsg& tx) const;
    int EncodeSegmentation(TxProtocolMsg& tx) const;
    bool DecodeInitialAddress(RxProtocolMsg& rx);
    bool DecodeSubsequentAddress(RxProtocolMsg& rx);
    bool DecodeContinuity(RxProtocolMsg& rx);
    bool DecodeAddressComp(RxProtocolMsg& rx);
    bool DecodeConnect(RxProtocolMsg& rx);
    bool DecodeForwardTransfer(RxProtocolMsg& rx);
    bool DecodeAnswer(RxProtocolMsg& rx);
    bool DecodeRelease(RxProtocolMsg& rx);
    bool DecodeSuspend(RxProtocolMsg& rx);
    bool DecodeResume(RxProtocolMsg& rx);
    bool DecodeReleaseComp(RxProtocolMsg& rx);
    static bool DecodeContinuityCheckReq(RxProtocolMsg&) { return true; }
    static bool DecodeResetCircuit(RxProtocolMsg&) { return true; }
    static bool DecodeBlocking(RxProtocolMsg&) { return true; }
    static bool DecodeUnblocking(RxProtocolMsg&) { return true; }
    static bool DecodeBlockingAck(RxProtocolMsg&) { return true; }
    static bool DecodeUnblockingAck(RxProtocolMsg&) { return true; }
    bool DecodeCircuitGroupReset(RxProtocolMsg& rx);
    bool DecodeCircuitGroupBlocking(RxProtocolMsg& rx);
    bool DecodeCircuitGroupUnblocking(RxProtocolMsg& rx);
    bool DecodeCircuitGroupBlockingAck(RxProtocolMsg& rx);
    bool DecodeCircuitGroupUnblockingAck(RxProtocolMsg& rx);
    bool DecodeFacilityReq(RxProtocolMsg& rx);
    bool DecodeFacilityAccepted(RxProtocolMsg& rx);
    bool DecodeFacilityRej(RxProtocolMsg& rx);
    bool DecodeCircuitGroupResetAck(RxProtocolMsg& rx);
    bool DecodeCircuitGroupQuery(RxProtocolMsg& rx);
    bool DecodeCircuitGroupQueryResp(RxProtocolMsg& rx);
    bool DecodeCallProgress(RxProtocolMsg& rx);
    bool DecodeUserToUser(RxProtocolMsg& rx);
    bool DecodeConfusion(RxProtocolMsg& rx);
    bool DecodeSegmentation(RxProtocolMsg& rx);

private:
    int EncodeAs(SS7Message layout, TxProtocolMsg& tx) const;
    bool DecodeAs(SS7Message layout, RxProtocolMsg& rx);

    ISUPCircuit* circuit = nullptr;
    SS7Message type;
    std::vector<std::unique_ptr<ISUPParameter>> parameters;
    rozozi::kstring overrideText;
};
