/*
 * Classifies who or what answers a call from the tones reported on its channel. Ringing activates
 * the analysis and builds one recogniser per pattern; AnalyzeTone then feeds them the beginnings
 * and ends of tones, and Tick reports a recognised pattern or else judges the answer by its voice
 * and silence times. Two timers cover a quick answer and a silent one. Reports go through
 * putEvent, which afterwards either resets the analysis or rebuilds the recognisers. Methods lock
 * the mutex again while their callers hold it, so it must allow nested locking by one thread.
 */
#include "callprogress/ZARUAnalytics.h"

#include <cstdarg>

#include "ROzozi/KContextMutex.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/TimerManager.h"
#include "callprogress/Config/KConfigLocale.h"
#include "callprogress/Config/KPatternsConfig.h"
#include "callprogress/Config/ZARUAnalyticsConfig.h"
#include "callprogress/KAnalysisEvents.h"
#include "callprogress/KAnalysisLog.h"
#include "callprogress/KAnalysisSections.h"
#include "callprogress/KAnalysisTarget.h"
#include "callprogress/KAnalyzerSlot.h"
#include "callprogress/KFreqDetectedData.h"

KLogger ZARUAnalytics::logger(klsVX9, klVX9CallAnalyzer, "HMPANLYS", "hmp_analytics");

namespace {

using namespace KAnalysisEvents;

using Outgoing = config::KConfigLocale<config::KPatternsConfig>;
using Incoming = config::KConfigLocale<config::KPatternsConfigIncoming>;

// A locale outside the table, -1 included, selects the custom section. The pointer may be null and
// stays owned by the table; the lock covers just the lookup.
template <typename Table>
auto* SectionOf(KSystemLocale locale) {
    rozozi::KContextMutex hold(Table::mutex_);
    if (locale >= 0 && static_cast<size_t>(locale) < Table::locale_configurations_.size())
        return Table::locale_configurations_[static_cast<size_t>(locale)].get();
    return Table::custom_locale_configuration_.get();
}

auto Settings() {
    return SectionValues<config::ZARUAnalyticsConfig>();
}

}  // namespace

ZARUAnalytics::ZARUAnalytics(KAnalysisTarget& owner) : channel(owner) {
    Settings();
    Outgoing::init();
    Incoming::init();
}

ZARUAnalytics::~ZARUAnalytics() {
    stopTimers();
    clearRecognizers();
}

void ZARUAnalytics::Log(KLogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    KAnalysisLog::Write(logger, level, channel.AnalysisDevice(), channel.AnalysisChannel(), format,
                        args);
    va_end(args);
}

const config::KPatternsConfig* ZARUAnalytics::OutgoingSection() const {
    return SectionOf<Outgoing>(locale);
}

// Any status but outgoing uses the incoming patterns. A missing section gives an empty list, so no
// recognisers are built.
std::shared_ptr<const std::vector<KPattern>> ZARUAnalytics::PatternsOfCall() const {
    const config::KPatternsSection* section = nullptr;
    if (channel.AnalysedCallStatus() == kcsOutgoing)
        section = SectionOf<Outgoing>(locale);
    else
        section = SectionOf<Incoming>(locale);
    return section ? section->GetPatterns() : std::make_shared<const std::vector<KPattern>>();
}

int ZARUAnalytics::SetEnable(bool on) {
    const config::KPatternsConfig* section = OutgoingSection();
    // The outgoing section is checked when switching off too, so that call can also return
    // NotAvailable.
    if (!section || !section->IsCompatible()) {
        Log(klNotice,
            "Could not enable, pattern configuration file and current Analytics are incompatible");
        enabled = false;
        active = false;
        return KAnalyzerResult::NotAvailable;
    }
    enabled = on;
    Log(klTrace, on ? "Enabled" : "Disabled");
    // Enabling does not start the analysis: Reset leaves active false until the call reaches
    // kzasRinging.
    if (on)
        Reset();
    else
        active = false;
    return KAnalyzerResult::Success;
}

// Returns to the state before a call. The enabled flag survives, so the next ringing call is
// analysed again.
void ZARUAnalytics::Reset() {
    rozozi::KContextMutex hold(mutex);
    Log(klTrace, "Reset");
    previous = KTone();
    state = kzasIdle;
    active = false;
    patternPending = false;
    noVoiceSinceAnswer = true;
    voiceTime = answerTime = toneStartTick = 0;
    firstReport = true;
    stopTimers();
    clearRecognizers();
}

