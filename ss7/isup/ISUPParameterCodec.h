#pragma once
// One parameter in one of its three places in a message (Q.763 1.3):
// mandatory fixed (content only), mandatory variable (pointer, length,
// content) or optional (code, length, content).

#include <memory>
#include <optional>
#include <vector>

#include "ss7/isup/STD/ISUPParameterTable.h"

class RxProtocolMsg;
class TxProtocolMsg;

class ISUPParameterCodec {
public:
    // Writes the parameter; override octets of the right size (any size for
    // variable content) are sent in place of its fields. parameter may be
    // null when only an override exists for the code.
    static void Encode(TxProtocolMsg& tx, const ISUPParameterRow& row,
                       const ISUPParameter* parameter, ISUPForm form,
                       const std::vector<uint8_t>& override);

    struct Decoded {
        std::unique_ptr<ISUPParameter> parameter;  // null when absent
        bool wellFormed = true;
    };
    // Finds the parameter at the cursor (fixed, variable) or in the optional
    // part and reads it; the fixed and variable forms move the cursor on.
    static Decoded Decode(RxProtocolMsg& rx, const ISUPParameterRow& row, ISUPForm form);

private:
    static void EncodeContent(TxProtocolMsg& tx, const ISUPParameterRow& row,
                              const ISUPParameter* parameter, const std::vector<uint8_t>& override);
    // The content's position and size, or no value when absent.
    struct Found {
        unsigned start = 0;
        unsigned size = 0;
    };
    static std::optional<Found> Locate(RxProtocolMsg& rx, const ISUPParameterRow& row,
                                       ISUPForm form);
};
