#pragma once
// The call progress of a mixer channel whose line signals the call only in
// band: the call-progress tones the channel's detector reports go through
// the cadence recogniser, and a recognised cadence becomes the call event of
// the call's dial stage; continuous tone, silence, voice and no answer have
// time rules of their own. The events reach the channel's signalling
// (KAnalysisTarget::ReportCallProgress); EV_CADENCE_RECOGNIZED is an API event. All of
// it only while the channel's call-progress feature is on. The channel
// serialises the calls (its analyser lock).

#include <cstdint>

#include "ROzozi/KLogger.h"
#include "callprogress/IAnalyzer.h"
#include "callprogress/KRecognizer.h"

class KAnalysisTarget;

class KCallProgress : public IAnalyzer {
public:
    static KLogger Logger;
    static const char DialStageNames[4][30];
    static constexpr KDialStage Idle = kdsIdle;
    static constexpr KDialStage WaitDialTone = kdsWaitDialTone;
    static constexpr KDialStage WaitConnect = kdsWaitConnect;
    static constexpr KDialStage Connected = kdsConnected;
    static constexpr uint32_t SeizeTimeout = 7000;  // ms without a report in WaitDialTone
    static constexpr uint32_t CheckPeriod = 500;    // ms between the periodic checks

    explicit KCallProgress(KAnalysisTarget& owner);

    void Initialize() override;
    void Reset() override;
    void Tick() override;
    void AnalyzeTone(const KFreqDetectedData& data) override;
    void SetCurrentState(ZARUAnalyticsState) override { OnCallBegin(); }
    void NotifyCallSuccess() override {}
    int SetEnable(bool on) override;

    void OnCallBegin();
    void OnDtmfSent();
    void OnFlash();
    void OnRelease() { toneWhileWaiting = false; }
    bool IsWaitingConnect() const;
    void RestartRecognizer() { recognizer.Restart(); }
    void GenerateEvent(uint32_t code, int32_t info);
    void Log(KLogLevel level, const char* format, ...) KPRINTF_FORMAT(3, 4);
    void Trace(const char* format, ...) KPRINTF_FORMAT(2, 3);
    void OnToneDetected(KDetectionTone kind, uint32_t duration);
    bool IsValidState(uint32_t now);

    KRecognizer recognizer;
    KDialStage dialStage = kdsIdle;

private:
    bool FeatureOn() const;
    // The first periodic check that raised an event; false when none did.
    bool CheckContinuousTone(uint32_t now);
    bool CheckSilence();
    void CheckNoAnswer(uint32_t now);
    void CheckVoiceAnswer(uint32_t now);
    void OnCadence(const KCadence& cadence);
    void Connect(const char* cause);
    void vWrite(KLogLevel level, const char* format, va_list args) KPRINTF_FORMAT(3, 0);

    KAnalysisTarget& channel;
    bool toneWhileWaiting = false;
    uint32_t lastEvent = 0;
    uint32_t gateTick = 0;
    uint32_t callBeginTick = 0;
    uint32_t dtmfSentTick = 0;
    uint32_t voiceTick = 0;
    uint32_t flashTick = 0;
};
