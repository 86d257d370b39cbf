#include "board/Core/R2/KR2Port.h"

#include <atomic>
#include <deque>
#include <mutex>

#include "ROzozi/TimerManager.h"
#include "board/Common/RivizRecords/KDspRecords.h"
#include "board/Core/CommandHandlers.h"
#include "board/Core/Dsp/DspChannelOps.h"
#include "board/Core/KRivizClient.h"
#include "board/Core/MtFramerManager.h"

namespace {

std::atomic<KR2Port*> installed{nullptr};

// The framer's writes of the R2 channels leave the channel's lock behind:
// the framer thread holds the framer's lock when it hands CAS bits to a
// channel, so a channel that took the framer's lock under its own could
// deadlock against it. They run in order on the timer thread, on the pass
// after they were asked for.
struct KFramerWrite {
    bool audio;
    uint32_t link, position;
    uint8_t value;
};
std::mutex writeLock;
std::deque<KFramerWrite> writes;
bool drainArmed = false;

void Perform(const KFramerWrite& w) {
    if (w.audio)
        SwitchTrunkAudio(w.link, w.position, w.position, w.value);
    else
        MtFramerManager::CASSetLineState(w.link, w.position, w.value);
}

void DrainWrites(void*) {
    for (;;) {
        KFramerWrite next;
        {
            std::lock_guard<std::mutex> hold(writeLock);
            if (writes.empty()) {
                drainArmed = false;
                return;
            }
            next = writes.front();
            writes.pop_front();
        }
        Perform(next);
    }
}

void Defer(const KFramerWrite& write) {
    {
        std::lock_guard<std::mutex> hold(writeLock);
        writes.push_back(write);
        if (drainArmed)
            return;
        drainArmed = TimerManager::instance()->startTimer(0, nullptr, &DrainWrites) !=
                     TimerManager::INVALID_TIMER_ID;
        if (drainArmed)
            return;
    }
    // Without the timer service there is no other thread to run them.
    DrainWrites(nullptr);
}

}  // namespace

void KR2Port::SendEvent(const comm::KEnvelope& envelope) {
    KRiviz::SendEventEnvelope(envelope);
}

void KR2Port::SetCasBits(uint32_t link, uint32_t position, uint8_t abcd) {
    Defer({false, link, position, abcd});
}

void KR2Port::SwitchAudio(uint32_t link, uint32_t position, bool connect) {
    Defer({true, link, position, uint8_t(connect ? 1 : 0)});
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
