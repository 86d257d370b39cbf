#include "board/Core/DspEvents.h"

#include <atomic>

#include "board/Core/BoardLoggers.h"

namespace {
std::atomic<KDspEventTarget*> installed{nullptr};
}

void ReportDspEventData(uint32_t count, const uint16_t* words) {
    KDspEventTarget::Current().ReportDspEventData(count, words);
}

void OnDspEvent(uint32_t channel, uint32_t value) {
    KDspEventTarget::Current().OnDspEvent(channel, value);
}

// Placeholder: the control-protocol client carries no events yet, so the
// frame stays on the module; the line shows where it stopped.
void KDspEventTarget::ReportDspEventData(uint32_t count, const uint16_t*) {
    DeviceLogFormat(Monitor::Debug,
                    "DSP_EVENT_DATA_RECV of %u words not sent: the control client has no "
                    "event channel yet",
                    count);
}

// Placeholder: no link runs board R2 until the R2 engine takes MFC digits.
void KDspEventTarget::OnDspEvent(uint32_t channel, uint32_t value) {
    DeviceLogFormat(Monitor::Debug, "MFC digit %u on DSP channel %u dropped: no board R2 engine",
                    value & 0xFF, channel);
}

KDspEventTarget& KDspEventTarget::Current() {
    static KDspEventTarget core;
    KDspEventTarget* target = installed.load(std::memory_order_acquire);
    return target ? *target : core;
}

void KDspEventTarget::Install(KDspEventTarget* target) {
    installed.store(target, std::memory_order_release);
}
