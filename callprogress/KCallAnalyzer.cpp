/*
 * Turns the begin and end reports of tone, voice and silence segments into one-byte codes, feeds
 * them to the current state object, and sends the channel what answered the call. A begin goes
 * through AnalyzeTone and OnBegin to the state's TestTone, while an end updates the segment list
 * and the voice and silence sums. Tick applies the limits that need no new report, and
 * SetCurrentState follows the call from ringing to connect and stop. Most of this hangs on
 * callTime: while it is 0 no segment is listed and no time limit runs. Initialize must come first,
 * because it builds the states and makes Idle current.
 */
#include "callprogress/KCallAnalyzer.h"

#include <algorithm>

#include "ROzozi/KHostSystem.h"
#include "callprogress/KAnalysisEvents.h"
#include "callprogress/KAnalysisSections.h"
#include "callprogress/KAnalysisTarget.h"
#include "callprogress/KAnalyzerSlot.h"
#include "callprogress/KAnalyzerStates.h"
#include "callprogress/KTone.h"

KLogger KCallAnalyzer::logger(klsVX9, klVX9CallAnalyzer, "ANALYZER", "analyzer");

namespace {

using namespace KAnalyzerTone;

// Pre Voice waits this long after its duration on GSM lines.
constexpr uint32_t kGsmPreVoiceTolerance = 500;

// Indexed directly by KCallStartInfo, so the order has to match that enumeration: entry 4 is the
// text of kcsiCarrierMessage.
constexpr const char* kStartInfoTexts[] = {"Human answering", "Answering machine",
                                           "Cell phone msg box", "Undetermined",
                                           "Carrier message",  "Fax machine"};

// a happened before b on the wrapping tick.
bool Before(uint32_t a, uint32_t b) {
    // The signed difference keeps the order right across the wrap: for a = 0xFFFFFFF0 and b = 0x10
    // it is -32, so a is earlier. This holds while the two ticks lie less than 2^31 apart.
    return static_cast<int32_t>(a - b) < 0;
}

}  // namespace

const char* KCallStartInfoText(int32_t info) {
    // Six texts, so 0 to 5 pass; -1 or 6 gives an empty string rather than null, which the callers
    // can hand to %s.
    if (info < 0 || static_cast<size_t>(info) >= std::size(kStartInfoTexts))
        return "";
    return kStartInfoTexts[info];
}

// ---- Lock ----------------------------------------------------------------------

KCallAnalyzer::KHold::KHold(KCallAnalyzer& owner) : analyzer(owner) {
    // The mutex is recursive because operations nest: AnalyzeTone holds it while OnEnd calls
    // PutEvent and Reset, which take it again.
    analyzer.mutex.lock();
    // Only the step from 0 to 1 fetches the settings, so a nested operation sees the same values
    // as its caller, and references got from Settings() stay valid until the outermost hold ends.
    if (analyzer.depth++ == 0)
        analyzer.settings = SectionValues<config::CallAnalyzerConfig>();
}

KCallAnalyzer::KHold::~KHold() {
    bool drop = false;
    // depth and dropPending are guarded by the mutex, so the request is moved to a local before
    // the unlock; afterwards another thread may already be changing both.
    if (--analyzer.depth == 0) {
        drop = analyzer.dropPending;
        analyzer.dropPending = false;
    }
    analyzer.mutex.unlock();
    if (drop)
        analyzer.Disconnect();
}

void KCallAnalyzer::Disconnect() {
    // Disconnecting reaches the channel's call locks and, through the
    // analyser stop, this analyser: it runs once no analyser lock is held,
    // and after the channel's analyser slot is released when the report
    // came through it.
    KAnalysisTarget* owner = &channel;
    // The lambda captures the channel pointer and not this, so running it does not touch the
    // analyser itself.
    owner->AnalysisSlot().RunOutside([owner] { owner->DisconnectAnalysedCall(); });
}

// ---- Life ----------------------------------------------------------------------

KCallAnalyzer::KCallAnalyzer(KAnalysisTarget& owner)
    : channel(owner), settings(SectionValues<config::CallAnalyzerConfig>()) {
    locale = kCustomLocale;
}