void ZARUAnalytics::SetCurrentState(ZARUAnalyticsState value) {
    rozozi::KContextMutex hold(mutex);
    state = value;
    if (value == kzasRinging) {
        Log(klTrace, "PreConnected");
        active = enabled;
        if (active)
            createRecognizers();
    } else if (value == kzasConnected) {
        Log(klTrace, "Connected");
        // A last tone that began before the answer must not complete its pattern by timer
        // afterwards, unless the pattern holds in every state.
        for (const auto& recognizer : recognizers)
            if (recognizer->getPattern().state != kzasAny)
                recognizer->invalidateWaiting();
        if (channel.AnalysedCallStatus() != kcsOutgoing)
            return;
        const auto settings = Settings();
        // voiceTime still holds the voice heard before the answer, so this must come before the
        // counters are cleared below. firstReport is false if a pattern has already been reported.
        if (firstReport && voiceTime >= settings->MinVoiceTimeToReportUnknownAnnouncement)
            putEvent(kzacUnknownAnnouncement,
                     "Reporting 'unknown announcement' because voice was detected on pre connect.",
                     false);
        StartTimer(silenceTimer, settings->SilenceTimeout, checkNoVoiceAnswer);
        // From here the counters describe the answer alone. Clearing toneStartTick also keeps a
        // tone that spans the answer out of them, since its end is then not passed to toneEnd.
        voiceTime = answerTime = toneStartTick = 0;
        firstReport = true;
    } else if (value == kzasIdle) {
        Reset();
    }
}

// Starts the minimum ringback time; if the call is already connected when it runs out,
// OnRingbackTimeout reports interception signalling.
void ZARUAnalytics::NotifyCallSuccess() {
    rozozi::KContextMutex hold(mutex);
    const auto settings = Settings();
    if (active && settings->ReportQuickAnswerAsInterception)
        StartTimer(ringbackTimer, settings->MinRingbackTime, checkStateOnRingbackTimeout);
}

void ZARUAnalytics::AnalyzeTone(const KFreqDetectedData& data) {
    rozozi::KContextMutex hold(mutex);
    if (!active)
        return;
    current.frequency = static_cast<int32_t>(data.frequency0);
    current.secondFrequency = data.frequency1;
    current.kind = static_cast<KDetectionTone>(data.tone);
    current.duration = 0;
    if (data.begin) {
        toneStartTick = KHostSystem::GetTick();
        if (toneStartTick == 0)
            toneStartTick = 1;  // 0 means no tone in progress
        toneBegin();
        return;
    }
    // Voice, fax and the other kinds count as a sign of life after the answer. Silence and
    // call-progress tones do not, so OnSilenceTimeout can still report.
    if (current.kind != ktoneSilence && current.kind != ktoneCallProgr && state == kzasConnected)
        noVoiceSinceAnswer = false;
    // An end without a known beginning, as for a tone already sounding when the analysis became
    // active, is not counted.
    if (toneStartTick != 0) {
        current.duration = data.duration;
        toneEnd();
        toneStartTick = 0;
    }
}

void ZARUAnalytics::toneBegin() {
    for (const auto& recognizer : recognizers) {
        if (recognizer->isWaitingLastTone() && !recognizer->isRecognized()) {
            Log(klTrace, "%s: Last tone!", recognizer->getPattern().name.c_str());
            // Starts the deadline of the last tone, or restarts the recogniser if another tone has
            // begun. Either way patternPending makes Tick poll.
            recognizer->validateLastTone(current);
            patternPending = true;
        } else {
            recognizer->invalidateWaiting();
        }
    }
}

void ZARUAnalytics::toneEnd() {
    // The answer is timed from its first sound, later silences included. Silence of 800 ms, voice
    // of 600 and silence of 300 give an answerTime of 900 and a voiceTime of 600. Both sums come
    // before the joining below, which would count the earlier part twice.
    if (voiceTime != 0 || current.kind != ktoneSilence)
        answerTime += current.duration;
    if (current.kind == ktoneVoice)
        voiceTime += current.duration;
    // Two reports of one tone count as one.
    if (current.isEqual(previous) ||
        (current.kind == ktoneCallProgr && previous.kind == ktoneCallProgr))
        current.duration += previous.duration;
    for (const auto& recognizer : recognizers) {
        const ZARUAnalyticsState wanted = recognizer->getPattern().state;
        // A recogniser for another call state does not see this tone and keeps its position.
        if (wanted != state && wanted != kzasAny)
            continue;
        recognizer->recognize(current, previous);
        // The report itself is left to Tick, because sending it here could rebuild the list this
        // loop walks.
        if (recognizer->wasRecognized()) {
            Log(klTrace, "%s: Last tone recognized!", recognizer->getPattern().name.c_str());
            patternPending = true;
        }
    }
    // Keeps the joined duration, so a third part adds to the sum: 200, 300 and 100 ms end as 600.
    previous = current;
}

