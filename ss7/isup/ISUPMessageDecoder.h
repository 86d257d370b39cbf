#pragma once
// Reads the parameters of one received message into records of the message,
// in the order of its type's row, and judges whether it is well formed.

#include "ss7/isup/STD/ISUPMessageTable.h"
#include "ss7/isup/STD/ISUPParameterTable.h"

class ISUPMessage;
class RxProtocolMsg;

class ISUPMessageDecoder {
public:
    ISUPMessageDecoder(ISUPMessage& message, const ISUPMessageRow& row, RxProtocolMsg& rx);
    bool Decode();

private:
    void ReadMandatory(SS7Parameter code, ISUPForm form);
    void ReadOptional(SS7Parameter code);
    // Adds the record; false when it was absent.
    bool Read(SS7Parameter code, ISUPForm form);
    void Fail(const char* reason, SS7Parameter code);
    void CopyNatureOfConnection();

    ISUPMessage& message;
    const ISUPMessageRow& row;
    RxProtocolMsg& rx;
    bool wellFormed = true;
};
