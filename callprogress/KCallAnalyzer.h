#pragma once
// The answer analysis of a mixer channel: from the tones, voice and silence
// that the channel's detector reports it tells what answered the call (a
// person, an answering machine, a cell-phone message box, a carrier
// announcement, a fax) and reports it once per call as EV_CALL_ANSWER_INFO;
// a collect call is EV_COLLECT_CALL, dropped when the channel group asks.
// The judgement lies with eleven states (KAnalyzerStates.h), one of them
// current; the channel's 50 ms tick applies the time limits.

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ROzozi/KLogger.h"
#include "callprogress/Config/CallAnalyzerConfig.h"
#include "callprogress/IAnalyzer.h"
#include "callprogress/KAnalyzerState.h"
#include "callprogress/KCallStatus.h"
#include "callprogress/KFreqDetectedData.h"

class KAnalysisTarget;
class KAS_Idle;
class KAS_600HzGeneric;
class KAS_1000HzCellularMessageBox;
class KAS_1000HzCollectCall;
class KAS_CustomCollectCall;
class KAS_VoiceGeneric;
class KAS_HumanSilence;
class KAS_PreVoice;
class KAS_CustomCellBox;
class KAS_GsmErrorTone;
class KAS_FaxTone;

// What answered a call: the additional information of EV_CALL_ANSWER_INFO.
enum KCallStartInfo : int32_t {
    kcsiHumanAnswer = 0,
    kcsiAnsweringMachine = 1,
    kcsiCellPhoneMessageBox = 2,
    kcsiUnknown = 3,
    kcsiCarrierMessage = 4,
    kcsiFaxMachine = 5,
};

// "Human answering", "Answering machine", ...; "" outside the enumeration.
const char* KCallStartInfoText(int32_t info);

// The one-byte tone codes the states work on.
namespace KAnalyzerTone {
enum : int {
    Silence = 0xFF,
    Voice = 0xEE,
    Hz600 = 0xFA,
    Hz1000 = 0xFB,
    FaxCalling = 0xF9,  // 1100 Hz
    FaxAnswer = 0xFC,   // 2100 Hz
    CustomCellBox = 0x7F,
    CellError1 = 0x71,  // 940 Hz (1000 Hz while Idle)
    CellError2 = 0x72,  // 1400 Hz
    CellError3 = 0x73,  // 1800 Hz
};
}

class KCallAnalyzer : public IAnalyzer {
public:
    static KLogger logger;
    // The segments kept one by one for the tone report of a call; later
    // ones are only summed.
    static constexpr size_t MaxToneEntries = 256;

    // One segment of the call for the tone report.
    struct MyTone {
        uint32_t code = 0;
        uint32_t frequency = 0;
        uint32_t secondFrequency = 0;
        uint32_t kind = 0;
        uint32_t duration = 0;
        uint32_t begin = 0;
        uint32_t start = 0;   // tick
        uint32_t length = 0;  // ms since start
    };
    // The segment that began last.
    struct KStart {
        int code = KAnalyzerTone::Silence;
        KFreqDetectedData report;
    };

    explicit KCallAnalyzer(KAnalysisTarget& owner);
    ~KCallAnalyzer() override;

    void Initialize() override;
    // A full reset: the call is cleared and Idle is current.
    void Reset() override { Reset(kacsNoCall, -1); }
    // callState other than 0: a hot reset that keeps the call; a code above
    // 0 is the segment that has just begun, which Idle then judges.
    void Reset(KAnalyzerCallStates callState, int code);
    void Tick() override;
    // An unknown frequency throws, leaving the analyser as it was.
    void AnalyzeTone(const KFreqDetectedData& data) override;
    void SetCurrentState(ZARUAnalyticsState state) override;
    void ActivateDropCollectCalls(bool on) override { dropCollectCalls = on; }
    void NotifyCallSuccess() override;
    int SetEnable(bool on) override;

