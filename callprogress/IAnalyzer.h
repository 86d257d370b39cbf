#pragma once
// An analysis that follows the calls of a mixer channel: the answer
// analysis, the media server's analytics or the call-progress analysis.

#include <cstdint>

struct KFreqDetectedData;

class IAnalyzer {
public:
    virtual ~IAnalyzer() = default;

    virtual void Initialize() = 0;
    virtual void Reset() = 0;
    virtual void Tick() = 0;
    virtual void AnalyzeTone(KFreqDetectedData* data) = 0;
    // 0 stopped, 1 call begun, 2 connected.
    virtual void SetCurrentState(int state) = 0;
    virtual void ActivateDropCollectCalls(bool on) = 0;
    virtual void NotifyCallSuccess() = 0;
    // An API result code.
    virtual int SetEnable(bool on) = 0;
};
