#pragma once
// The call analyser of a channel whose tone detection runs on the media
// server: one pattern recogniser per tone pattern of the channel's locale
// (outgoing or incoming patterns by the call's direction), and timing rules
// for answers that no pattern describes (human answer, answering machine,
// announcement, interception, silence). Outgoing calls report
// EV_HMP_ANALYTICS_DETECTION, incoming ones EV_COLLECT_CALL. It takes the
// place of the answer analysis in the channel's analyser slot, whose lock
// also covers its timers' callbacks.

#include <cstdint>
#include <memory>
#include <vector>

#include "ROzozi/KLogger.h"
#include "ROzozi/KThreadMutex.h"
#include "callprogress/IAnalyzer.h"
#include "callprogress/KPatternRecognizer.h"

class KAnalysisTarget;

namespace config {
class KPatternsConfig;
}

class ZARUAnalytics : public IAnalyzer {
public:
    static KLogger logger;

    // Loads the pattern files of every locale on the first construction of
    // the process; their errors leave the constructor.
    explicit ZARUAnalytics(KAnalysisTarget& owner);
    ~ZARUAnalytics() override;

    void Reset() override;
    void Tick() override;
    void AnalyzeTone(const KFreqDetectedData& data) override;
    void SetCurrentState(ZARUAnalyticsState value) override;
    void ActivateDropCollectCalls(bool on) override { dropCollectCalls = on; }
    void NotifyCallSuccess() override;
    int SetEnable(bool on) override;

    void createRecognizers();
    void loadPatterns(const std::vector<KPattern>& patterns);
    void clearRecognizers();
    void restart();
    void stopTimers();
    void putEvent(ZARUAnalyticsClassification classification, const rozozi::kstring& text,
                  bool stop);
    void putEvent(const KPattern& pattern);

    // Timer callbacks; the argument is a KAnalysisTarget::KLocator they free.
    static void checkNoVoiceAnswer(void* argument);
    static void checkStateOnRingbackTimeout(void* argument);

    bool IsEnabled() const { return enabled; }
    bool IsActive() const { return active; }
    ZARUAnalyticsState GetState() const { return state; }
    size_t RecognizerCount() const { return recognizers.size(); }

private:
    void toneBegin();
    void toneEnd();
    void checkAnswerSilenceTimeout(uint32_t elapsed);
    void OnRingbackTimeout();
    void OnSilenceTimeout();
    // The section of the locale (the custom one outside 0 to 11); null
    // before the tables exist.
    const config::KPatternsConfig* OutgoingSection() const;
    std::shared_ptr<const std::vector<KPattern>> PatternsOfCall() const;
    void StartTimer(uint32_t& id, uint32_t ms, void (*callback)(void*));
    static void StopTimer(uint32_t& id);
    // Runs the analytics of the channel a timer names, if they still are.
    static void OnTimer(void* argument, const char* name, void (ZARUAnalytics::*check)());
    void Log(KLogLevel level, const char* format, ...) KPRINTF_FORMAT(3, 4);

    bool enabled = false;
    bool active = false;
    bool patternPending = false;
    bool dropCollectCalls = false;
    bool noVoiceSinceAnswer = true;
    bool firstReport = true;
    uint32_t toneStartTick = 0;
    uint32_t voiceTime = 0;
    uint32_t answerTime = 0;
    KTone current;
    KTone previous;
    uint32_t ringbackTimer = 0;
    uint32_t silenceTimer = 0;
    ZARUAnalyticsState state = kzasIdle;
    KAnalysisTarget& channel;
    std::vector<std::unique_ptr<KPatternRecognizer>> recognizers;
    rozozi::KThreadMutex mutex;
};
