/*
 * Moves a position through the tones of one pattern as ended tones arrive, and marks the pattern
 * recognised once the position passes the last tone. A received tone that fits goes to
 * increaseIterator, one that is too short or too long to the merge methods, and a different one
 * longer than the time tolerance to restart. When one pattern tone is left, validateLastTone can
 * set a deadline as that tone begins, and wasRecognized, which the owner polls, completes the
 * match once the deadline has passed.
 */
#include "callprogress/KPatternRecognizer.h"

#include <cstdarg>

#include "ROzozi/KHostSystem.h"
#include "callprogress/Config/ZARUAnalyticsConfig.h"
#include "callprogress/KAnalysisLog.h"
#include "callprogress/KAnalysisSections.h"

KLogger KPatternRecognizer::logger(klsVX9, klVX9CallAnalyzer, "ANALYZER", "analytics.recognizer");

namespace {
// Fragments of one received tone that may be merged when merging is on.
constexpr uint32_t kMergeLimit = 3;
}  // namespace

KPatternRecognizer::KPatternRecognizer(const KPattern& pattern, uint32_t device, uint32_t channel)
    : pattern(pattern), device(device), channel(channel) {
    const auto settings = SectionValues<config::ZARUAnalyticsConfig>();
    mergeLimit = settings->CanMergeTones ? kMergeLimit : 0;
    timeTolerance = settings->TimeTolerance;
    // A tolerance of 10 percent gives 0.9: for a range of 900 to 1100 ms, 1200 ms scores 0.92 and
    // fits, 800 ms scores 0.89 and does not.
    minimumCompatibility = 1.0 - settings->TimeTolerancePercentage / 100.0;
}

void KPatternRecognizer::Trace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    KAnalysisLog::Write(logger, klTrace, device, channel, format, args);
    va_end(args);
}

void KPatternRecognizer::recognize(KTone current, KTone previous) {
    if (recognized)
        return;
    deadline = 0;
    const std::vector<KPatternTone>& tones = pattern.tones;
    // The owner has joined the two reports of one tone: its first part may
    // have been taken for the pattern tone before.
    if (current.isEqual(previous)) {
        mergeBuffer.clear();
        if (position != 0 && tones[position - 1].isEqual(previous))
            --position;
    }
    // Tracks a second match that began inside the current one. For the pattern A B A C and the
    // tones A B A B, the second A moves fallback to 1 and the second B to 2; that B then fails
    // against C, and restart resumes at position 2 instead of 0.
    if (position != 0) {
        const KPatternTone& next = tones[fallback];
        if (next.isEqual(current) && next.compatibility(current) >= minimumCompatibility)
            fallback = std::min(fallback + 1, tones.size() - 1);
        else
            fallback = 0;
    }
    // Skips a pattern tone too short to be reliably reported. The test on position + 1 keeps
    // tones[position] valid for the code below.
    if (!tones[position].isEqual(current) && tones[position].minimum <= timeTolerance &&
        position + 1 < tones.size() && tones[position + 1].isEqual(current))
        increaseIterator(current);
    const double ratio = mergeBuffer.empty() ? 1.0 : mergeReceivedTones(current);
    // The fragments do not yet reach the minimum, so wait for more. If a restart has emptied the
    // buffer, the same tone is instead tried at the new position.
    if (recognized || (!mergeBuffer.empty() && ratio == 0))
        return;
    const double compatibility = static_cast<double>(tones[position].compatibility(current));
    if (compatibility >= minimumCompatibility) {
        mergeBuffer.clear();
        increaseIterator(current);
    } else if (compatibility != 0) {
        mergePatternTones(current);
    } else if (current.duration > timeTolerance) {
        restart();  // another tone; a shorter one is only noise
    }
}

void KPatternRecognizer::increaseIterator(const KTone& tone) {
    const KPatternTone& expected = pattern.tones[position];
    // The tone texts are only built for a line that is written.
    if (logger.IsActive(klTrace))
        Trace("[%s] Validating %s ( %ims - %ims ) with tone %s ( %ims )", pattern.name.c_str(),
              expected.getToneStr().c_str(), static_cast<int>(expected.minimum),
              static_cast<int>(expected.maximum), tone.getToneStr().c_str(),
              static_cast<int>(tone.duration));
    matchedDuration += static_cast<int32_t>(tone.duration);
    ++position;
    // A pattern of one tone does not pass through this state: its position goes from 0 straight to
    // the end.
    if (position + 1 == pattern.tones.size()) {
        Trace("[%s] waiting last tone", pattern.name.c_str());
        waitingLastTone = true;
    } else if (AtEnd()) {
        mergeBuffer.clear();
        recognized = true;
    }
}