// Defined here because the header only forward-declares the state classes, and unique_ptr needs
// the complete types to delete them.
KCallAnalyzer::~KCallAnalyzer() = default;

void KCallAnalyzer::Initialize() {
    KHold hold(*this);
    dropCollectCalls = false;
    preVoiceTriggered = false;
    lastDuration = 0;
    idle = std::make_unique<KAS_Idle>(this);
    hz600 = std::make_unique<KAS_600HzGeneric>(this);
    cellBox1000 = std::make_unique<KAS_1000HzCellularMessageBox>(this);
    collectCall1000 = std::make_unique<KAS_1000HzCollectCall>(this);
    customCollectCall = std::make_unique<KAS_CustomCollectCall>(this);
    voice = std::make_unique<KAS_VoiceGeneric>(this);
    humanSilence = std::make_unique<KAS_HumanSilence>(this);
    const bool gsm = channel.IsGsmSignaling();
    preVoice = std::make_unique<KAS_PreVoice>(this, gsm ? kGsmPreVoiceTolerance : 0);
    customCell = std::make_unique<KAS_CustomCellBox>(this);
    gsmError = std::make_unique<KAS_GsmErrorTone>(this);
    fax = std::make_unique<KAS_FaxTone>(this);
    idle->answering = true;
    // Read once here. Reset copies it into active, which Tick requires; when it is false, Connect
    // has to set active.
    progressDependent = channel.IsNoAnswerByCallProgress();
    idle->SetActive(nullptr, kacsNoCall, false, 0);
}

int KCallAnalyzer::SetEnable(bool on) {
    // Set before the reset so that the reset's trace line passes the enabled check in vTrace.
    // Switching off resets nothing; later reports and ticks simply return early.
    enabled = on;
    if (on)
        Reset();
    return KAnalyzerResult::Success;
}

void KCallAnalyzer::NotifyCallSuccess() {
    // Runs without the analyser's lock, which is why successTime is atomic. Connect later measures
    // the time from this tick to the answer.
    if (enabled)
        successTime = Now();
}

uint32_t KCallAnalyzer::Now() {
    const uint32_t now = KHostSystem::GetTick();
    // A tick of 0 becomes 1, so a time just taken can't be mistaken for one that is not set, at
    // the cost of one tick.
    return now ? now : 1;
}

uint32_t KCallAnalyzer::Timeout() const {
    // Any status other than incoming gets the outgoing limit.
    return channel.AnalysedCallStatus() == kcsIncoming ? Settings().AnalysisTimeOutIncoming
                                                       : Settings().AnalysisTimeOutOutgoing;
}

KAnalyzerCallStates KCallAnalyzer::CallState() const {
    return current ? current->callState : kacsNoCall;
}

void KCallAnalyzer::Trace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vTrace(format, args);
    va_end(args);
}

void KCallAnalyzer::vTrace(const char* format, va_list args) {
    // Checked before any formatting, so a trace that is switched off costs no string work.
    if (!enabled || !logger.IsActive(klTrace))
        return;
    rozozi::kstring text;
    text.vFormat(format, args);
    rozozi::kstring line;
    line.Format("(%s) %s", current ? current->Name() : "NULL", text.c_str());
    logger.LogChannel(klTrace, static_cast<int>(channel.AnalysisDevice()),
                      static_cast<int>(channel.AnalysisChannel()), "%s", line.c_str());
}

// ---- Resets --------------------------------------------------------------------

void KCallAnalyzer::Reset(KAnalyzerCallStates callState, int code) {
    KHold hold(*this);
    // A hot reset only goes back to Idle under the given call state; callTime, the sums and a
    // saved event stay as they are.
    if (callState != kacsNoCall) {
        Trace("Hot reset");
    } else {
        Trace("Reset");
        active = progressDependent;
        // With callTime at 0, Tick does nothing more until it is set again. The reported flag and
        // the segment list are left alone: only Stop clears them, so a reset after an event does
        // not make the call reportable again.
        callTime = firstToneTime = preVoiceTriggerTime = 0;
        successTime = 0;
        silenceTime = voiceTime = 0;
        preVoiceTriggered = false;
        savedEvent = kcsiUnknown;
        savedPending = false;
    }
    if (!idle)
        return;  // not initialised: no state to return to
    idle->SetActive(idle.get(), callState, false, 0);
    if (code > 0)
        idle->TestTone(code, 0);
}

