/*
 * Drives the answer analyser from one state to the next: for each new segment the current state
 * judges the one that ended and then waits, activates another state, reports a result or resets.
 * The `code` argument names the segment that begins, while analyzer->lastCode and `time` describe
 * the one that ended. Time carried over lives in `accumulated`, which the ValidateTone versions
 * add to `time`, so a segment must not be put in both. Idle's `answering` flag is shared: voice,
 * silence, pre-voice and fax clear it with a result, so Idle no longer starts them. After a reset
 * a method should return without judging further, since the current state may have changed.
 */
#include "callprogress/KAnalyzerStates.h"

#include <cstdarg>

#include "callprogress/KCallAnalyzer.h"

using namespace KAnalyzerTone;

using Hold = std::lock_guard<std::recursive_mutex>;

// ---- Base ----------------------------------------------------------------------

KAnalyzerState::KAnalyzerState(KCallAnalyzer* owner, KAnalyzerStates stateKind)
    : analyzer(owner), kind(stateKind) {}

bool KAnalyzerState::ValidateTone(uint32_t time, uint32_t duration, uint32_t tolerance) {
    // Unsigned on purpose: a tolerance above the duration fails the check.
    const uint32_t measured = time + accumulated;
    // With duration 100 and tolerance 20, time 70 plus accumulated 15 gives 85, which lies within
    // 80 to 120 and passes. With tolerance 120 the lower bound wraps to 4294967276, so 85 fails.
    return duration - tolerance <= measured && measured <= duration + tolerance;
}

// Fields are renewed and `current` is set before TestState runs, because an override may act at
// once: pre-voice runs its tick test there and can reset the analyser.
void KAnalyzerState::SetActive(KAnalyzerState* previousState, KAnalyzerCallStates state,
                               bool accumulate, int add) {
    Hold hold(mutex);
    validated = forced = false;
    activatedAt = KCallAnalyzer::Now();
    // Without `accumulate` earlier time is dropped. With it, 200 already held and an `add` of 150
    // give 350, while activatedAt restarts, so time is not counted twice.
    accumulated = accumulate ? accumulated + static_cast<uint32_t>(add) : 0;
    analyzer->current = this;
    // A null previousState keeps the earlier link. The 600 Hz state relies on this to restart
    // itself or to step back without the two states pointing at each other.
    if (previousState)
        previous = previousState;
    // Passing true for `entry` lets kacsNoCall be stored; with false it would ask for a full reset
    // in the middle of the activation.
    TestState(state, true);
    Trace("STT: SetActive - SttType:%i, LastStt:%i, CallStt:%i", static_cast<int>(kind),
          previous ? static_cast<int>(previous->kind) : -1, static_cast<int>(state));
}

void KAnalyzerState::TestState(KAnalyzerCallStates state, bool entry) {
    Hold hold(mutex);
    Trace("STT: State - Time:%u Stt:%i Entry:%i", KCallAnalyzer::Now(), static_cast<int>(state),
          entry ? 1 : 0);
    StoreCallState(state, entry);
}

// On the reset path callState is not written here, so the reset starts with the old value still in
// place.
void KAnalyzerState::StoreCallState(KAnalyzerCallStates state, bool entry) {
    if (state != kacsNoCall || entry)
        callState = state;
    else
        FullReset();
}

void KAnalyzerState::Activate(KAnalyzerState& next) {
    next.SetActive(this, callState, false, 0);
}

void KAnalyzerState::HotReset(int code) {
    analyzer->Reset(callState, code);
}

void KAnalyzerState::FullReset() {
    analyzer->Reset();
}

void KAnalyzerState::Report(int info) {
    analyzer->PutEvent(info);
}

// The voice and silence states clear `answering` on each activation, so a human is the result
// unless the flag is set afterwards.
void KAnalyzerState::ReportAnswerer() {
    Report(answering ? kcsiAnsweringMachine : kcsiHumanAnswer);
}

// Takes no lock of Idle's own and relies on the analyser's lock, which is held while a state runs.
void KAnalyzerState::DisarmIdle() {
    analyzer->idle->answering = false;
}

void KAnalyzerState::Trace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    analyzer->vTrace(format, args);
    va_end(args);
}

// ---- Idle ----------------------------------------------------------------------

void KAS_Idle::TestState(KAnalyzerCallStates state, bool entry) {
    Hold hold(mutex);
    Trace("STT: IDLE_TestState - Time:%u, Stt:%i, Entry:%i", KCallAnalyzer::Now(),
          static_cast<int>(state), entry ? 1 : 0);
    StoreCallState(state, entry);
    // On a progress-dependent line the connect is what turns the analysis on; the voice, silence
    // and connected 600 Hz checks do nothing useful until `active` is set. On other lines the flag
    // is left alone here.
    if (analyzer->progressDependent &&
        (state == kacsIncomingConnected || state == kacsOutgoingConnected))
        analyzer->active = true;
}

