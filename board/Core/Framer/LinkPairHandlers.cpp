// The host's link commands beyond configuration and start/stop: clock
// reference, CRC-4, error counter clearing, trunk audio routing, the link
// pairs' by-pass relays, reading CAS bits, and HDLC frames. Each hands its
// work to the framer manager, which answers by events.
#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/KEnvelope.h"
#include "board/Common/RivizRecords/KDspRecords.h"
#include "board/Core/BoardLoggers.h"
#include "board/Core/CommandHandlers.h"
#include "board/Core/EventSenders.h"
#include "board/Core/MtFramerManager.h"

void LinkHandler::EnableLineSync(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    rozozi::KPlainData<uint8_t> enable(0);
    if (ReadCommandPayload(envelope, enable))
        MtFramerManager::SetSyncMode(envelope.group, enable.value);
}

void LinkHandler::EnableCRC(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    rozozi::KPlainData<uint8_t> enable(0);
    if (ReadCommandPayload(envelope, enable))
        MtFramerManager::SetCRC(envelope.group, enable.value);
}

void LinkHandler::ClearErrorCounters(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    MtFramerManager::LinkClearErrors(envelope.group);
}

void LinkHandler::SetAudioPath(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    KRiviz::KAudioPathData path;
    if (ReadCommandPayload(envelope, path))
        SwitchTrunkAudio(envelope.id, path.channel, path.peerTimeslot, path.enable);
}

void LinkHandler::ByPassStart(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    rozozi::KPlainData<uint32_t> seconds(0);
    if (ReadCommandPayload(envelope, seconds))
        MtFramerManager::ByPassStart(envelope.id, seconds.value);
}

void LinkHandler::ByPassStop(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    MtFramerManager::ByPassStop(envelope.id);
}

void LinkHandler::ByPassSignal(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    MtFramerManager::ByPassSignal(envelope.id);
}

void LinkHandler::ByPassStatus(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    MtFramerManager::ByPassStatus(envelope.id);
}

void CASHandler::GetLineState(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    MtFramerManager::CASGetLineState(envelope.group, envelope.id);
}

void HdlcHandler::Request(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    rozozi::KBufferHolder frame;
    if (!ReadCommandPayload(envelope, frame))
        return;
    const uint8_t* bytes = frame.GetData();
    const uint32_t length = frame.GetSize();
    TraceHdlc("HdlcTx", envelope.group, envelope.id, bytes, length);
    MtFramerManager::SendHdlc(envelope.group, envelope.id, bytes, length);
}
