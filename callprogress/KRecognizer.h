#pragma once
// Collects the on and off times of the call-progress tones of a channel and
// matches them against the cadences of the CallProgress section; decides
// the continuous-tone and silence time-outs of the call progress. Called by
// its owner only (the channel's call progress), which serialises the calls.

#include <cstdint>
#include <optional>

#include "ROzozi/KLogger.h"
#include "callprogress/Config/KCadence.h"

// The dial stages of a call that call progress follows.
enum KDialStage : int32_t { kdsIdle = 0, kdsWaitDialTone = 1, kdsWaitConnect = 2, kdsConnected = 3 };

class KRecognizer {
public:
    static KLogger Logger;
    // Values matched at most; a ninth tone starts over.
    static constexpr int MaxIntervals = 16;
    static constexpr int IntervalSlots = 40;

    void Initialize() { Restart(); }
    void Restart();
    // One ended segment: kind (KDetectionTone) and duration in ms. The
    // cadence that the times now complete, if any.
    std::optional<KCadence> Recognize(int32_t kind, uint32_t duration);
    // 9 (EV_SEIZE_SUCCESS) when a tone has lasted longer than any cadence's.
    uint32_t CheckDialTone();
    // 10 (EV_SEIZE_FAIL), 3 (EV_CONNECT), 4 (EV_DISCONNECT) or 0.
    uint32_t CheckSilence(KDialStage stage, int32_t callStatus);
    void Trace(const char* format, ...) KPRINTF_FORMAT(2, 3);

    uint32_t device = 0;
    uint32_t channel = 0;
    uint32_t seizeTimeout = 0;  // ms
    // The silence time-outs run from here; the owner moves it on every report.
    uint32_t silenceReferenceTick = 0;
    int GetIntervalCount() const { return count; }
    const uint32_t* GetIntervals() const { return intervals; }

private:
    int count = 0;
    uint32_t lastToneTick = 0;
    uint32_t intervals[IntervalSlots] = {};
};