// Adds the tone to the fragments and, once they reach the minimum, hands their total back in
// tone.duration. For a range of 900 to 1100 ms, 400 ms, 30 ms of noise and 500 ms give 930 ms with
// a share of 900 / 930 = 0.97.
double KPatternRecognizer::mergeReceivedTones(KTone& tone) {
    const KPatternTone& expected = pattern.tones[position];
    if (mergeBuffer.size() >= mergeLimit ||
        (!expected.isEqual(tone) && tone.duration >= timeTolerance)) {
        restart();
        return 0;
    }
    mergeBuffer.push_back(tone);
    const KDetectionTone kind = expected.kind;
    const uint32_t minimum = expected.minimum, maximum = expected.maximum;
    uint32_t total = 0, same = 0;
    bool restarted = false;
    const std::vector<KTone> fragments = mergeBuffer;  // restart empties the buffer
    for (const KTone& fragment : fragments) {
        total += fragment.duration;
        if (fragment.kind == kind)
            same += fragment.duration;
        if (total > maximum && !restarted) {
            restart();
            restarted = true;
        }
    }
    if (total < minimum)
        return 0;
    tone.duration = total;
    if (minimum < total && total < maximum)
        mergeBuffer.clear();
    return total == 0 ? 0 : static_cast<double>(same) / total;
}

void KPatternRecognizer::mergePatternTones(const KTone& tone) {
    const std::vector<KPatternTone>& tones = pattern.tones;
    // With merging off the fragment is still stored, but the limit of 0 makes the next tone
    // restart the match.
    if (tone.duration <= tones[position].maximum) {
        // Too short for the pattern tone: maybe the first fragment of it.
        if (mergeBuffer.empty() && tone.duration < tones[position].minimum && position != 0)
            mergeBuffer.push_back(tone);
        return;
    }
    // One received tone that covers several pattern tones.
    uint64_t minima = 0, maxima = 0;
    // A tone of 2100 ms can cover pattern tones of 900-1100, 50-60 and 900-1100 ms: the minima add
    // up to 1850 and the maxima to 2260, so the match stands. With merging off nothing is taken,
    // maxima stays 0 and restart is called.
    for (uint32_t taken = 0; !AtEnd() && maxima < tone.duration && taken < mergeLimit; ++taken) {
        const KPatternTone& expected = tones[position];
        if (!expected.isEqual(tone) && expected.minimum > timeTolerance)
            break;
        const uint32_t minimum = expected.minimum, maximum = expected.maximum;
        increaseIterator(tone);
        if (recognized)
            return;
        minima += minimum;
        maxima += maximum;
    }
    if (minimumCompatibility * minima > tone.duration)
        restart();
    else if (tone.duration * minimumCompatibility > maxima && !AtEnd())
        restart();
}

void KPatternRecognizer::restart() {
    // Nothing has been matched since the last restart, so position, fallback and the fragments
    // stay as they are.
    if (matchedDuration == 0)
        return;
    Trace("[%s] restarted", pattern.name.c_str());
    position = fallback;
    fallback = 0;
    deadline = 0;
    mergeBuffer.clear();
    matchedDuration = 0;
    recognized = false;
    waitingLastTone = false;
}

void KPatternRecognizer::validateLastTone(const KTone& tone) {
    if (!mergeBuffer.empty() || recognized)
        return;
    const KPatternTone& last = pattern.tones.back();
    // The last tone counts once it has lasted its minimum; its end need not be awaited.
    if (last.isEqual(tone))
        startWaiting(last.minimum);
    else
        restart();
}

bool KPatternRecognizer::wasRecognized() {
    if (deadline != 0 && !recognized)
        validatePatternLastTone();
    return recognized;
}

void KPatternRecognizer::validatePatternLastTone() {
    // Wrap-safe: the deadline is still ahead while the difference is negative.
    if (static_cast<int32_t>(KHostSystem::GetTick() - deadline) < 0)
        return;
    Trace("Found %s with timer", pattern.name.c_str());
    recognized = true;
    // The tone is still sounding, so its minimum stands in for its duration.
    matchedDuration += static_cast<int32_t>(pattern.tones.back().minimum);
    deadline = 0;
}

void KPatternRecognizer::startWaiting(uint32_t ms) {
    deadline = KHostSystem::GetTick() + ms;
    if (deadline == 0)
        deadline = 1;  // 0 means none
}