void ZARUAnalytics::Tick() {
    rozozi::KContextMutex hold(mutex);
    if (!active)
        return;
    // The time the current tone has lasted so far, or 0 between tones.
    const uint32_t elapsed = toneStartTick ? KHostSystem::GetTick() - toneStartTick : 0;
    if (patternPending) {
        for (const auto& recognizer : recognizers) {
            // Also completes a last tone whose deadline has passed. If several patterns are
            // recognised, the first in the list is reported. If none is, patternPending stays set
            // for the next tick.
            if (!recognizer->wasRecognized())
                continue;
            const KPattern found = recognizer->getPattern();  // the report clears the recognisers
            Log(klTrace, "%s recognized during %ims", found.name.c_str(),
                static_cast<int>(recognizer->getRecognizedDuration()));
            patternPending = false;
            firstReport = false;
            putEvent(found);
            return;
        }
    }
    checkAnswerSilenceTimeout(elapsed);
}

void ZARUAnalytics::checkAnswerSilenceTimeout(uint32_t elapsed) {
    // voiceTime grows when a voice segment ends, so nothing is judged during the first one.
    if (state != kzasConnected || voiceTime == 0)
        return;
    const auto settings = Settings();
    const bool stop = settings->StopAnalyticsAfterOneConnectedEvent;
    bool endedInSilence = false;
    if (current.kind == ktoneSilence && elapsed > settings->AnswerSilenceDuration) {
        // The tone before this silence had a frequency, which is taken for the beep of an
        // answering machine.
        if (previous.frequency > 0) {
            putEvent(kzacAnsweringMachine,
                     "Reporting 'answering machine' because a beep was detected", stop);
            firstReport = false;
            return;
        }
        endedInSilence = true;
    }
    const uint32_t total = elapsed + answerTime;
    // With limits of 700 ms silence, 1000 ms short voice and 3000 ms total, 600 ms of voice and
    // then 701 ms of silence make 1301 ms: a short human answer. Once the total reaches 3000 ms,
    // an unknown announcement is reported without waiting for silence.
    if (total < settings->MaxTimeToReportHumanAnswer) {
        if (!endedInSilence)
            return;
        const bool shortAnswer = voiceTime < settings->MaxVoiceTimeToReportShortHumanAnswer;
        putEvent(shortAnswer ? kzacShortHumanAnswer : kzacHuman,
                 rozozi::fstring("Reporting '%s human answer' because found %ims of voice [ total: "
                                 "%i ]",
                                 shortAnswer ? "short" : "long", static_cast<int>(voiceTime),
                                 static_cast<int>(total)),
                 stop);
        firstReport = false;
    } else if (firstReport) {
        putEvent(kzacUnknownAnnouncement,
                 rozozi::fstring("Reporting 'unknown announcement' after connection because %ims "
                                 "of answer cannot be considered human answer [ max: %i ]",
                                 static_cast<int>(total),
                                 static_cast<int>(settings->MaxTimeToReportHumanAnswer)),
                 stop);
        firstReport = false;
    }
}

void ZARUAnalytics::putEvent(ZARUAnalyticsClassification classification,
                             const rozozi::kstring& text, bool stop) {
    rozozi::KContextMutex hold(mutex);
    // Incoming calls get no classification; for them the pattern overload reports collect calls.
    if (!active || channel.AnalysedCallStatus() == kcsIncoming)
        return;
    if (!text.empty())
        Log(klNotice, "%s", text.c_str());
    channel.SendAnalysisEvent(EV_HMP_ANALYTICS_DETECTION, classification);
    if (stop)
        Reset();
    else
        restart();
}

void ZARUAnalytics::putEvent(const KPattern& pattern) {
    rozozi::KContextMutex hold(mutex);
    if (!active)
        return;
    if (channel.AnalysedCallStatus() == kcsOutgoing) {
        Log(klNotice, "EVENT name:'%s' info:%i ", pattern.name.c_str(),
            static_cast<int>(pattern.classification));
        channel.SendAnalysisEvent(EV_HMP_ANALYTICS_DETECTION,
                                  rozozi::fstring("name=\"%s\"", pattern.name.c_str()),
                                  pattern.classification);
        // A pattern found while ringing does not end the analysis, which goes on through the
        // answer.
        if (Settings()->StopAnalyticsAfterOneConnectedEvent && state == kzasConnected)
            Reset();
        else
            restart();
        return;
    }
    // On calls that are not outgoing, a pattern without a classification is the mark of a collect
    // call; others are ignored.
    if (pattern.classification != kzacNone)
        return;
    Log(klNotice, "Collect call! Pattern '%s' recognized.", pattern.name.c_str());
    channel.SendAnalysisEvent(EV_COLLECT_CALL, 0);
    if (dropCollectCalls) {
        // The disconnection takes the channel's call locks: it runs once the
        // analyser slot is released.
        KAnalysisTarget* owner = &channel;
        // Captures the channel and not this, so the deferred call does not depend on the analyser
        // still being there.
        owner->AnalysisSlot().Defer([owner] { owner->DisconnectAnalysedCall(); });
    }
    Reset();
}

