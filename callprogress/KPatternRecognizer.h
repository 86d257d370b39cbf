#pragma once
// Follows one tone pattern through the tones that end on a media-server
// channel: tolerates durations within the analytics' tolerance, merges the
// fragments of one tone (at most three, when merging is allowed), skips
// pattern tones shorter than the time tolerance, and lets one long tone
// cover several pattern tones. A second, later-started match (the fallback)
// takes over when the current one fails. Its owner's lock guards it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ROzozi/KLogger.h"
#include "callprogress/KPattern.h"

class KPatternRecognizer {
public:
    static KLogger logger;

    // Reads the analytics' tolerances and merge switch now, once.
    KPatternRecognizer(const KPattern& pattern, uint32_t device, uint32_t channel);
    virtual ~KPatternRecognizer() = default;

    // One ended tone, and the tone that ended before it.
    void recognize(KTone current, KTone previous);
    // A tone begins while only the last pattern tone is left.
    void validateLastTone(const KTone& tone);
    bool wasRecognized();
    void validatePatternLastTone();
    int32_t getRecognizedDuration() const { return matchedDuration; }
    void startWaiting(uint32_t ms);
    void invalidateWaiting() { deadline = 0; }
    void restart();

    const KPattern& getPattern() const { return pattern; }
    bool isWaitingLastTone() const { return waitingLastTone; }
    bool isRecognized() const { return recognized; }

private:
    void increaseIterator(const KTone& tone);
    double mergeReceivedTones(KTone& tone);
    void mergePatternTones(const KTone& tone);
    bool AtEnd() const { return position >= pattern.tones.size(); }
    void Trace(const char* format, ...) KPRINTF_FORMAT(2, 3);

    KPattern pattern;
    bool recognized = false;
    bool waitingLastTone = false;
    uint32_t deadline = 0;  // tick; 0 none
    int32_t matchedDuration = 0;
    uint32_t mergeLimit;
    uint32_t timeTolerance;
    double minimumCompatibility;
    uint32_t device, channel;
    size_t position = 0;  // the pattern tone to match next
    size_t fallback = 0;
    std::vector<KTone> mergeBuffer;
};
