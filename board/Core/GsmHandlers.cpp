// The host's modem commands: each checks the modem (the envelope id), reads
// its payload and calls one operation of the modem manager.
#include "ROzozi/KEnvelope.h"
#include "board/Core/CommandHandlers.h"
#include "board/Core/ModemManager.h"

namespace {

bool ModemAddressed(const comm::KEnvelope& envelope) {
    return CheckCommandObject(KCommandObject::Modem, envelope);
}

// The one-byte payload of the command (a bool or a char on the host), when
// the modem is valid; read as a byte, whatever value the host put there.
bool ReadByte(const comm::KEnvelope& envelope, uint8_t& value) {
    rozozi::KPlainData<uint8_t> record;
    if (!ModemAddressed(envelope) || !ReadCommandPayload(envelope, record))
        return false;
    value = record.value;
    return true;
}

}  // namespace

void GsmHandler::Enable(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    if (ModemAddressed(envelope))
        ModemEnable(envelope.id);
}

void GsmHandler::Disable(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    if (ModemAddressed(envelope))
        ModemDisable(envelope.id);
}

void GsmHandler::ATCommand(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    rozozi::KBufferHolder command;
    if (ModemAddressed(envelope) && ReadCommandPayload(envelope, command))
        ModemSendAT(envelope.id, command);
}

void GsmHandler::SimClientControl(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    uint8_t value = 0;
    if (ReadByte(envelope, value))
        ::SimClientControl(envelope.id, value);
}

void GsmHandler::AdjustBaudRate(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    if (ModemAddressed(envelope))
        ModemAdjustBaudRate(envelope.id);
}

void GsmHandler::GsmLedControl(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    uint8_t state = 0;
    if (ReadByte(envelope, state))
        ModemLedControl(envelope.id, state);
}