void KAS_Idle::TestTone(int code, int) {
    Hold hold(mutex);
    KCallAnalyzer& a = *analyzer;
    // Segments count only during a call and while Idle is current; another state may already have
    // taken over.
    if (callState == kacsNoCall || a.current != this)
        return;
    const bool armed = answering;
    if (callState == kacsIncoming || callState == kacsOutgoing ||
        (a.active && a.progressDependent)) {
        // Voice before the connect leads to pre-voice only while Idle is armed. A
        // progress-dependent line never goes there; its voice is handled further down, once an
        // outgoing call is connected.
        if (code == Voice && armed && !a.progressDependent)
            Activate(*a.preVoice);
        else if (code == Hz600)
            Activate(*a.hz600);
        else if (code == Hz1000 && callState == kacsIncoming)
            Activate(*a.collectCall1000);
        else if (code == CustomCellBox)
            Activate(*a.customCell);
    } else if (callState == kacsIncomingConnected) {
        if (code == Hz600)
            Activate(*a.hz600);
        else if (code == Hz1000)
            Activate(*a.collectCall1000);
        else if (code == CustomCellBox)
            Activate(*a.customCollectCall);
    }
    // This is a second pass, not an alternative: a connected outgoing call on an active,
    // progress-dependent line goes through the branch above and then this one.
    if (callState != kacsOutgoingConnected)
        return;
    const auto& values = a.Settings();
    const uint32_t sinceCall = KCallAnalyzer::Since(a.callTime);
    // Both limits must still be ahead. With limits of 30000 and 10000, a tone 12000 ms after
    // callTime is too late, although the first limit has not been reached.
    const bool early =
        sinceCall < values.AnalysisTimeOutOutgoing && sinceCall < values.CustomCellBoxTimeout;
    // Voice and fax need Idle armed, so they are not judged again once a result has disarmed it.
    // The error tone and the message box depend on elapsed time instead.
    if (code == Voice && armed)
        Activate(*a.voice);
    else if ((code == FaxCalling || code == FaxAnswer) && armed)
        Activate(*a.fax);
    else if (code == CellError1 && early)
        Activate(*a.gsmError);
    else if (code == CustomCellBox && early)
        Activate(*a.customCell);
}

// ---- 600 Hz --------------------------------------------------------------------

uint32_t KAS_600HzGeneric::ToneDuration() const {
    return analyzer->Settings().Duration600Hz;
}

uint32_t KAS_600HzGeneric::ToneTolerance() const {
    return analyzer->Settings().Tolerance600Hz;
}

uint32_t KAS_600HzGeneric::FilterTolerance() const {
    return analyzer->Settings().FilterTolerance600Hz;
}

// The result is kept because the tone's length is seen only once. When silence follows a tone,
// `time` is the tone's length and is checked here; when the next tone begins, `time` is the length
// of the silence, and `validated` tells that the tone was good.
bool KAS_600HzGeneric::Check(uint32_t time) {
    validated = ValidateTone(time, ToneDuration(), ToneTolerance());
    return validated;
}

void KAS_600HzGeneric::Glitch(int code, uint32_t time) {
    // With a filter of 50, a 30 ms segment returns to the state that started this one, and one of
    // 50 ms or more goes to Idle with the new code. Null keeps that state's own `previous` intact.
    if (time < FilterTolerance() && previous)
        previous->SetActive(nullptr, callState, false, 0);
    else
        HotReset(code);
}

void KAS_600HzGeneric::TestTone(int code, int time) {
    Hold hold(mutex);
    const bool running = analyzer->active;
    const auto measured = static_cast<uint32_t>(time);
    // Before the connect segments are always judged; afterwards only while the analyser is active.
    // Otherwise the segment is ignored and this state stays current.
    if (callState == kacsIncoming || (callState == kacsIncomingConnected && running))
        Incoming(code, measured);
    else if (callState == kacsOutgoing || (callState == kacsOutgoingConnected && running))
        Outgoing(code, measured);
}

void KAS_600HzGeneric::Incoming(int code, uint32_t time) {
    if (code == Silence) {
        Check(time);
    } else if (code == Hz600 || code == Hz1000 || code == Voice || code == CustomCellBox) {
        // Check runs only if no earlier silence validated the tone. That covers a tone followed
        // directly by another sound, where `time` is still the tone's own length.
        if (!validated && !Check(time))
            HotReset(code);
        else
            Activate(*analyzer->collectCall1000);
    } else {
        Glitch(code, time);
    }
}

