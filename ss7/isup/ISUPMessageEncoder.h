#pragma once
// Builds the octets of one message (Q.763 1.3, general format): type code,
// mandatory fixed part, pointers, mandatory variable part, optional part,
// taking the override text's octets where the message type applies them.

#include "ss7/isup/ISUPOverrideParam.h"
#include "ss7/isup/STD/ISUPMessageTable.h"
#include "ss7/isup/STD/ISUPParameterTable.h"

class ISUPMessage;
class TxProtocolMsg;

class ISUPMessageEncoder {
public:
    ISUPMessageEncoder(const ISUPMessage& message, const ISUPMessageRow& row, TxProtocolMsg& tx);
    // The SIF length; raises KBaseException (logged) when refused.
    int Encode();

private:
    void Start();
    void WriteMandatory(SS7Parameter code, ISUPForm form);
    bool OptionalPartPresent() const;
    void WriteOptionalPart();
    void Write(SS7Parameter code, ISUPForm form);
    void ReportUnsentOverrides() const;

    const ISUPMessage& message;
    const ISUPMessageRow& row;
    TxProtocolMsg& tx;
    ISUPOverrideParam overrides;
};
