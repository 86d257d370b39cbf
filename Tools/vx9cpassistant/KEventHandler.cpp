#include "Tools/vx9cpassistant/KEventHandler.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ROzozi/KClock.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KLocalMutexHold.h"
#include "Tools/Common/StringsConvert.h"
#include "Tools/vx9cpassistant/KAssistantApi.h"
#include "Tools/vx9cpassistant/KCPConfigAssistant.h"

namespace cpa {

namespace {

constexpr int32_t kToneBegin = 92;  // EV_TONE_BEGIN
constexpr int32_t kToneEnd = 93;    // EV_TONE_END
constexpr int32_t kSilence = 0;     // ktoneSilence
constexpr int32_t kTone = 1;        // ktoneCallProgr
constexpr unsigned kChannelStatusObject = 100000;
constexpr int kSignalled = 0;

uint32_t NonZeroTick() {
    const uint32_t tick = KHostSystem::GetTick();
    return tick ? tick : 1;
}

}  // namespace

// The time-out waits for a deadline on the clock, read once when the phase
// opens: a thread that starts late, or is held up on its way into the wait,
// still ends the phase at its start plus the time-out, and not later by the
// time the clock moved meanwhile.
struct KEventHandler::KTimer {
    KTimer(KEventHandler* owner, uint64_t at)
        : handler(owner), deadline(at), closed(KHostSystem::CreateSystemEvent(nullptr)) {}
    ~KTimer() { KHostSystem::CloseSystemEvent(closed); }
    // True when the phase closed first, false once the deadline is reached.
    // A close before the wait is kept by the event for it.
    bool WaitClosed() { return KHostSystem::WaitEventUntil(closed, deadline) == kSignalled; }
    void Close() { KHostSystem::PulseSystemEvent(closed); }

