#include "ss7/isup/ISUPMessageEncoder.h"

#include <algorithm>

#include "ROzozi/KBaseException.h"
#include "ss7/isup/ISUPCircuit.h"
#include "ss7/isup/ISUPCodecLog.h"
#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/ISUPParameterCodec.h"
#include "ss7/isup/TxProtocolMsg.h"

ISUPMessageEncoder::ISUPMessageEncoder(const ISUPMessage& message, const ISUPMessageRow& row,
                                       TxProtocolMsg& tx)
    : message(message),
      row(row),
      tx(tx),
      overrides(row.overrides == ISUPOverrides::None ? std::string()
                                                     : std::string(message.GetOverrideText())) {}

int ISUPMessageEncoder::Encode() {
    try {
        Start();
        for (SS7Parameter code : row.fixed)
            WriteMandatory(code, ISUPForm::Fixed);
        tx.ReservePointers(static_cast<unsigned>(row.variable.size()) + 1);
        for (SS7Parameter code : row.variable)
            WriteMandatory(code, ISUPForm::Variable);
        WriteOptionalPart();
        return static_cast<int>(tx.SifLength());
    } catch (const KBaseException& e) {
        if (!tx.Measures())
            ISUPMessageLog().Error("%s not encoded: %s", SS7MessageName(row.type), e.what());
        throw;
    }
}

void ISUPMessageEncoder::Start() {
    uint8_t type = static_cast<uint8_t>(row.type);
    if (message.GetCircuit())
        tx.Init(type, *message.GetCircuit());
    else if (row.withoutCircuit)
        tx.Init(type);
    else
        throw KBaseException("%s | Needs the message's circuit", "Encode");
}

// A message without one of its mandatory parameters would be malformed.
void ISUPMessageEncoder::WriteMandatory(SS7Parameter code, ISUPForm form) {
    if (!message.GetParameter(code) && !overrides.ParameterExists(ToOctet(code)))
        throw KBaseException("%s | Mandatory parameter missing: %s", "Encode",
                             SS7ParameterName(ToOctet(code)));
    Write(code, form);
}

void ISUPMessageEncoder::Write(SS7Parameter code, ISUPForm form) {
    const ISUPParameterRow& parameter = *FindParameterRow(ToOctet(code));
    ISUPParameterCodec::Encode(tx, parameter, message.GetParameter(code), form,
                               overrides.GetValue(ToOctet(code)));
}

// Override entries count only for the parameters this type carries, unless
// the type sends every leftover entry: an entry that is never written must
// not open an empty optional part.
bool ISUPMessageEncoder::OptionalPartPresent() const {
    if (row.overrides == ISUPOverrides::AppendLeftovers && !overrides.Empty())
        return true;
    return std::any_of(row.optional.begin(), row.optional.end(), [this](SS7Parameter code) {
        return message.GetParameter(code) || overrides.ParameterExists(ToOctet(code));
    });
}

void ISUPMessageEncoder::WriteOptionalPart() {
    if (!OptionalPartPresent()) {
        tx.SkipPointer();
        ReportUnsentOverrides();
        return;
    }
    tx.FillPointer();
    for (SS7Parameter code : row.optional)
        if (message.GetParameter(code) || overrides.ParameterExists(ToOctet(code)))
            Write(code, ISUPForm::Optional);
    if (row.overrides == ISUPOverrides::AppendLeftovers)
        tx.EncodeLeftoverParams(overrides);
    else
        ReportUnsentOverrides();
    if (message.GetParameter(SS7Parameter::EndOfOptionalParameters))
        tx.Append(0);
}

void ISUPMessageEncoder::ReportUnsentOverrides() const {
    for (const auto& [code, octets] : overrides.Entries())
        ISUPParameterLog().Warning("%s does not carry parameter 0x%02X: its override is not sent",
                                   SS7MessageName(row.type), code);
}
