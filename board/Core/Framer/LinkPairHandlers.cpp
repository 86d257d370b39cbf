// The host's link commands beyond configuration and start/stop: clock
// reference, CRC-4, error counter clearing, trunk audio routing, the link
// pairs' by-pass relays, reading CAS bits, and HDLC frames. Each hands its
// work to the framer manager, which answers by events.
#include <atomic>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/KEnvelope.h"
#include "board/Common/RivizRecords/KDspRecords.h"
#include "board/Common/RivizRecords/KLinkRecords.h"
#include "board/Common/RivizRecords/KRivizCodes.h"
#include "board/Common/RivizRecords/KRivizEnvelope.h"
#include "board/Core/BoardLoggers.h"
#include "board/Core/CommandHandlers.h"
#include "board/Core/Dsp/DspChannelOps.h"
#include "board/Core/KRivizClient.h"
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

void LinkHandler::RetrieveConfig(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    DeviceLogFormat(Monitor::Debug, "LinkConfigRetrieve( %u ): not implemented on the module",
                    envelope.group);
}

void LinkHandler::RequestErrorCounters(KRiviz::KRivizClient* client, comm::KEnvelope& envelope) {
    KRiviz::KLinkErrorsMsg errors;
    MtFramerManager::ReadErrorCounters(envelope.group, errors.counters);
    // The answer to a command that just arrived: straight to the client,
    // not through the event sending that waits for the host's readiness.
    if (client)
        client->Send(KRiviz::KRivizEnvelope(KRiviz::Evt::LINK_ERRORS, envelope.group, 0, errors));
}

namespace {

// The position's MFC detection trigger, taken (tested and cleared) at once,
// as the framer thread may take it at the same time.
bool TakeTrigger(uint32_t link, uint32_t position) {
    std::atomic_ref<uint8_t> trigger((*CASHandler::TriggerVector)[link][position]);
    return trigger.exchange(0) != 0;
}

constexpr uint8_t kForwardBits = 0x0C;
constexpr uint32_t kPositions = 30;

}  // namespace

void CASHandler::SetDetectionTrigger(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    const uint32_t link = envelope.group, position = envelope.id;
    if (!TriggerVector || link >= TriggerVector->size() || position >= kPositions)
        return;
    std::atomic_ref<uint8_t>((*TriggerVector)[link][position]).store(1);
    const uint8_t bits = MtFramerManager::CASQuietlyGetLineState(link, position);
    if ((bits & kForwardBits) != 0 || !TakeTrigger(link, position))
        return;
    // The two links of a pair carry the two directions of one trunk.
    const uint32_t channel = link * kPositions + position;
    DspEnableMfcHiDetection(channel);
    DspEnableMfcLoDetection(link % 2 == 0 ? channel + kPositions : channel - kPositions);
}

bool CASHandler::ExamineTrigger(uint32_t link, uint32_t position, uint8_t bits) {
    if (!TriggerVector || link >= TriggerVector->size() || position >= kPositions)
        return false;
    if (std::atomic_ref<uint8_t>((*TriggerVector)[link][position]).load() == 0)
        return false;
    const uint8_t forward = bits & kForwardBits;
    if (forward != 0 && forward != kForwardBits)
        return false;
    if (!TakeTrigger(link, position))
        return false;
    const uint32_t channel = link * kPositions + position;
    if (forward == kForwardBits)
        DspEnableMfcLoDetection(channel);
    else
        DspEnableMfcHiDetection(channel);
    return true;
}