void KAS_600HzGeneric::Outgoing(int code, uint32_t time) {
    KCallAnalyzer& a = *analyzer;
    if (code == Silence) {
        Check(time);
    } else if (code == Hz600 || code == Hz1000) {
        if (!validated && !Check(time)) {
            // The wrong length may just be a bad start, so the state begins again with the new
            // tone. SetActive clears `validated`, and null keeps `previous` for a later glitch.
            SetActive(nullptr, callState, false, 0);
            return;
        }
        Trace("Sending 1000 cellbox because 0x%X time was %ums (t600dur)",
              static_cast<unsigned>(a.lastCode), time);
        // The message box state is made current before its event is put, so the event is raised
        // with that state in place. FullReset comes last because it clears the call.
        Activate(*a.cellBox1000);
        a.cellBox1000->Action();
        FullReset();
    } else if (code == CellError1 && callState == kacsOutgoingConnected &&
               KCallAnalyzer::Since(a.callTime) < a.Settings().CustomCellBoxTimeout) {
        // Idle is recorded as the previous state, just as when Idle meets this tone itself.
        a.gsmError->SetActive(a.idle.get(), callState, false, 0);
    } else {
        Glitch(code, time);
    }
}

// ---- 1000 Hz cell-phone message box ------------------------------------------------

void KAS_1000HzCellularMessageBox::Action() {
    Report(kcsiCellPhoneMessageBox);
}

uint32_t KAS_1000HzCellularMessageBox::ToneDuration() const {
    return analyzer->Settings().CellularBoxDuration;
}

uint32_t KAS_1000HzCellularMessageBox::ToneTolerance() const {
    return analyzer->Settings().CellularBoxTolerance;
}

// ---- 1000 Hz collect call ------------------------------------------------------

void KAS_1000HzCollectCall::Action() {
    analyzer->PutCollectCallEvent();
}

uint32_t KAS_1000HzCollectCall::ToneDuration() const {
    return analyzer->Settings().CollectCallDuration;
}

uint32_t KAS_1000HzCollectCall::ToneTolerance() const {
    return analyzer->Settings().CollectCallTolerance;
}

void KAS_1000HzCollectCall::TestTone(int code, int time) {
    Hold hold(mutex);
    KCallAnalyzer& a = *analyzer;
    const auto measured = static_cast<uint32_t>(time);
    // The length alone is not enough: the ended segment must also have been the 1000 Hz tone,
    // since this state also sees the silences between tones.
    const bool collect = ValidateTone(measured, ToneDuration(), ToneTolerance()) &&
                         a.lastCode == Hz1000;
    // Coming from the custom collect state, the sequence is already confirmed, so the next segment
    // change reports it whatever its length or code.
    if (collect || (previous && previous->kind == kasCustomCollectCall)) {
        Trace("Sending 1000 collect because 0x%X time was %ums (collect)",
              static_cast<unsigned>(a.lastCode), measured);
        a.PutCollectCallEvent();
        FullReset();
        return;
    }
    const auto& values = a.Settings();
    // A tone that is not a full collect tone may still be the short one that opens a sequence.
    // Anything outside that window ends the attempt, and -1 keeps the new segment from being
    // judged.
    if (!ValidateTone(measured, values.ShortToneDuration, values.ShortToneTolerance)) {
        HotReset(-1);
        return;
    }
    // Other codes, such as silence, leave this state current, so the gap itself is measured
    // against the same short window when the next segment begins.
    if (code == CustomCellBox || code == Voice)
        Activate(*a.customCollectCall);
    else if (code == Hz600)
        Activate(*a.hz600);
}

// ---- Custom collect call -------------------------------------------------------

uint32_t KAS_CustomCollectCall::ToneDuration() const {
    return analyzer->Settings().Duration600Hz;
}

uint32_t KAS_CustomCollectCall::ToneTolerance() const {
    return analyzer->Settings().Tolerance600Hz;
}

void KAS_CustomCollectCall::TestTone(int, int time) {
    Hold hold(mutex);
    // The ended segment must have the 600 Hz length, whatever follows it. The report is left to
    // the collect state, which recognises this one through `previous`.
    if (ValidateTone(static_cast<uint32_t>(time), ToneDuration(), ToneTolerance()))
        Activate(*analyzer->collectCall1000);
    else
        HotReset(-1);
}

// ---- Voice ---------------------------------------------------------------------

uint32_t KAS_VoiceGeneric::ToneDuration() const {
    return analyzer->Settings().AnswerDuration;
}

