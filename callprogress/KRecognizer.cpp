/*
 * Gathers the alternating tone and gap times of call progress and compares them with the
 * configured cadences after each segment. Even slots of intervals hold tones and odd slots the
 * gaps after them, so count is 0 or odd between calls. Recognize stamps the tick that
 * CheckDialTone measures from, while CheckSilence measures from silenceReferenceTick, which the
 * owner also moves. Both checks move their own reference when they report, so a time-out must run
 * in full again before it repeats.
 */
#include "callprogress/KRecognizer.h"

#include <algorithm>
#include <cstdarg>
#include <iterator>

#include "ROzozi/KHostSystem.h"
#include "callprogress/Config/CallProgressConfig.h"
#include "callprogress/KAnalysisEvents.h"
#include "callprogress/KAnalysisLog.h"
#include "callprogress/KAnalysisSections.h"
#include "callprogress/KTone.h"

KLogger KRecognizer::Logger(klsVX9, klVX9CadenceRecog, "CAD_RECG", "call_control");

namespace {
using namespace KAnalysisEvents;
}  // namespace

void KRecognizer::Trace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    KAnalysisLog::Write(Logger, klTrace, device, channel, format, args);
    va_end(args);
}

void KRecognizer::Restart() {
    count = 0;
    lastToneTick = 0;
    silenceReferenceTick = KHostSystem::GetTick();
    std::fill(std::begin(intervals), std::end(intervals), 0u);
}

std::optional<KCadence> KRecognizer::Recognize(int32_t kind, uint32_t duration) {
    lastToneTick = KHostSystem::GetTick();
    // Collection starts with a call-progress tone; gaps and other kinds before it are ignored.
    if (count == 0) {
        if (kind == ktoneCallProgr && duration != 0) {
            intervals[0] = duration;
            count = 1;
        }
        return std::nullopt;
    }
    if (duration == 0)
        return std::nullopt;
    int values = 0;
    if (kind == ktoneCallProgr) {
        // Slot count is the gap after the previous tone, so the new tone goes one further and a
        // fresh gap opens behind it. After 200 on, 100 off, 200 on, the slots hold 200, 100, 200,
        // 0 and count is 3.
        intervals[count + 1] = duration;
        count += 2;
        intervals[count] = 0;
        if (count > MaxIntervals) {
            Trace("Cadence not recognized after %d intervals, retrying", MaxIntervals);
            count = 0;
            return std::nullopt;
        }
        values = count;
    } else {
        // Any other kind counts as gap time, and consecutive ones add up in the same slot.
        intervals[count] += duration;
        values = count + 1;
    }
    rozozi::kstring text;
    text.Format("Trying to recognize [%d", static_cast<int>(intervals[0]));
    for (int i = 1; i < values; ++i)
        text.AppendFormat(",%d", static_cast<int>(intervals[i]));
    Trace("%s]", text.c_str());
    const auto settings = SectionValues<config::CallProgressConfig>();
    bool possible = false;
    for (const KCadence& cadence : settings->cadences) {
        const int n = cadence.Match(intervals, values);
        if (n < count)
            continue;
        // The match must cover all the collected times and stop at a 0 entry of the cadence, which
        // marks its end. Otherwise the cadence remains possible and more times are awaited.
        if (static_cast<size_t>(n) < cadence.times.size() && cadence.times[n] == 0) {
            Trace("Cadence recognized!");
            return cadence;
        }
        possible = true;
    }
    if (!possible) {
        Trace("Could not recognize any cadence, restarting recognition.");
        Restart();
    }
    return std::nullopt;
}

uint32_t KRecognizer::CheckDialTone() {
    // As count is 0 or odd, the time-out runs only while no tone time is collected and some
    // segment has been reported since the last restart.
    if (lastToneTick == 0 || count % 2 == 1)
        return 0;
    const uint32_t limit = SectionValues<config::CallProgressConfig>()->DialTimeForContinuousTone;
    const uint32_t now = KHostSystem::GetTick();
    if (now - lastToneTick <= limit)
        return 0;
    lastToneTick = now;
    Trace("Detectado tom continuo (DialTimeForContinuousTone = %d)", static_cast<int>(limit));
    return EV_SEIZE_SUCCESS;
}

uint32_t KRecognizer::CheckSilence(KDialStage stage, int32_t callStatus) {
    const auto settings = SectionValues<config::CallProgressConfig>();
    const uint32_t now = KHostSystem::GetTick();
    // Unsigned subtraction keeps the elapsed time right when the tick counter wraps.
    const uint32_t elapsed = now - silenceReferenceTick;
    uint32_t result = 0;
    // Unlike the two silence settings below, a seizeTimeout of 0 does not switch its check off.
    if (stage == kdsWaitDialTone && elapsed > seizeTimeout) {
        Trace("EV_SEIZE_FAIL due to SeizeTimeout (%d)", static_cast<int>(seizeTimeout));
        result = EV_SEIZE_FAIL;
    }
    const uint32_t connection = settings->SilenceTimeForConnection;
    if (connection != 0 && stage == kdsWaitConnect && result == 0 && elapsed > connection) {
        Trace("EV_CONNECT due to SilenceTimeForConnection (%d)", static_cast<int>(connection));
        result = EV_CONNECT;
    }
    const uint32_t disconnection = settings->SilenceTimeToDisconnect;
    // 0 and 4 are the values of kcsFree and kcsFail: without a call there is nothing to
    // disconnect.
    const bool inCall = callStatus != 0 && callStatus != 4;
    if (result == 0) {
        // A seize failure or a connection found above stands.
        if (disconnection == 0 || stage == kdsIdle || !inCall || elapsed <= disconnection)
            return 0;
        Trace("EV_DISCONNECT due to SilenceTimeForDisconnection (%d)",
              static_cast<int>(disconnection));
        result = EV_DISCONNECT;
    }
    silenceReferenceTick = now;
    return result;
}
