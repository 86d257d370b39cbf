#pragma once
// Base of every ISUP parameter record: one subclass per Q.763 parameter code.
// The records are plain values; their octets are read and written by the rows
// of the parameter table (STD/ISUPParameterTable.h).

#include <cstddef>
#include <cstdint>

#include "ss7/isup/ISUPCodecLog.h"
#include "ss7/isup/SS7Parameter.h"
#include "ss7/isup/SS7Message.h"

class ISUPParameter {
public:
    virtual ~ISUPParameter() = default;

    SS7Parameter GetCode() const { return code; }
    // True for the codes that have a parameter class.
    static bool IsValid(uint32_t code);

protected:
    explicit ISUPParameter(SS7Parameter code) : code(code) {}
    ISUPParameter(const ISUPParameter&) = default;
    ISUPParameter& operator=(const ISUPParameter&) = default;

private:
    SS7Parameter code;
};

// The content octets of one received parameter (after its code and length
// octets, or its length octet), and the type of the message that carries it.
// Every read is bounded by the parameter's length.
struct ISUPContent {
    const uint8_t* octets = nullptr;
    size_t size = 0;
    SS7Message messageType = SS7Message::IAM;

    bool Has(size_t i) const { return i < size; }
    uint8_t operator[](size_t i) const {
        if (i >= size)
            ThrowOutOfBounds(static_cast<unsigned>(i));
        return octets[i];
    }
};