void ZARUAnalytics::createRecognizers() {
    rozozi::KContextMutex hold(mutex);
    clearRecognizers();
    // The shared pointer keeps the list alive through this call, and each recogniser holds its own
    // copy of its pattern. Locale and call status are read anew at each rebuild.
    loadPatterns(*PatternsOfCall());
    Log(klTrace, "%i patterns loaded", static_cast<int>(recognizers.size()));
}

void ZARUAnalytics::loadPatterns(const std::vector<KPattern>& patterns) {
    rozozi::KContextMutex hold(mutex);
    const uint32_t device = channel.AnalysisDevice();
    for (const KPattern& pattern : patterns)
        recognizers.push_back(
            std::make_unique<KPatternRecognizer>(pattern, device, channel.AnalysisChannel()));
}

void ZARUAnalytics::clearRecognizers() {
    rozozi::KContextMutex hold(mutex);
    recognizers.clear();
}

// Drops the progress of all patterns, not just the one reported, and starts each from its first
// tone.
void ZARUAnalytics::restart() {
    rozozi::KContextMutex hold(mutex);
    clearRecognizers();
    createRecognizers();
}

void ZARUAnalytics::StopTimer(uint32_t& id) {
    if (id == TimerManager::INVALID_TIMER_ID)
        return;
    // A timer that has fired freed its own argument.
    delete static_cast<KAnalysisTarget::KLocator*>(TimerManager::instance()->stopTimer(id));
    id = TimerManager::INVALID_TIMER_ID;
}

void ZARUAnalytics::stopTimers() {
    rozozi::KContextMutex hold(mutex);
    StopTimer(ringbackTimer);
    StopTimer(silenceTimer);
}

// The timer gets a locator rather than a pointer to this, because the analyser may be gone when it
// fires. The locator is freed by StopTimer if the timer is still pending and by OnTimer once it
// has run.
void ZARUAnalytics::StartTimer(uint32_t& id, uint32_t ms, void (*callback)(void*)) {
    // One timer of a kind at a time: the one stored stops first.
    StopTimer(id);
    auto* argument = channel.LocateForAnalysis().release();
    id = TimerManager::instance()->startTimer(ms, argument, callback);
    if (id == TimerManager::INVALID_TIMER_ID)
        delete argument;  // the service is shutting down
}

void ZARUAnalytics::OnTimer(void* argument, const char* name, void (ZARUAnalytics::*check)()) {
    // Taking ownership first frees the locator on each way out, exceptions included.
    std::unique_ptr<KAnalysisTarget::KLocator> locator(
        static_cast<KAnalysisTarget::KLocator*>(argument));
    try {
        locator->With([&](KAnalysisTarget& owner) {
            owner.AnalysisSlot().With([&](IAnalyzer& analyzer) {
                // The slot holds an IAnalyzer, which may be of another type by the time the timer
                // fires.
                if (auto* analytics = dynamic_cast<ZARUAnalytics*>(&analyzer))
                    (analytics->*check)();
                else
                    owner.AnalysisNote(
                        klNotice, rozozi::fstring("%s was provided a null pointer", name).c_str());
            });
        });
    } catch (const std::exception&) {
        // The channel has gone: nothing to check.
    }
}

// The timer service takes a plain function pointer, so this static function stands between it and
// the member that does the check.
void ZARUAnalytics::checkNoVoiceAnswer(void* argument) {
    OnTimer(argument, "checkNoVoiceAnswer", &ZARUAnalytics::OnSilenceTimeout);
}

void ZARUAnalytics::checkStateOnRingbackTimeout(void* argument) {
    OnTimer(argument, "checkStateOnRingbackTimeout", &ZARUAnalytics::OnRingbackTimeout);
}

void ZARUAnalytics::OnRingbackTimeout() {
    rozozi::KContextMutex hold(mutex);
    // Answered before the ringback could have lasted its minimum.
    if (state == kzasConnected)
        putEvent(kzacInterceptionSignaling,
                 rozozi::fstring("Reporting 'interception signaling' because ringback time was "
                                 "smaller than %ims.",
                                 static_cast<int>(Settings()->MinRingbackTime)),
                 false);
}

void ZARUAnalytics::OnSilenceTimeout() {
    rozozi::KContextMutex hold(mutex);
    // A voice that has begun but not ended has not yet cleared noVoiceSinceAnswer, and a
    // call-progress tone does not clear it, so the current tone must be silence as well.
    if (noVoiceSinceAnswer && current.kind == ktoneSilence)
        putEvent(kzacSilence, "Silence timeout!", Settings()->StopAnalyticsAfterOneConnectedEvent);
}
