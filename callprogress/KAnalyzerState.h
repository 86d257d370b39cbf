#pragma once
// The state every analysis of a channel keeps: what it was told of the
// call. The analyses themselves are run by the call-analysis subsystem;
// the channel only drives them through this state.

#include "callprogress/IAnalyzer.h"
#include "VX9/vx9api.h"

class KAnalyzerState : public IAnalyzer {
public:
    void Initialize() override { initialized = true; }
    void Reset() override {
        state = 0;
        tonesAnalyzed = 0;
    }
    void Tick() override { ++ticks; }
    void AnalyzeTone(KFreqDetectedData*) override { ++tonesAnalyzed; }
    void SetCurrentState(int value) override { state = value; }
    void ActivateDropCollectCalls(bool on) override { dropCollectCalls = on; }
    void NotifyCallSuccess() override { ++callSuccesses; }
    int SetEnable(bool on) override {
        enabled = on;
        return ksSuccess;
    }

    bool IsInitialized() const { return initialized; }
    bool IsEnabled() const { return enabled; }
    int GetCurrentState() const { return state; }
    bool GetDropCollectCalls() const { return dropCollectCalls; }
    unsigned GetTonesAnalyzed() const { return tonesAnalyzed; }
    unsigned GetTicks() const { return ticks; }
    unsigned GetCallSuccesses() const { return callSuccesses; }

private:
    bool initialized = false;
    bool enabled = false;
    bool dropCollectCalls = false;
    int state = 0;
    unsigned tonesAnalyzed = 0;
    unsigned ticks = 0;
    unsigned callSuccesses = 0;
};