bool KAS_VoiceGeneric::ValidateTone(uint32_t time, uint32_t duration, uint32_t relaxed) {
    const uint32_t measured = time + accumulated;
    // There is no upper limit, and the third argument is a switch rather than a tolerance. For a
    // duration of 1000 the relaxed limit is 666, as 666.67 is cut to an integer.
    return relaxed ? measured >= static_cast<uint32_t>(duration / 1.5) : measured >= duration;
}

void KAS_VoiceGeneric::Action() {
    ReportAnswerer();
}

void KAS_VoiceGeneric::SetActive(KAnalyzerState* previousState, KAnalyzerCallStates state,
                                 bool accumulate, int add) {
    Hold hold(mutex);
    answering = noise = false;
    KAnalyzerState::SetActive(previousState, state, accumulate, add);
}

void KAS_VoiceGeneric::TestTone(int code, int time) {
    Hold hold(mutex);
    KCallAnalyzer& a = *analyzer;
    const auto measured = static_cast<uint32_t>(time);
    if (callState != kacsOutgoingConnected || !a.active) {
        HotReset(code);
        return;
    }
    // Noise is settled before anything else. On false the noise test has already reset the
    // analyser, so nothing more may be judged.
    if (!NoisePending(code, measured))
        return;
    const auto& values = a.Settings();
    // The order matters: a collect tone ends the voice first, then very long speech is taken as a
    // machine, and only then is the normal answer length tried. With 1500 accumulated, 2000
    // measured and a minimum of 3000, the sum of 3500 means a machine without a silence test.
    if (a.progressDependent && (code == Hz600 || code == Hz1000))
        CollectTone(code, measured);
    else if (values.AnswerSilenceDuration != 0 &&
             accumulated + measured > values.MinVoiceTimeAnsweringMachine) {
        Trace("Sending answering because answersil!=0 and 0x%X time was %ums  "
              "(+pastticks(%u)>%u), current is 0x%X",
              static_cast<unsigned>(a.lastCode), measured, accumulated,
              values.MinVoiceTimeAnsweringMachine, static_cast<unsigned>(code));
        Report(kcsiAnsweringMachine);
        FullReset();
    } else if (ValidateTone(measured, ToneDuration(), 0)) {
        Answered(code, measured);
    } else {
        TooShort(code, measured);
    }
}

// `noise` was set when a sound other than voice began, so `time` is now the length of that sound.
// If it is within the filter it is forgiven and judging goes on, with its time added to the voice:
// 400 accumulated plus a 30 ms gap makes 430. A longer one ends the attempt, with an unknown
// result if `forced`.
bool KAS_VoiceGeneric::NoisePending(int code, uint32_t time) {
    if (!noise)
        return true;
    if (time <= analyzer->Settings().AnswerFilterDuration) {
        noise = false;
    } else if (forced) {
        DisarmIdle();
        Report(kcsiUnknown);
        FullReset();
    } else {
        HotReset(code);
    }
    Trace("STT: Voice noise test value: %i", noise ? 1 : 0);
    return !noise;
}

// A 600 or 1000 Hz tone on a progress-dependent line ends the voice. With no silence test
// configured a long enough voice means a machine; a voice that is too short is reported only when
// `forced`.
void KAS_VoiceGeneric::CollectTone(int code, uint32_t time) {
    KCallAnalyzer& a = *analyzer;
    const auto lastCode = static_cast<unsigned>(a.lastCode);
    if (ValidateTone(time, ToneDuration(), 0)) {
        if (a.Settings().AnswerSilenceDuration == 0) {
            Trace("Sending answering because 0x%X time was %ums (answerdur) and answersil=0, "
                  "current is 0x%X",
                  lastCode, time, static_cast<unsigned>(code));
            DisarmIdle();
            Report(kcsiAnsweringMachine);
        }
    } else if (forced) {
        Trace("Sending answering because 0x%X time was  NOT %ums (answerdur), current is 0x%X",
              lastCode, time, static_cast<unsigned>(code));
        DisarmIdle();
        Report(kcsiAnsweringMachine);
    }
    if (forced)
        FullReset();
    else
        HotReset(code);
}

void KAS_VoiceGeneric::Answered(int code, uint32_t time) {
    KCallAnalyzer& a = *analyzer;
    const auto lastCode = static_cast<unsigned>(a.lastCode);
    // An AnswerSilenceDuration of 0 switches the silence test off, so a long enough voice is taken
    // as a machine at once. The call is kept on a progress-dependent line and cleared otherwise.
    if (a.Settings().AnswerSilenceDuration == 0) {
        Trace("Sending answering because 0x%X time was %ums (answerdur) and answSil=0, current "
              "is 0x%X",
              lastCode, time, static_cast<unsigned>(code));
        Report(kcsiAnsweringMachine);
        DisarmIdle();
        if (a.progressDependent)
            HotReset(-1);
        else
            FullReset();
    } else if (forced) {
        // `forced` leaves no time to listen for the silence, so the voice alone decides for a
        // human.
        Trace("Sending human because 0x%X time was %ums (answerdur) FORCE, current is 0x%X",
              lastCode, time, static_cast<unsigned>(code));
        Report(kcsiHumanAnswer);
        DisarmIdle();
        FullReset();
    } else {
        Activate(*a.humanSilence);
    }
}

