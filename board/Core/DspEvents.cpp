/*
 * Passes what the DSP reports to the target in force: an installed one, or else a core object that
 * sends event words to the host and in-range MFC signals onward.
 */
#include "board/Core/DspEvents.h"

#include <atomic>

#include "board/Core/EventSenders.h"
#include "board/Core/PravikEnv.h"

namespace {
std::atomic<KDspEventTarget*> installed{nullptr};
}

void ReportDspEventData(uint32_t count, const uint16_t* words) {
    KDspEventTarget::Current().ReportDspEventData(count, words);
}

void OnDspEvent(uint32_t channel, uint32_t value) {
    KDspEventTarget::Current().OnDspEvent(channel, value);
}

void KDspEventTarget::ReportDspEventData(uint32_t count, const uint16_t* words) {
    NotifyDspEventData(count, words);
}

void KDspEventTarget::OnDspEvent(uint32_t channel, uint32_t value) {
    if (channel < PravikEnv::GetAudioChannelCount())
        OnDspMfcDetected(channel, value);
}

KDspEventTarget& KDspEventTarget::Current() {
    static KDspEventTarget core;
    // Acquire pairs with the release in Install: a thread that sees the pointer also sees the
    // finished target.
    KDspEventTarget* target = installed.load(std::memory_order_acquire);
    return target ? *target : core;
}

void KDspEventTarget::Install(KDspEventTarget* target) {
    installed.store(target, std::memory_order_release);
}
