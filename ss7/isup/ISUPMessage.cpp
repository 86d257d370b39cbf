/*
 * Holds a message's parameter records in the order they were added and converts them to and from
 * octets by table. The message type selects a layout row, and a short-lived encoder or decoder
 * built from the message, that row and the buffer does the work. Lookup and removal go by
 * parameter code, while the parameter table decides what a copy carries.
 */
#include "ss7/isup/ISUPMessage.h"

#include <algorithm>

#include "ROzozi/KBaseException.h"
#include "ss7/isup/ISUPCircuitDirectory.h"
#include "ss7/isup/ISUPCodecLog.h"
#include "ss7/isup/ISUPMessageDecoder.h"
#include "ss7/isup/ISUPMessageEncoder.h"
#include "ss7/isup/RxProtocolMsg.h"
#include "ss7/isup/STD/ISUPMessageTable.h"
#include "ss7/isup/STD/ISUPParameterTable.h"

ISUPMessage::ISUPMessage(SS7Message type) : type(type) {}

ISUPMessage::ISUPMessage(SS7Message type, ISUPCircuit& circuit) : circuit(&circuit), type(type) {}

ISUPMessage::ISUPMessage(SS7Message type, uint32_t circuitId, ISUPCircuitDirectory& directory)
    : circuit(directory.GetCircuit(circuitId)), type(type) {}

ISUPMessage::ISUPMessage(const ISUPMessage& other)
    : circuit(other.circuit), type(other.type), overrideText(other.overrideText) {
    // The new list is still empty here, so appending gives exactly the copyable records, in their
    // original order.
    CopyParameters(&other);
}

ISUPMessage::~ISUPMessage() = default;

ISUPParameter* ISUPMessage::GetParameter(SS7Parameter code) const {
    for (const auto& parameter : parameters)
        if (parameter->GetCode() == code)
            return parameter.get();
    return nullptr;
}

void ISUPMessage::AddParameter(std::unique_ptr<ISUPParameter> parameter) {
    if (parameter)
        parameters.push_back(std::move(parameter));
}

void ISUPMessage::RemoveParameter(SS7Parameter code) {
    // Stops at the first match; a later record with the same code then becomes the one
    // GetParameter returns.
    auto found = std::find_if(parameters.begin(), parameters.end(), [code](const auto& parameter) {
        return parameter->GetCode() == code;
    });
    if (found != parameters.end())
        parameters.erase(found);
}

void ISUPMessage::CopyParameters(const ISUPMessage* other) {
    for (const auto& parameter : other->parameters) {
        const ISUPParameterRow* row = FindParameterRow(static_cast<uint32_t>(parameter->GetCode()));
        // A code without a table row is skipped silently. Records already in this message stay in
        // front, so they win over copies with the same code.
        if (row && row->copied)
            AddParameter(row->copy(*parameter));
    }
}

bool ISUPMessage::IsValid(uint32_t type) {
    return SS7MessageIsCoded(type);
}

int ISUPMessage::Encode(TxProtocolMsg& tx) const {
    return EncodeAs(type, tx);
}

bool ISUPMessage::Decode(RxProtocolMsg& rx) {
    // This check must precede DecodeAs, which dereferences the row without testing it. An unknown
    // type gives false here, whereas EncodeAs raises.
    if (!FindMessageRow(type)) {
        ISUPMessageLog().Warning("Message type 0x%02X has no decoder", static_cast<unsigned>(type));
        return false;
    }
    return DecodeAs(type, rx);
}

bool ISUPMessage::DecodeUnrecognizedMsg(RxProtocolMsg& rx) {
    // The fixed row bypasses the lookup by type, so a type that Decode refuses can still be read.
    return ISUPMessageDecoder(*this, UnrecognizedMessageRow(), rx).Decode();
}

int ISUPMessage::EncodeAs(SS7Message layout, TxProtocolMsg& tx) const {
    const ISUPMessageRow* row = FindMessageRow(layout);
    if (!row) {
        ISUPMessageLog().Error("Message type 0x%02X has no encoder", static_cast<unsigned>(layout));
        throw KBaseException("%s | No encoder for message type 0x%02X", "Encode",
                             static_cast<unsigned>(layout));
    }
    return ISUPMessageEncoder(*this, *row, tx).Encode();
}

bool ISUPMessage::DecodeAs(SS7Message layout, RxProtocolMsg& rx) {
    return ISUPMessageDecoder(*this, *FindMessageRow(layout), rx).Decode();
}