    KEventHandler* const handler;
    uint32_t phaseNumber = 0;
    const uint64_t deadline;
    void* const closed;
};

const uint32_t KEventHandler::ContinuousTimeOut[kDetectionFaseCount] = {0, 3500, 3000, 6000, 6000};
KCPConfigAssistant* KEventHandler::Owner = nullptr;

KEventHandler::KEventHandler()
    : doneEvent(KHostSystem::CreateSystemEvent(nullptr)), lock(KHostSystem::CreateLocalMutex()) {
    KAssistantApi::Get().RegisterEventHandler(&EventHandlerBridge);
}

KEventHandler::~KEventHandler() {
    KHostSystem::CloseSystemEvent(doneEvent);
    KHostSystem::DeleteLocalMutex(lock);
}

KEventHandler& KEventHandler::UniqueInstance() {
    // It lives as long as the process: the API's event thread may still
    // call it at exit.
    static KEventHandler* const instance = new KEventHandler();
    return *instance;
}

int32_t KEventHandler::EventHandlerBridge(int32_t object, VX9_EVENT* event) {
    return UniqueInstance().EventHandler(object, event);
}

void KEventHandler::Step(const char* format, ...) {
    va_list args;
    va_start(args, format);
    rozozi::kstring text;
    text.vFormat(format, args);
    va_end(args);
    if (Owner)
        Owner->OnStep(text);
}

void KEventHandler::Clear() {
    std::memset(intervals, 0, sizeof intervals);
    intervalCount = 0;
    lastIntervalTime = 0;
    resultStart = resultTolerance = resultRepetitions = 0;
    resultType = kctNone;
}

int KEventHandler::EventHandler(int32_t object, VX9_EVENT* event) {
    KLocalMutexHold hold(lock);
    KCPConfigAssistant* owner = Owner;
    if (!owner || !event || object != owner->Channel())
        return 0;
    if (event->DeviceId != owner->DeviceIndex() && event->DeviceId != owner->DeviceSerial())
        return 0;
    if (owner->ActiveFase() == kdfStopped)
        return 0;
    if ((event->Code != kToneBegin && event->Code != kToneEnd) ||
        (event->AddInfo != kSilence && event->AddInfo != kTone))
        return 0;
    const bool tone = event->AddInfo == kTone;
    if (verbose) {
        const char* params =
            event->Params && event->ParamSize > 0 ? static_cast<const char*>(event->Params) : "";
        Step("Audio detected: %s - %s %s", event->Code == kToneBegin ? "BEG" : "END",
             tone ? "TON" : "SIL", params);
    }
    if (event->Code == kToneBegin)
        return 0;
    char buffer[256] = {};
    uint32_t duration = 0;
    if (KAssistantApi::Get().GetEventParam(event, "duration", buffer, sizeof buffer - 1) == 0) {
        try {
            duration = Strings::Convert::toulong(buffer, 10);
        } catch (const std::exception&) {
            duration = 0;
        }
    }
    // The first tone after the window was cleared started before the
    // measurement: only a silence end opens the window.
    if (lastIntervalTime == 0 && intervalCount == 0 && tone)
        return 0;
    Store(static_cast<int32_t>(duration > 0x7FFFFFFFu ? 0x7FFFFFFFu : duration));
    if (!tone && intervals[intervalCount - 1] > MaxSilenceInterval) {
        Clear();
        Step("Silence interval higher than 7.5s, aborting detection.");
        return 0;
    }
    if (verbose)
        Step(tone ? "Detection: TONE interval." : "Detection: SILENCE interval.");
    lastIntervalTime = NonZeroTick();
    AnalyseAudioSignals();
    return 0;
}

void KEventHandler::Store(int32_t duration) {
    if (intervalCount == IntervalCount) {
        std::memmove(intervals, intervals + 1, sizeof(int32_t) * (IntervalCount - 1));
        intervalCount = IntervalCount - 1;
    }
    intervals[intervalCount++] = duration;
}

bool KEventHandler::aceita(int32_t a, int32_t b, int step) {
    return std::abs(a - b) <= tolerance(step);
}

bool KEventHandler::GetPair(int count, int step) {
    int run = 0;
    for (int i = 0; i <= IntervalCount - 4; i += 2) {
        for (int k = 0; k < 4; ++k)
            if (intervals[i + k] == 0)
                return false;
        const bool same =
            aceita(intervals[i], intervals[i + 2], step) && aceita(intervals[i + 1], intervals[i + 3], step);
        run = same ? run + 1 : 0;
        if (run == count - 1) {
            resultStart = i + 4 - 2 * count;
            resultTolerance = tolerance(step);
            resultRepetitions = count;
            resultType = kctPair;
            return true;
        }
    }
    return false;
}

bool KEventHandler::GetQuartet(int count, int step) {
    int run = 0;
    for (int i = 0; i < IntervalCount - 4 * count; i += 2) {
        for (int k = 0; k < 8; ++k)
            if (intervals[i + k] == 0)
                return false;
        bool same = true;
        for (int k = 0; k < 4; ++k)
            same = same && aceita(intervals[i + k], intervals[i + 4 + k], step);
        run = same ? run + 1 : 0;
        if (run == count - 1) {
            resultStart = i + 4 - 2 * count;
            resultTolerance = tolerance(step);
            resultRepetitions = count;
            resultType = kctQuartet;
            return true;
        }
    }
    return false;
}

void KEventHandler::AnalyseAudioSignals() {
    if (intervalCount % 2 != 0)
        return;
    const bool found = (intervalCount >= 4 && GetPair(2, 2)) ||
                       (intervalCount >= 6 && GetPair(3, 8)) ||
                       (intervalCount >= 8 && (GetPair(4, 12) || GetQuartet(2, 8)));
    if (found)
        Recognized();
}

void KEventHandler::Recognized() {
    StopDetection();
    if (verbose)
        Step("Cadence recognized.");
    KHostSystem::PulseSystemEvent(doneEvent);
}

void KEventHandler::StartDetection(DetectionFase fase) {
    auto* timer = new (std::nothrow)
        KTimer(this, rozozi::KClock::Current().NowMs() + ContinuousTimeOut[fase]);
    if (timer && !timer->closed) {
        delete timer;  // without its event a time-out could only end at once
        timer = nullptr;
    }
    {
        KLocalMutexHold hold(lock);
        CloseTimeout();
        Clear();
        ++phaseNumber;
        if (timer) {
            timer->phaseNumber = phaseNumber;
            timeout = timer;
        }
        // A pulse of a phase that ended after its wait gave up is not this
        // phase's end.
        KHostSystem::WaitEvent(doneEvent, 0);
        if (Owner)
            Owner->SetActiveFase(fase);
    }
    if (!timer)
        return;
    ++runningTimers;
    if (!KHostSystem::StartThread(reinterpret_cast<void*>(&Timer), timer)) {
        {
            KLocalMutexHold hold(lock);
            if (timeout == timer)
                timeout = nullptr;
        }
        --runningTimers;
        delete timer;  // the phase ends by recognition or the assistant's wait
    }
}

void KEventHandler::CloseTimeout() {
    if (timeout)
        timeout->Close();
    timeout = nullptr;
}

void KEventHandler::StopDetection() {
    KLocalMutexHold hold(lock);
    ++phaseNumber;
    CloseTimeout();
    if (Owner)
        Owner->SetActiveFase(kdfStopped);
}

void* KEventHandler::Timer(void* argument) {
    auto* timer = static_cast<KTimer*>(argument);
    KEventHandler& handler = *timer->handler;
    if (!timer->WaitClosed()) {
        handler.TimerHandler(timer->phaseNumber);
    } else {
        KLocalMutexHold hold(handler.lock);
        if (handler.verbose && timer->phaseNumber == handler.phaseNumber)
            handler.Step("Abandoning the wait for continuous tone.");
    }
    {
        KLocalMutexHold hold(handler.lock);
        // Once cleared the handler never reaches this time-out again.
        if (handler.timeout == timer)
            handler.timeout = nullptr;
    }
    delete timer;
    --runningTimers;
    return nullptr;
}

void KEventHandler::TimerHandler(uint32_t phase) {
    KLocalMutexHold hold(lock);
    KCPConfigAssistant* owner = Owner;
    if (!owner || phase != phaseNumber || owner->ActiveFase() == kdfStopped)
        return;
    StopDetection();
    if (verbose)
        Step("Timeout.");
    VX9_CHANNEL_STATUS status{};
    const int read = KAssistantApi::Get().GetDeviceStatus(
        owner->DeviceIndex(), kChannelStatusObject + static_cast<unsigned>(owner->Channel()),
        &status, sizeof status);
    if (read == ksSuccess && status.AudioStatus == static_cast<uint32_t>(kTone)) {
        resultType = kctContinuous;
        resultRepetitions = 1;
        resultTolerance = 0;
        resultStart = 0;
        if (verbose)
            Step("Continous tone detected");
    }
    KHostSystem::PulseSystemEvent(doneEvent);
}

void KEventHandler::SaveResults(int32_t* destination, int32_t& repetitions, int32_t& tolerance,
                                CadenceType& type) const {
    for (int i = resultStart, n = 0; i >= 0 && i < IntervalCount && intervals[i] != 0; ++i, ++n)
        destination[n] = intervals[i];
    repetitions = resultRepetitions;
    tolerance = resultTolerance;
    type = resultType;
}

bool KEventHandler::WaitDone(uint32_t ms) {
    return KHostSystem::WaitEvent(doneEvent, ms) == kSignalled;
}

void KEventHandler::PulseDone() {
    KHostSystem::PulseSystemEvent(doneEvent);
}

void KEventHandler::Release(KCPConfigAssistant* owner) {
    KLocalMutexHold hold(lock);
    if (Owner == owner)
        Owner = nullptr;
}

}  // namespace cpa