void KAS_VoiceGeneric::TooShort(int code, uint32_t time) {
    KCallAnalyzer& a = *analyzer;
    // The next segment change measures this sound in NoisePending.
    if (code != Voice)
        noise = true;
    Trace("STT: Voice Filter: %02X %i %i %i", static_cast<unsigned>(code),
          static_cast<int>(accumulated + time), static_cast<int>(accumulated),
          static_cast<int>(time));
    accumulated += time;
    if (!forced)
        return;
    DisarmIdle();
    const auto lastCode = static_cast<unsigned>(a.lastCode);
    if (a.Settings().AnswerSilenceDuration == 0) {
        // `time` was added above and ValidateTone adds it again, so it is taken out first. With
        // 300 held and 400 new, the check sees 700 rather than 1100; against a duration of 1000
        // that passes the relaxed limit of 666.
        accumulated -= time;
        if (ValidateTone(time, ToneDuration(), 1)) {
            Trace("Sending answering because 0x%X time was %ums (<answerdur, FORCE, "
                  "answSil==0), current is 0x%X",
                  lastCode, time, static_cast<unsigned>(code));
            Report(kcsiAnsweringMachine);
        } else {
            Report(kcsiUnknown);
        }
    } else {
        Trace("Sending unknown because 0x%X time was   %ums (<answerdur, FORCE, answSil!=0) "
              "current is 0x%X",
              lastCode, time, static_cast<unsigned>(code));
        Report(kcsiUnknown);
    }
    FullReset();
}

// ---- Human silence -------------------------------------------------------------

uint32_t KAS_HumanSilence::ToneDuration() const {
    return analyzer->Settings().AnswerSilenceDuration;
}

bool KAS_HumanSilence::ValidateTone(uint32_t time, uint32_t duration, uint32_t relaxed) {
    const uint32_t measured = time + accumulated;
    // The relaxed limit is an integer half: a duration of 1501 needs 750.
    return relaxed ? measured >= duration / 2 : measured >= duration;
}

void KAS_HumanSilence::Action() {
    ReportAnswerer();
}

// The state object is reused, so counters and flags from an earlier activation must be cleared
// here, or old noise would count against the new silence.
void KAS_HumanSilence::SetActive(KAnalyzerState* previousState, KAnalyzerCallStates state,
                                 bool accumulate, int add) {
    Hold hold(mutex);
    answering = noise = false;
    firstTest = true;
    noiseCount = 0;
    lastTone = Silence;
    KAnalyzerState::SetActive(previousState, state, accumulate, add);
}

void KAS_HumanSilence::TickTest(int) {
    Hold hold(mutex);
    KCallAnalyzer& a = *analyzer;
    const uint32_t silence = KCallAnalyzer::Since(a.lastStartTime);
    const uint32_t limit = a.Settings().AnswerSilenceDuration;
    // A person who stays quiet produces no new segment, so the tick has to decide. Only the
    // silence now running counts, without `accumulated`, and it must exceed the limit; a silence
    // exactly at the limit waits.
    if (a.lastStart.code != Silence || silence <= limit)
        return;
    Trace("Sending human answer on TickTest (sil=%u > sildur=%u) and current is SILENCE", silence,
          limit);
    Report(kcsiHumanAnswer);
    FullReset();
}

void KAS_HumanSilence::TestTone(int code, int time) {
    Hold hold(mutex);
    Judge(code, static_cast<uint32_t>(time));
    // Cleared after Judge, even when that returned early, so CountNoise treats only the first
    // segment change after an activation as special.
    firstTest = false;
}

void KAS_HumanSilence::Decided() {
    DisarmIdle();
    if (analyzer->progressDependent)
        HotReset(-1);
    else
        FullReset();
}

