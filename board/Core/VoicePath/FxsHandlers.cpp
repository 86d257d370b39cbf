// The host's analog line commands: the line is the envelope id, checked
// against the count of its kind (FXS, or FXO and FXO-HI together) before the
// payload is read; the manager checks it again against its group.

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/KEnvelope.h"
#include "board/Common/RivizRecords/KRivizCodes.h"
#include "board/Core/CommandHandlers.h"
#include "board/Core/VoicePathManager.h"

namespace {

// The u32 payload of a command for a valid line of a kind.
bool ReadLineValue(KCommandObject kind, const comm::KEnvelope& envelope, uint32_t& value) {
    if (!CheckCommandObject(kind, envelope))
        return false;
    rozozi::KPlainData<uint32_t> payload;
    if (!ReadCommandPayload(envelope, payload))
        return false;
    value = payload.value;
    return true;
}

template <void (*Operation)(uint32_t, uint32_t)>
void WithValue(KCommandObject kind, comm::KEnvelope& envelope) {
    uint32_t value = 0;
    if (ReadLineValue(kind, envelope, value))
        Operation(envelope.id, value);
}

}  // namespace

void FxsHandler::LineDistance(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    WithValue<&VoicePathManager::FXSLineDistance>(KCommandObject::FxsLine, envelope);
}

void FxsHandler::RingControl(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    WithValue<&VoicePathManager::FXSRingControl>(KCommandObject::FxsLine, envelope);
}

void FxoHandler::LineImpedance(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    WithValue<&VoicePathManager::FXOLineImpedance>(KCommandObject::FxoLine, envelope);
}

void FxoHandler::HookControl(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    WithValue<&VoicePathManager::FXOHookControl>(KCommandObject::FxoLine, envelope);
}

void FxoHandler::Flash(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    WithValue<&VoicePathManager::FXOFlash>(KCommandObject::FxoLine, envelope);
}

void FxoHandler::GetLineState(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    if (CheckCommandObject(KCommandObject::FxoLine, envelope))
        VoicePathManager::FXOGetLineState(envelope.id);
}

void FxoHandler::HighImpedanceEventsControl(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    if (CheckCommandObject(KCommandObject::FxoLine, envelope))
        VoicePathManager::FXOHIHighImpedanceEventsControl(
            envelope.id, envelope.code == KRiviz::Cmd::FXOHI_HIGH_IMP_EVENTS_EN);
}