// ---- Tone reports --------------------------------------------------------------

int KCallAnalyzer::ToneCode(const KFreqDetectedData& data) const {
    // Asked first even though a configured box may override the result, so an unknown frequency
    // throws before anything is changed.
    const int base = channel.ToneCode(data);
    const uint32_t frequency = data.frequency0;
    // A box without a frequency would take every silence for itself.
    if (frequency != 0)
        for (const config::CustomCellBox& box : Settings().CustomCellBoxes)
            if (box.Frequency == frequency)
                return CustomCellBox;
    // Only custom tones are refined further. During a connected outgoing call 940 Hz gives
    // CellError1 in each state, but 1000 Hz does so only in Idle and otherwise keeps the channel's
    // code; 1400 and 1800 Hz do not depend on the call state.
    if (data.tone != ktoneCustom)
        return base;
    const bool connected = current && current->callState == kacsOutgoingConnected;
    const bool idleNow = current && current->kind == kasIdle;
    if (connected && (frequency == 940 || (frequency == 1000 && idleNow)))
        return CellError1;
    if (frequency == 1400)
        return CellError2;
    if (frequency == 1800)
        return CellError3;
    return base;
}

void KCallAnalyzer::AnalyzeTone(const KFreqDetectedData& data) {
    if (!enabled)
        return;
    KHold hold(*this);
    const int code = ToneCode(data);
    if (data.begin)
        OnBegin(code, data);
    else
        OnEnd(code, data);
}

void KCallAnalyzer::FirstTone() {
    if (firstToneTime != 0)
        return;
    firstToneTime = Now();
    // Moves the start of the analysis to the first segment that isn't silence, so the time limit
    // no longer counts the silence before it.
    if (Settings().StartAtFirstTone && CallState() == kacsOutgoingConnected)
        callTime = firstToneTime;
}

void KCallAnalyzer::OnBegin(int code, const KFreqDetectedData& data) {
    // Recorded even when no call time is set, because Tick and Timeout measure the running segment
    // from here.
    lastStartTime = Now();
    lastStart.code = code;
    lastStart.report = data;
    if (callTime != 0) {
        if (code != Silence)
            FirstTone();
        AddTone(code, data, lastStartTime, 0);
    }
    if (!current)
        return;
    Trace("Tone: %02X start", static_cast<unsigned>(code));
    // The state gets the code of the segment now beginning together with the length of the one
    // that ended before it.
    current->TestTone(code, static_cast<int>(lastDuration));
}

void KCallAnalyzer::OnEnd(int code, const KFreqDetectedData& data) {
    uint32_t duration = data.duration;
    if (callTime != 0) {
        bool counted = true;
        // The end completes the segment listed last. With an empty list no begin was entered for
        // it, so it is added here as starting at callTime: voice that ends 500 ms after callTime
        // is listed with 500 ms, however long it had lasted before.
        if (MyTone* last = LastTone()) {
            last->length = last->duration = duration;
        } else if (data.tone == ktoneCallProgr) {
            counted = false;
        } else {
            if (code != Silence)
                FirstTone();
            AddTone(code, data, callTime, Since(callTime));
        }
        if (counted) {
            const auto& values = Settings();
            // Takes a pattern of silence, voice, then long silence as a person waiting for a
            // reply. The sums grow only after this test, so the silence just ended can't serve as
            // the earlier one: with a limit of 1500, silence 300, voice 900 and silence 2000 give
            // a human answer.
            if (data.tone == ktoneSilence && duration >= values.AnswerSilenceDuration &&
                CallState() == kacsOutgoingConnected && silenceTime != 0 && voiceTime != 0) {
                Trace("Sending human because silence = %dms >= %dms", static_cast<int>(duration),
                      static_cast<int>(values.AnswerSilenceDuration));
                PutEvent(kcsiHumanAnswer);
                Reset();
            }
            if (data.tone == ktoneSilence)
                silenceTime += duration;
            else if (data.tone == ktoneVoice)
                voiceTime += duration;
        }
    }
    lastDuration = duration;
    lastCode = code;
    if (current)
        Trace("Tone: %02X Time: %u", static_cast<unsigned>(code), duration);
}

