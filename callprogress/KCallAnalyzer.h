#pragma once
// The answer analysis of a channel: tells a person from a machine or a
// collect call once the call is answered. Until its state machine is built
// it only keeps what the channel told it, and says so when it is switched
// on.

#include "callprogress/IAnalyzer.h"
#include "VX9/Channels/KUnsafeChannelRef.h"

class KMixerChannel;

class KCallAnalyzer : public IAnalyzer {
public:
    explicit KCallAnalyzer(KUnsafeChannelRef<KMixerChannel> owner) : channel(owner) {}

    void Initialize() override { initialized = true; }
    void Reset() override { state = kzasIdle; }
    void Tick() override { ++ticks; }
    void AnalyzeTone(const KFreqDetectedData&) override { ++tonesAnalyzed; }
    void SetCurrentState(ZARUAnalyticsState value) override { state = value; }
    void ActivateDropCollectCalls(bool on) override { dropCollectCalls = on; }
    void NotifyCallSuccess() override { ++callSuccesses; }
    int SetEnable(bool on) override;

    KMixerChannel* GetChannel() const { return channel.Get(); }
    bool IsInitialized() const { return initialized; }
    bool IsEnabled() const { return enabled; }
    ZARUAnalyticsState GetCurrentState() const { return state; }
    bool GetDropCollectCalls() const { return dropCollectCalls; }
    unsigned GetTonesAnalyzed() const { return tonesAnalyzed; }
    unsigned GetTicks() const { return ticks; }
    unsigned GetCallSuccesses() const { return callSuccesses; }

private:
    KUnsafeChannelRef<KMixerChannel> channel;
    bool initialized = false;
    bool enabled = false;
    bool dropCollectCalls = false;
    ZARUAnalyticsState state = kzasIdle;
    unsigned tonesAnalyzed = 0;
    unsigned ticks = 0;
    unsigned callSuccesses = 0;
};