void KAS_HumanSilence::Judge(int code, uint32_t time) {
    KCallAnalyzer& a = *analyzer;
    if (callState != kacsOutgoingConnected || !a.active) {
        HotReset(code);
        return;
    }
    if (!NoisePending(code, time))
        return;
    if (a.progressDependent && (code == Hz600 || code == Hz1000)) {
        CollectTone(code, time);
        return;
    }
    // An unbroken silence of full length, together with what was accumulated, means a person who
    // spoke and then waited. Anything else goes on to be counted as noise.
    if (a.lastCode == Silence && ValidateTone(time, ToneDuration(), 0)) {
        Trace("Sending human because 0x%X time was %ums (answSilence, !COLLET_LO)",
              static_cast<unsigned>(a.lastCode), time);
        Report(kcsiHumanAnswer);
        Decided();
        return;
    }
    bool added = false;
    if (CountNoise(code, time, added) && forced)
        Forced(time, added);
}

bool KAS_HumanSilence::NoisePending(int code, uint32_t time) {
    if (!noise)
        return true;
    const uint32_t filter = analyzer->Settings().AnswerFilterDuration;
    // With a filter of 50, a noise of 60 ms is forgiven and one of 61 is not. Unlike in the voice
    // state, a longer noise does not reset when `forced` is off: it stays pending, and the next
    // segment is measured in turn.
    if (time <= filter + 10) {
        Trace("ValidateNoise( %u <= %u + 10, TRUE)", time, filter);
        noise = false;
    } else {
        Trace("ValidateNoise( %u > %u + 10, FALSE)", time, filter);
        if (forced) {
            Trace("Sending answering: noise detected, not validated, 0x%X time was %ums "
                  "(answFilter+10, FORCE) pastticks=%u",
                  static_cast<unsigned>(code), time, accumulated);
            Report(kcsiAnsweringMachine);
            Decided();
        }
    }
    Trace("STT: Human silence noise (lasttone=%X lasttime=%u, noise=%u, noisecount=%u)",
          static_cast<unsigned>(analyzer->lastCode), time, noise ? 1u : 0u,
          static_cast<unsigned>(noiseCount));
    return !noise;
}

void KAS_HumanSilence::CollectTone(int code, uint32_t time) {
    const auto lastCode = static_cast<unsigned>(analyzer->lastCode);
    // A tone has ended the silence. Long enough means a human; too short means a machine, but only
    // when `forced`, otherwise nothing is reported.
    if (ValidateTone(time, ToneDuration(), 0)) {
        Trace("Sending human because 0x%X time was  NOT %ums (answerdur), current is 0x%X",
              lastCode, time, static_cast<unsigned>(code));
        DisarmIdle();
        Report(kcsiHumanAnswer);
    } else if (forced) {
        Trace("Sending answering current=COLLECT_LO Validate=FALSE (answSile). 0x%X time was "
              "%ums ",
              lastCode, time);
        DisarmIdle();
        Report(kcsiAnsweringMachine);
    }
    if (forced)
        FullReset();
    else
        HotReset(code);
}

bool KAS_HumanSilence::CountNoise(int code, uint32_t time, bool& added) {
    const auto shown = [&](const char* format) {
        Trace(format, static_cast<unsigned>(code), static_cast<int>(accumulated + time),
              static_cast<int>(accumulated), static_cast<int>(time));
    };
    if (firstTest) {
        // Voice resuming after a gap of at most 99 ms is treated as the same speech and not
        // counted. After 80 ms the count stays 0; after 150 ms it becomes 1 and the voice is
        // marked as noise.
        if (code == Voice && time <= 99) {
            noise = false;
        } else {
            ++noiseCount;
            if (code != Silence)
                noise = true;
        }
        shown("ANALYZER: H Silence Filter FT: %02X %i %i %i");
        lastTone = code;
        return true;
    }
    if (code != Silence)
        noise = true;
    shown("ANALYZER: H Silence Filter: %02X %i %i %i");
    ++noiseCount;
    // The fifth counted segment decides for a machine: a greeting broken up by pauses keeps adding
    // segments.
    if (noiseCount > 4) {
        Trace("Sending AnswerMachine because Noise>4, 0x%X time was NOT %ums (answSilence)",
              static_cast<unsigned>(analyzer->lastCode), time);
        Report(kcsiAnsweringMachine);
        Decided();
        forced = false;
        // The result is out and the analyser reset, so false keeps Judge from calling Forced as
        // well.
        return false;
    }
    // lastTone holds the code that began at the first test. If it was voice, the segment ending
    // now is that voice and is kept out of the silence, once; later segments are added whatever
    // their code.
    if (lastTone == Voice) {
        lastTone = Silence;
    } else {
        accumulated += time;
        added = true;
    }
    return true;
}