// ---- Segment list --------------------------------------------------------------

void KCallAnalyzer::AddTone(int code, const KFreqDetectedData& data, uint32_t start,
                            uint32_t length) {
    MyTone tone;
    tone.code = static_cast<uint32_t>(code);
    tone.frequency = data.frequency0;
    tone.secondFrequency = static_cast<uint32_t>(data.frequency1);
    tone.kind = static_cast<uint32_t>(data.tone);
    tone.duration = data.duration;
    tone.begin = data.begin ? 1 : 0;
    tone.start = start;
    tone.length = length;
    if (tones.size() < MaxToneEntries) {
        tones.push_back(tone);
        return;
    }
    // The 257th segment only fills overflowTone. The 258th first adds the 257th to the sum for its
    // code and then takes its place, so the segment under way stays reachable through LastTone for
    // its end report.
    if (overflowing) {
        const uint32_t ended = ToneLength(overflowTone, Now());
        uint32_t& sum = overflowTone.code == static_cast<uint32_t>(Voice)     ? overflowVoice
                        : overflowTone.code == static_cast<uint32_t>(Silence) ? overflowSilence
                                                                               : overflowOther;
        sum += ended;
    }
    overflowTone = tone;
    overflowing = true;
}

KCallAnalyzer::MyTone* KCallAnalyzer::LastTone() {
    if (overflowing)
        return &overflowTone;
    return tones.empty() ? nullptr : &tones.back();
}

void KCallAnalyzer::ClearTones() {
    tones.clear();
    // Clearing the flag is enough to retire overflowTone, as its content is read only while the
    // flag is set.
    overflowing = false;
    overflowVoice = overflowSilence = overflowOther = 0;
}

uint32_t KCallAnalyzer::ToneLength(const MyTone& tone, uint32_t now) const {
    uint32_t length = tone.length;
    const uint32_t end = tone.start + length;
    // Counts only the part after callTime when a segment straddles it: start 1000, length 800 and
    // callTime 1500 give 1800 - 1500 = 300.
    if (Before(tone.start, callTime) && Before(callTime, end))
        length = end - callTime;
    if (length == 0 || !Before(callTime, end))
        length = now - tone.start;
    return length;
}

void KCallAnalyzer::TraceTonesReport() {
    if (tones.empty() || !enabled || !logger.IsActive(klTrace))
        return;
    const uint32_t now = Now();
    rozozi::kstring list;
    // The totals start from the overflow sums, so they cover segments that the printed list leaves
    // out.
    uint32_t voiceSum = overflowVoice, silenceSum = overflowSilence, otherSum = overflowOther;
    auto add = [&](const MyTone& tone, bool listed) {
        const uint32_t length = ToneLength(tone, now);
        if (tone.code == static_cast<uint32_t>(Voice))
            voiceSum += length;
        else if (tone.code == static_cast<uint32_t>(Silence))
            silenceSum += length;
        else
            otherSum += length;
        if (!listed)
            return;
        if (!list.empty())
            list += ", ";
        list.AppendFormat("%s(%03ums", KDetectionToneName(static_cast<int32_t>(tone.kind)),
                          length);
        if (tone.kind == static_cast<uint32_t>(ktoneCustom))
            list.AppendFormat("-%uHz", tone.frequency);
        list += ")";
    };
    for (const MyTone& tone : tones)
        add(tone, true);
    // This segment is not in the overflow sums yet; it is counted here but not listed.
    if (overflowing)
        add(overflowTone, false);
    Trace("Tones Report: %s", list.c_str());
    const uint32_t total = now - callTime;
    auto share = [total](uint32_t part) {
        // Multiplied in 64 bits because part * 100 would overflow 32 bits above 42,949,672 ms,
        // about 12 hours. A total of 0 gives 0 percent.
        return total ? static_cast<unsigned>(uint64_t(part) * 100 / total) : 0u;
    };
    Trace("MyTones: Total time: %u, voice:%u(%u%%, %ums) , silence: %u(%u%%, %ums), other: "
          "%u(%u%%)",
          total, voiceSum, share(voiceSum), voiceTime, silenceSum, share(silenceSum),
          silenceTime, otherSum, share(otherSum));
}

