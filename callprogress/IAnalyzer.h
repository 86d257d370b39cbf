#pragma once
// An analysis that follows the calls of a mixer channel: the answer
// analysis, the media server's analytics or the call-progress analysis.

#include <cstdint>

#include "callprogress/KPattern.h"
#include "callprogress/KSystemLocale.h"

struct KFreqDetectedData;

// The API results that SetEnable answers with: ksSuccess and ksNotAvailable
// of the API (the mixer channel checks that they agree).
namespace KAnalyzerResult {
enum : int { Success = 0, NotAvailable = 12 };
}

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
    // A KAnalyzerResult.
    virtual int SetEnable(bool on) = 0;

    // The pattern locale of the media-server analytics; the others keep -1.
    KSystemLocale locale = kCustomLocale;
};