void KAS_HumanSilence::Forced(uint32_t time, bool added) {
    // The decision judges this segment once, not twice.
    if (added)
        accumulated -= time;
    const auto lastCode = static_cast<unsigned>(analyzer->lastCode);
    // With a duration of 1000, 300 accumulated and 250 new give 550, which reaches the relaxed
    // limit of 500 and means a human if at most 2 segments were counted. A count of 3 or 4, or
    // less silence, means a machine.
    if (noiseCount <= 2 && ValidateTone(time, ToneDuration(), 1)) {
        Trace("Sending human because Noise<3 and 0x%X time was %ums (answSilence, FORCE)",
              lastCode, time);
        Report(kcsiHumanAnswer);
    } else {
        Trace("Sending answering because Noise>3  0x%X time was %ums (answSilence, FORCE)",
              lastCode, time);
        Report(kcsiAnsweringMachine);
    }
    DisarmIdle();
    FullReset();
}

// ---- Pre voice -----------------------------------------------------------------

uint32_t KAS_PreVoice::ToneDuration() const {
    return analyzer->Settings().PreVoiceDuration;
}

bool KAS_PreVoice::ValidateTone(uint32_t time, uint32_t duration, uint32_t windowTolerance) {
    KCallAnalyzer& a = *analyzer;
    // The check has two stages. With duration 3000 and tolerance 500, a call at 3010 only starts
    // the window and returns false, one at 3400 is still inside it, and one at 3520 returns true.
    // A first call at 3500 or more returns true without a window.
    if (!a.preVoiceTriggered) {
        const uint32_t measured = accumulated + time;
        if (measured < duration)
            return false;
        if (measured < duration + windowTolerance) {
            a.preVoiceTriggered = true;
            a.preVoiceTriggerTime = KCallAnalyzer::Now();
            return false;
        }
        Trace("STT: KAS_PreVoice: TriggeredTone [%i]", static_cast<int>(measured));
        return true;
    }
    // Once triggered, `time` and `accumulated` no longer matter. The trigger is kept in the
    // analyser, so re-activating this state does not restart the window.
    const uint32_t window = KCallAnalyzer::Since(a.preVoiceTriggerTime);
    if (window < windowTolerance)
        return false;
    Trace("STT: KAS_PreVoice: Tone Valid [%i, %i]", static_cast<int>(window),
          static_cast<int>(windowTolerance));
    return true;
}

void KAS_PreVoice::Action() {
    Report(kcsiCarrierMessage);
}

void KAS_PreVoice::SetActive(KAnalyzerState* previousState, KAnalyzerCallStates state,
                             bool accumulate, int add) {
    Hold hold(mutex);
    KAnalyzerState::SetActive(previousState, state, accumulate, add);
    // Set after the base call, whose TestState runs TickTest while lastTone still has its value
    // from before.
    lastTone = Voice;
}

void KAS_PreVoice::TestState(KAnalyzerCallStates state, bool entry) {
    Hold hold(mutex);
    KAnalyzerState::TestState(state, entry);
    // The message is judged before the connect is acted on, so one that is already long enough is
    // still reported.
    TickTest(0);
    if (!analyzer->idle->Armed() && state == kacsOutgoingConnected)
        HotReset(-1);
}

void KAS_PreVoice::TickTest(int) {
    Hold hold(mutex);
    if (lastTone != Voice)
        return;
    const uint32_t running = KCallAnalyzer::Since(activatedAt);
    // ValidateTone adds `accumulated`, so earlier parts count too: 1300 carried over plus 700
    // since the last activation is 2000.
    if (!ValidateTone(running, ToneDuration(), tolerance))
        return;
    Trace("Sending carrier. 0x%X time was %ums (prevoice, VOICE, TICK)",
          static_cast<unsigned>(analyzer->lastCode), running);
    Report(kcsiCarrierMessage);
    DisarmIdle();
    HotReset(-1);
}

void KAS_PreVoice::TestTone(int code, int time) {
    Hold hold(mutex);
    const auto measured = static_cast<uint32_t>(time);
    if (lastTone == Voice) {
        if (code == CellError2) {
            Trace("Ignoring Cellphone tone");
            HotReset(code);
        } else if (ValidateTone(measured, ToneDuration(), tolerance)) {
            Trace("Sending carrier. 0x%X time was %ums (prevoice)",
                  static_cast<unsigned>(analyzer->lastCode), measured);
            Report(kcsiCarrierMessage);
            DisarmIdle();
            HotReset(code);
        } else {
            // Re-activation moves the ended time into `accumulated` and restarts activatedAt,
            // which keeps the tick's total right.
            SetActive(this, callState, true, time);
        }
    } else if (measured > 250) {
        HotReset(code);  // the voice has ended for good
    } else {
        // A break of up to 250 ms is a pause in the message, and its length counts towards the
        // total.
        SetActive(this, callState, true, time);
    }
    // Must follow SetActive, which sets lastTone to Voice; otherwise a silence would be timed as
    // voice by the tick.
    lastTone = code;
}