// ---- Tick ----------------------------------------------------------------------

void KCallAnalyzer::Tick() {
    if (!enabled)
        return;
    KHold hold(*this);
    if (!current || callTime == 0 || !active)
        return;
    const uint32_t now = Now();
    // Unsigned subtraction survives the wrap: callTime 0xFFFFFF00 and now 0x100 give 512. The
    // limit is tested first, so it wins over the silence rule on the same tick.
    if (now - callTime >= Timeout()) {
        Timeout(now);
        return;
    }
    const auto& values = Settings();
    const uint32_t silence = now - lastStartTime;
    // The counterpart of the test in OnEnd for a silence that is still running, so the answer is
    // reported without waiting for the next sound. silenceTime holds ended silences only, so an
    // earlier one is still required.
    if (current->callState == kacsOutgoingConnected && silenceTime != 0 && voiceTime != 0 &&
        lastStart.report.tone == ktoneSilence && silence >= values.AnswerSilenceDuration) {
        Trace("Sending human because there's silence for over %dms", static_cast<int>(silence));
        PutEvent(kcsiHumanAnswer);
        Reset();
        return;
    }
    const KAnalyzerStates kind = current->kind;
    const KAnalyzerCallStates state = current->callState;
    // Only these combinations have rules that depend on time passing without a new report; the
    // other states are driven by tones and call states alone.
    if ((kind == kasHumanSilence && state == kacsOutgoingConnected) ||
        (kind == kasPreVoice && state == kacsOutgoing) || kind == kasCustomCellBox)
        current->TickTest(0);
}

void KCallAnalyzer::Timeout(uint32_t now) {
    Trace("Timeout");
    const KAnalyzerStates kind = current->kind;
    switch (current->callState) {
        case kacsOutgoingConnected:
        case kacsOutgoing:
            if (kind == kasVoiceGeneric || kind == kasHumanSilence) {
                current->forced = true;
                // Judges the segment still under way by the time it has lasted so far, since no
                // end report has supplied a duration.
                current->TestTone(lastStart.code, static_cast<int>(now - lastStartTime));
            } else if (kind == kas1000HzCellularMessageBox) {
                Trace("sending cellbox because timeout and state == cell box state");
                current->Action();
            } else if (kind == kasFaxTone) {
                Trace("sending fax! because timeout and state == fax tone");
                current->Action();
            } else {
                Trace("sending unknown because timeout and I DON'T KNOW");
                PutEvent(kcsiUnknown);
            }
            break;
        case kacsIncomingConnected:
        case kacsIncoming:
            // An incoming call that runs out of time in another state is reset without an event.
            if (kind == kas1000HzCollectCall) {
                Trace("sending collect call because timeout and state == collect call");
                current->Action();
            }
            break;
        default:
            break;
    }
    // Clears callTime, so the timeout does not fire again on the next tick.
    Reset();
}

// ---- Reports -------------------------------------------------------------------

void KCallAnalyzer::PutEvent(int32_t info) {
    KHold hold(*this);
    const auto& values = Settings();
    // Written before the checks below, so the trace shows the segments even for an event that is
    // then held back.
    if (callTime != 0)
        TraceTonesReport();
    if (reported && values.WaitAnswerToComplete) {
        Trace("Prevented event %s, because we're done!", KCallStartInfoText(info));
        return;
    }
    // A carrier message recognised before the connect is kept for Connect to send. reported stays
    // false here, or the later delivery would be suppressed.
    if (info == kcsiCarrierMessage && callTime == 0 && values.WaitAnswerToComplete) {
        Trace("SavedEvent(%s)", KCallStartInfoText(info));
        savedEvent = kcsiCarrierMessage;
        savedPending = true;
        return;
    }
    // voiceTime covers ended segments only, so voice still running is added: 1200 ms ended plus
    // 900 ms under way is 2100 ms, which passes a minimum of 2000.
    uint32_t voiceSoFar = voiceTime;
    if (lastStart.report.tone == ktoneVoice)
        voiceSoFar += Since(lastStartTime);
    if (info == kcsiAnsweringMachine && voiceSoFar < values.MinVoiceTimeAnsweringMachine) {
        Trace("Changing to Human Answer, because VoiceTime(%u) < %u", voiceSoFar,
              values.MinVoiceTimeAnsweringMachine);
        info = kcsiHumanAnswer;
    }
    // Comes after the voice-time check on purpose of order: an unknown result turned into an
    // answering machine here is not turned back into a human answer for having too little voice.
    if (info == kcsiUnknown && values.ClassifyUnknownAnsweringMachine) {
        Trace("Changing to AnsweringMachine, because of ClassifyUnknownAnsweringMachine config "
              "is true");
        info = kcsiAnsweringMachine;
    }
    reported = true;
    Trace("Event: %s", KCallStartInfoText(info));
    channel.SendAnalysisEvent(KAnalysisEvents::EV_CALL_ANSWER_INFO, info);
}

