#include "ss7/isup/ISUPParameterCodec.h"

#include <optional>

#include "ROzozi/KBaseException.h"
#include "ss7/isup/ISUPCodecLog.h"
#include "ss7/isup/RxProtocolMsg.h"
#include "ss7/isup/TxProtocolMsg.h"

void ISUPParameterCodec::EncodeContent(TxProtocolMsg& tx, const ISUPParameterRow& row,
                                       const ISUPParameter* parameter,
                                       const std::vector<uint8_t>& override) {
    if (!override.empty() && row.overridable && (row.size == 0 || override.size() == row.size)) {
        tx.Append(override);
        return;
    }
    std::unique_ptr<ISUPParameter> defaults;
    if (!override.empty())
        ISUPParameterLog().Warning("Override of %s ignored: %zu octets, the parameter has %u",
                                   row.name, override.size(), row.size);
    if (!parameter) {
        defaults = row.create();
        parameter = defaults.get();
    }
    row.encode(*parameter, tx);
}

void ISUPParameterCodec::Encode(TxProtocolMsg& tx, const ISUPParameterRow& row,
                                const ISUPParameter* parameter, ISUPForm form,
                                const std::vector<uint8_t>& override) {
    if (row.code == SS7Parameter::EndOfOptionalParameters) {
        tx.Append(0);
        return;
    }
    if (form == ISUPForm::Fixed) {
        EncodeContent(tx, row, parameter, override);
        return;
    }
    if (form == ISUPForm::Optional)
        tx.Append(ToOctet(row.code));
    else
        tx.FillPointer();
    unsigned lengthIndex = tx.SifLength();
    tx.Append(0);
    EncodeContent(tx, row, parameter, override);
    unsigned size = tx.SifLength() - lengthIndex - 1;
    if (size > 0xFF)
        throw KBaseException("%s | %s of %u octets, at most 255", "Encode", row.name, size);
    tx.Byte(lengthIndex) = static_cast<uint8_t>(size);
}

std::optional<ISUPParameterCodec::Found> ISUPParameterCodec::Locate(RxProtocolMsg& rx,
                                                                    const ISUPParameterRow& row,
                                                                    ISUPForm form) {
    const unsigned end = rx.SifLength();
    switch (form) {
        case ISUPForm::Fixed: {
            unsigned start = rx.Cursor();
            rx.Byte(start);
            if (row.size > end - start)
                return std::nullopt;
            rx.Advance(row.size);
            return Found{start, row.size};
        }
        case ISUPForm::Variable: {
            unsigned pointerIndex = rx.Cursor();
            unsigned lengthIndex = pointerIndex + rx.Byte(pointerIndex);
            unsigned size = rx.Byte(lengthIndex);
            rx.Advance(1);
            if (size > end - lengthIndex - 1)
                return std::nullopt;
            return Found{lengthIndex + 1, size};
        }
        case ISUPForm::Optional: {
            std::optional<unsigned> code = rx.FindParameter(ToOctet(row.code));
            if (!code)
                return std::nullopt;
            if (row.code == SS7Parameter::EndOfOptionalParameters)
                return Found{*code, 0};
            return Found{*code + 2, rx.Byte(*code + 1)};
        }
    }
    return std::nullopt;
}

ISUPParameterCodec::Decoded ISUPParameterCodec::Decode(RxProtocolMsg& rx,
                                                       const ISUPParameterRow& row, ISUPForm form) {
    std::optional<Found> found = Locate(rx, row, form);
    if (!found)
        return {};
    Decoded decoded{row.create(), true};
    decoded.wellFormed = row.decode(*decoded.parameter, rx.Content(found->start, found->size));
    return decoded;
}
