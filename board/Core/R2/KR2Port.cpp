#include "board/Core/R2/KR2Port.h"

#include <atomic>

#include "board/Common/RivizRecords/KDspRecords.h"
#include "board/Core/CommandHandlers.h"
#include "board/Core/Dsp/DspChannelOps.h"
#include "board/Core/KRivizClient.h"
#include "board/Core/MtFramerManager.h"

namespace {
std::atomic<KR2Port*> installed{nullptr};
}

void KR2Port::SendEvent(const comm::KEnvelope& envelope) {
    KRiviz::SendEventEnvelope(envelope);
}

void KR2Port::SetCasBits(uint32_t link, uint32_t position, uint8_t abcd) {
    MtFramerManager::CASSetLineState(link, position, abcd);
}

void KR2Port::SwitchAudio(uint32_t link, uint32_t position, bool connect) {
    SwitchTrunkAudio(link, position, position, connect ? 1 : 0);
}

void KR2Port::SetMfcDetection(uint32_t channel, MfcDetection detection) {
    switch (detection) {
        case DetectNone:
            DspDisableMfcDetection(channel);
            break;
        case DetectForward:
            DspEnableMfcHiDetection(channel);
            break;
        case DetectBackward:
            DspEnableMfcLoDetection(channel);
            break;
    }
}

void KR2Port::SetInputVolume(uint32_t channel, int32_t volume) {
    DspInputVolumeCommand(channel, volume);
}

void KR2Port::ClearTone(uint32_t channel) {
    DspClearTone(channel);
}

void KR2Port::SendMfc(uint32_t channel, bool forward, uint32_t signal) {
    if (forward)
        DspSendMfcForward(channel, signal);
    else
        DspSendMfcBackward(channel, signal);
}

void KR2Port::StartCadence(uint32_t channel, const KRiviz::KGenerateCadenceMsg& cadence) {
    DspHandler::StartCadence(channel, cadence);
}

void KR2Port::StopCadence(uint32_t channel) {
    DspHandler::StopCadence(channel);
}

KR2Port& KR2Port::Current() {
    static KR2Port board;
    KR2Port* port = installed.load(std::memory_order_acquire);
    return port ? *port : board;
}

void KR2Port::Install(KR2Port* port) {
    installed.store(port, std::memory_order_release);
}