// ---- Custom cell-phone message box ---------------------------------------------

void KAS_CustomCellBox::Action() {
    Report(kcsiCellPhoneMessageBox);
}

void KAS_CustomCellBox::SetActive(KAnalyzerState* previousState, KAnalyzerCallStates state,
                                  bool accumulate, int add) {
    Hold hold(mutex);
    const uint32_t frequency = analyzer->lastStart.report.frequency0;
    // The first box with exactly this frequency supplies the duration and tolerance that TestTone
    // checks. If none matches, `entry` keeps what it held.
    for (const config::CustomCellBox& box : analyzer->Settings().CustomCellBoxes)
        if (box.Frequency == frequency) {
            entry = box;
            break;
        }
    KAnalyzerState::SetActive(previousState, state, accumulate, add);
}

void KAS_CustomCellBox::TickTest(int) {
    Hold hold(mutex);
    if (callState != kacsOutgoingConnected)
        return;
    const uint32_t running = KCallAnalyzer::Since(activatedAt);
    // Whichever limit is passed first ends the wait; before the connect this tick does nothing.
    if (running > analyzer->Settings().CustomCellBoxTimeout || running > analyzer->Timeout())
        HotReset(-1);
}

void KAS_CustomCellBox::TestTone(int code, int time) {
    Hold hold(mutex);
    const auto measured = static_cast<uint32_t>(time);
    // A segment other than silence goes to Idle at once; the box's own
    // segment is still judged.
    const bool returned = code != Silence;
    if (returned)
        HotReset(code);
    validated = ValidateTone(measured, ToneDuration(), ToneTolerance());
    if (validated) {
        Trace("Sending cellbox. 0x%X time was %ums (customcell)",
              static_cast<unsigned>(analyzer->lastCode), measured);
        Report(kcsiCellPhoneMessageBox);
        if (callState == kacsOutgoingConnected)
            HotReset(-1);
        else
            FullReset();
    } else if (!returned) {
        // Reached only when silence follows a segment of the wrong length; for other codes the
        // reset has already been made.
        HotReset(code);
    }
}

// ---- GSM network error tones ---------------------------------------------------

void KAS_GsmErrorTone::Action() {
    Report(kcsiAnsweringMachine);
}

void KAS_GsmErrorTone::SetActive(KAnalyzerState* previousState, KAnalyzerCallStates state,
                                 bool accumulate, int add) {
    Hold hold(mutex);
    phase = 0;
    KAnalyzerState::SetActive(previousState, state, accumulate, add);
}

void KAS_GsmErrorTone::TestTone(int code, int time) {
    Hold hold(mutex);
    const auto measured = static_cast<uint32_t>(time);
    const auto lastCode = static_cast<unsigned>(analyzer->lastCode);
    // The gap the network leaves between its first two tones.
    const bool shortGap = code == CellError2 && measured <= 100;
    switch (phase) {
        case 0:
            // Phase 1 means the second tone is sounding, and 10 that something else came first.
            // CellError1, silence, CellError2 after 80 ms and then CellError3 runs 0, 10, 1 and
            // reports; with a gap of 120 ms phase 10 resets instead.
            phase = code == CellError2 ? 1 : 10;
            break;
        case 1:
            if (code != CellError3) {
                phase = 11;
                break;
            }
            Trace("Sending answering. 0x%X time was %ums (phase 1, CELL_TONE3)", lastCode,
                  measured);
            Report(kcsiAnsweringMachine);
            FullReset();
            break;
        case 10:
            if (shortGap)
                phase = 1;
            else
                HotReset(code);
            break;
        default:
            if (!shortGap) {
                HotReset(code);
                break;
            }
            Trace("Sending answering. 0x%X time was %ums (phase %u, CELL_TONE3)", lastCode,
                  measured, static_cast<unsigned>(phase));
            Report(kcsiAnsweringMachine);
            FullReset();
            break;
    }
}

// ---- Fax -----------------------------------------------------------------------

bool KAS_FaxTone::ValidateTone(uint32_t time, uint32_t duration, uint32_t) {
    return time + accumulated >= duration;
}

void KAS_FaxTone::Action() {
    DisarmIdle();
    Report(kcsiFaxMachine);
}

void KAS_FaxTone::TestTone(int, int time) {
    Hold hold(mutex);
    // Whatever follows, a tone of 55 ms or more is reported as a fax. A shorter one returns to
    // Idle, which stays armed.
    if (ValidateTone(static_cast<uint32_t>(time), ToneDuration(), 0)) {
        Action();
        FullReset();
    } else {
        HotReset(-1);
    }
}
