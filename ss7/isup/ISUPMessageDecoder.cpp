#include "ss7/isup/ISUPMessageDecoder.h"

#include "ss7/isup/ISUPCircuit.h"
#include "ss7/isup/ISUPCodecLog.h"
#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/ISUPParameterCodec.h"
#include "ss7/isup/RxProtocolMsg.h"
#include "ss7/isup/STD/ISUPIndicatorParameters.h"

ISUPMessageDecoder::ISUPMessageDecoder(ISUPMessage& message, const ISUPMessageRow& row,
                                       RxProtocolMsg& rx)
    : message(message), row(row), rx(rx) {}

bool ISUPMessageDecoder::Decode() {
    for (SS7Parameter code : row.fixed)
        ReadMandatory(code, ISUPForm::Fixed);
    for (SS7Parameter code : row.variable)
        ReadMandatory(code, ISUPForm::Variable);
    if (row.readsOptionalPointer) {
        if (!rx.ReadOptionalPointer())
            Fail("optional part pointer past the end", SS7Parameter::EndOfOptionalParameters);
        for (SS7Parameter code : row.optional)
            ReadOptional(code);
        ReadOptional(SS7Parameter::EndOfOptionalParameters);
    }
    if (row.type == SS7Message::IAM && message.GetType() == SS7Message::IAM)
        CopyNatureOfConnection();
    return wellFormed;
}

void ISUPMessageDecoder::ReadMandatory(SS7Parameter code, ISUPForm form) {
    if (!Read(code, form))
        Fail("mandatory parameter missing or cut short", code);
}

void ISUPMessageDecoder::ReadOptional(SS7Parameter code) {
    Read(code, ISUPForm::Optional);
}

bool ISUPMessageDecoder::Read(SS7Parameter code, ISUPForm form) {
    ISUPParameterCodec::Decoded decoded =
        ISUPParameterCodec::Decode(rx, *FindParameterRow(ToOctet(code)), form);
    if (!decoded.parameter)
        return false;
    if (!decoded.wellFormed)
        Fail("malformed content", code);
    message.AddParameter(std::move(decoded.parameter));
    return true;
}

void ISUPMessageDecoder::Fail(const char* reason, SS7Parameter code) {
    wellFormed = false;
    ISUPMessageLog().Warning("%s malformed: %s (%s)", SS7MessageName(message.GetType()), reason,
                             SS7ParameterName(ToOctet(code)));
}

// The continuity check procedures read the last IAM's indicators from the
// circuit.
void ISUPMessageDecoder::CopyNatureOfConnection() {
    ISUPCircuit* circuit = message.GetCircuit();
    auto* indicators = message.Get<ISUPNatureOfConnectionInd>();
    if (circuit && indicators)
        circuit->natureOfConnection = *indicators;
}
