#pragma once
// An analysis that follows the calls of a mixer channel: the answer
// analysis, the media server's analytics or the call-progress analysis.

#include <cstdint>

#include "callprogress/KPattern.h"
#include "callprogress/KSystemLocale.h"

struct KFreqDetectedData;

class IAnalyzer {
public:
    virtual ~IAnalyzer() = default;

    virtual void Initialize() {}
    virtual void Reset() = 0;
    virtual void Tick() = 0;
    virtual void AnalyzeTone(const KFreqDetectedData& data) = 0;
    // kzasIdle stopped, kzasRinging call begun, kzasConnected answered.
    virtual void SetCurrentState(ZARUAnalyticsState state) = 0;
    virtual void ActivateDropCollectCalls(bool) {}
    virtual void NotifyCallSuccess() = 0;
    // An API result code.
    virtual int SetEnable(bool on) = 0;

    // The pattern locale of the media-server analytics; the others keep -1.
    KSystemLocale locale = kCustomLocale;
};