void KCallAnalyzer::PutCollectCallEvent() {
    KHold hold(*this);
    Trace("Collect call!");
    channel.SendAnalysisEvent(KAnalysisEvents::EV_COLLECT_CALL, 0);
    TraceTonesReport();
    // Only requests the drop. The outermost KHold carries it out after unlocking, because
    // disconnecting can come back into this analyser.
    if (dropCollectCalls)
        dropPending = true;
}

// ---- Call state ----------------------------------------------------------------

void KCallAnalyzer::Stop() {
    // The only place that allows another event after one was sent, so each call has to end in a
    // stop before the next is judged.
    reported = false;
    ClearTones();
}

void KCallAnalyzer::SetCurrentState(ZARUAnalyticsState state) {
    KHold hold(*this);
    if (!current)
        return;
    const KCallStatus status = channel.AnalysedCallStatus();
    const bool directed = status == kcsIncoming || status == kcsOutgoing;
    // Stopping the analysis is a stop whatever the call's direction.
    const bool stop = !directed || state == kzasIdle;
    // A stop goes through even while disabled, so the segment list and the reported flag are still
    // cleared.
    if (!stop && !enabled)
        return;
    KAnalyzerCallStates internal = kacsNoCall;
    if (stop) {
        Stop();
        idle->answering = true;
    } else if (state == kzasRinging) {
        internal = status == kcsIncoming ? kacsIncoming : kacsOutgoing;
    } else {
        bool done = false;
        Connect(status, internal, done);
        // Connect has already sent an event, so the state is not given the connect as well.
        if (done)
            return;
    }
    Trace("Signal: CallStatus: %i, Type: %i, Internal: %i - Time: %u, CallTime: %u, Success: %u",
          static_cast<int>(status), static_cast<int>(state), static_cast<int>(internal), Now(),
          callTime, successTime.load());
    current->TestState(internal, false);
}

void KCallAnalyzer::Connect(KCallStatus status, KAnalyzerCallStates& internal, bool& done) {
    const KAnalyzerCallStates connected =
        status == kcsIncoming ? kacsIncomingConnected : kacsOutgoingConnected;
    if (progressDependent) {
        internal = connected;
    } else {
        active = true;
        // Without a ringing stage before it, the connect is passed on as no call and callTime
        // stays unset. With progressDependent on, this check is skipped.
        if (current->callState == kacsNoCall) {
            idle->answering = true;  // the short stop: no call to connect
            internal = kacsNoCall;
            return;
        }
        internal = connected;
    }
    const uint32_t now = Now();
    // Must be set before the PutEvent calls below: with callTime at 0 a carrier message would be
    // saved again instead of sent.
    callTime = now;
    // Copied once because NotifyCallSuccess can change it from outside the lock; the test, the
    // subtraction and the trace then use one value.
    const uint32_t success = successTime;
    const auto& values = Settings();
    // An answer too soon after the success notice is taken as a carrier announcement: success at
    // 10000, connect at 10400 and a minimum of 600 give 400, which is below it. Without a notice
    // the rule is skipped.
    if (success != 0 && now - success < values.MinRingbackTime) {
        Trace("Sending carrier message because ringbacktime (%u) < minringbacktime(%u)",
              now - success, values.MinRingbackTime);
        PutEvent(kcsiCarrierMessage);
        Reset();
        done = true;
    } else if (savedPending) {
        Trace("Event: %s was waiting connect.", KCallStartInfoText(savedEvent));
        PutEvent(savedEvent);
        done = true;
    }
}
