// The host's FXS commands: the line is the envelope id, checked against the
// FXS count before the payload is read; the manager checks it again against
// its group.

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/KEnvelope.h"
#include "board/Core/CommandHandlers.h"
#include "board/Core/VoicePathManager.h"

namespace {

// The u32 payload of a command for a valid FXS line.
bool ReadLineValue(const comm::KEnvelope& envelope, uint32_t& value) {
    if (!CheckCommandObject(KCommandObject::FxsLine, envelope))
        return false;
    rozozi::KPlainData<uint32_t> payload;
    if (!ReadCommandPayload(envelope, payload))
        return false;
    value = payload.value;
    return true;
}

}  // namespace

void FxsHandler::LineDistance(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    uint32_t distance = 0;
    if (ReadLineValue(envelope, distance))
        VoicePathManager::FXSLineDistance(envelope.id, distance);
}

void FxsHandler::RingControl(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    uint32_t on = 0;
    if (ReadLineValue(envelope, on))
        VoicePathManager::FXSRingControl(envelope.id, on);
}
