#pragma once
// The call-progress analysis of a channel: the dial stage of the call and
// the tones heard while it is set up.

#include <cstdint>

#include "callprogress/KAnalyzerState.h"
#include "VX9/Channels/KUnsafeChannelRef.h"

class KMixerChannel;

class KCallProgress : public KAnalyzerState {
public:
    enum DialStage : int32_t { Idle = 0, WaitDialTone = 1, WaitConnect = 2, Connected = 3 };
    static constexpr const char* DialStageNames[] = {"Idle", "WaitDialTone", "WaitConnect",
                                                     "Connected"};

    explicit KCallProgress(KUnsafeChannelRef<KMixerChannel> owner) : channel(owner) {}

    void Reset() override {
        KAnalyzerState::Reset();
        dialStage = Idle;
    }
    void OnDtmfSent() { ++dtmfSent; }
    void OnRelease() { ++releases; }

    DialStage dialStage = Idle;
    unsigned GetDtmfSent() const { return dtmfSent; }
    unsigned GetReleases() const { return releases; }

private:
    KUnsafeChannelRef<KMixerChannel> channel;
    unsigned dtmfSent = 0;
    unsigned releases = 0;
};