    // The analysis time of the call's direction.
    uint32_t Timeout() const;
    void PutEvent(int32_t info);
    void PutCollectCallEvent();
    void Trace(const char* format, ...) KPRINTF_FORMAT(2, 3);
    void vTrace(const char* format, va_list args) KPRINTF_FORMAT(2, 0);
    // The tick, never 0 (0 means "not set").
    static uint32_t Now();
    static uint32_t Since(uint32_t tick) { return Now() - tick; }
    // The settings in force for the operation under way.
    const config::KCallAnalyzerValues& Settings() const { return *settings; }

    bool IsEnabled() const { return enabled; }
    bool GetDropCollectCalls() const { return dropCollectCalls; }
    bool IsReported() const { return reported; }
    // The current state's call state (0 before Initialize).
    KAnalyzerCallStates CallState() const;
    KAnalyzerState* Current() const { return current; }
    size_t ToneEntries() const { return tones.size(); }

    // ---- read and written by the states under the analyser's lock
    bool progressDependent = false;
    bool active = false;
    bool preVoiceTriggered = false;
    uint32_t callTime = 0;
    uint32_t firstToneTime = 0;
    uint32_t preVoiceTriggerTime = 0;
    std::unique_ptr<KAS_Idle> idle;
    std::unique_ptr<KAS_600HzGeneric> hz600;
    std::unique_ptr<KAS_1000HzCellularMessageBox> cellBox1000;
    std::unique_ptr<KAS_1000HzCollectCall> collectCall1000;
    std::unique_ptr<KAS_CustomCollectCall> customCollectCall;
    std::unique_ptr<KAS_VoiceGeneric> voice;
    std::unique_ptr<KAS_HumanSilence> humanSilence;
    std::unique_ptr<KAS_PreVoice> preVoice;
    std::unique_ptr<KAS_CustomCellBox> customCell;
    std::unique_ptr<KAS_GsmErrorTone> gsmError;
    std::unique_ptr<KAS_FaxTone> fax;
    uint32_t lastDuration = 0;
    KStart lastStart;
    uint32_t silenceTime = 0;
    uint32_t voiceTime = 0;
    uint32_t lastStartTime = 0;
    int lastCode = KAnalyzerTone::Silence;
    KAnalyzerState* current = nullptr;

private:
    // The analyser's lock for one operation. The outermost hold takes the
    // settings in force and, once the lock is released, runs a collect-call
    // drop that the operation asked for.
    class KHold {
    public:
        explicit KHold(KCallAnalyzer& owner);
        ~KHold();

    private:
        KCallAnalyzer& analyzer;
    };

    int ToneCode(const KFreqDetectedData& data) const;
    void OnBegin(int code, const KFreqDetectedData& data);
    void OnEnd(int code, const KFreqDetectedData& data);
    void FirstTone();
    void AddTone(int code, const KFreqDetectedData& data, uint32_t start, uint32_t length);
    MyTone* LastTone();
    void ClearTones();
    void Timeout(uint32_t now);
    void Stop();
    void Connect(KCallStatus status, KAnalyzerCallStates& internal, bool& done);
    void TraceTonesReport();
    uint32_t ToneLength(const MyTone& tone, uint32_t now) const;
    void Disconnect();

    std::atomic<bool> dropCollectCalls{false};
    std::atomic<bool> enabled{false};
    bool reported = false;
    std::atomic<uint32_t> successTime{0};
    KAnalysisTarget& channel;
    std::vector<MyTone> tones;
    // Past MaxToneEntries: the segment under way and the sums of the ones
    // before it, by code (voice, silence, other).
    MyTone overflowTone;
    bool overflowing = false;
    uint32_t overflowVoice = 0;
    uint32_t overflowSilence = 0;
    uint32_t overflowOther = 0;
    std::recursive_mutex mutex;
    int depth = 0;
    bool dropPending = false;
    std::shared_ptr<const config::KCallAnalyzerValues> settings;
    KCallStartInfo savedEvent = kcsiUnknown;
    bool savedPending = false;
};
