#pragma once
// The measuring half of the call-progress assistant: while a phase runs on
// the test channel, every tone end and silence end of the channel's tone
// events becomes an interval; the last 12 are searched for a repeating
// tone/silence pair or group of four. A phase that recognises nothing by
// its time-out ends as a continuous tone when a tone is present then. One
// object per process, the API client's event callback, serving one
// assistant at a time.

#include <atomic>
#include <cstdint>

#include "ROzozi/kstring.h"
#include "Tools/vx9cpassistant/KAssistantResults.h"
#include "VX9/vx9api.h"

class KCPConfigAssistant;

namespace cpa {

class KEventHandler {
public:
    static constexpr int IntervalCount = KAssistantResults::IntervalCount;
    // The longest silence a cadence may hold.
    static constexpr int32_t MaxSilenceInterval = 7500;
    // The time-out of each phase (ms), by DetectionFase.
    static const uint32_t ContinuousTimeOut[kDetectionFaseCount];
    // The assistant being served; set by the assistant, cleared by it
    // under the lock before it goes.
    static KCPConfigAssistant* Owner;

    // The single object, created (and registered as the API's event
    // callback) by its first user.
    static KEventHandler& UniqueInstance();

    static int32_t EventHandlerBridge(int32_t object, VX9_EVENT* event);
    // Time-out threads started and not yet ended.
    static int RunningTimers() { return runningTimers.load(); }
    int EventHandler(int32_t object, VX9_EVENT* event);

    void SetVerbose(bool on) { verbose = on; }
    // Opens a phase with an empty window and starts its time-out.
    void StartDetection(DetectionFase fase);
    // Closes the running phase: its time-out and late events no longer act.
    void StopDetection();
    void SaveResults(int32_t* destination, int32_t& repetitions, int32_t& tolerance,
                     CadenceType& type) const;
    // Waits for the end of the running phase; false on time-out.
    bool WaitDone(uint32_t ms);
    // Wakes the wait at once (the assistant's stop).
    void PulseDone();
    // Clears Owner when it is this assistant.
    void Release(KCPConfigAssistant* owner);

    static int32_t tolerance(int step) { return 8 * step + 3; }
    static bool aceita(int32_t a, int32_t b, int step);
    bool GetPair(int count, int step);
    bool GetQuartet(int count, int step);
    void AnalyseAudioSignals();
    void TimerHandler(uint32_t phaseNumber);

    // The window, for the assistant's tests.
    int32_t intervals[IntervalCount] = {};
    int32_t intervalCount = 0;
    int32_t resultStart = 0;
    int32_t resultTolerance = 0;
    int32_t resultRepetitions = 0;
    CadenceType resultType = kctNone;

private:
    KEventHandler();
    ~KEventHandler();

    // A phase's time-out, owned by its thread.
    struct KTimer;
    static void* Timer(void* argument);

    void Clear();
    // Wakes the running phase's time-out thread, which then ends.
    void CloseTimeout();
    void Store(int32_t duration);
    void Step(const char* format, ...) KPRINTF_FORMAT(2, 3);
    void Recognized();

    static inline std::atomic<int> runningTimers{0};

    void* doneEvent;
    // The running phase's time-out; closing the phase closes it, so that
    // its thread ends instead of waiting on.
    KTimer* timeout = nullptr;
    void* lock;
    bool verbose = false;
    uint32_t lastIntervalTime = 0;
    // Counts the phases opened and closed, so that a time-out knows whether
    // its phase still runs.
    uint32_t phaseNumber = 0;
};

}  // namespace cpa
