#pragma once
// The answer analysis of a channel: tells a person from a machine or a
// collect call once the call is answered.

#include "callprogress/KAnalyzerState.h"

class KMixerChannel;

class KCallAnalyzer : public KAnalyzerState {
public:
    explicit KCallAnalyzer(KMixerChannel* owner) : channel(owner) {}
    KMixerChannel* GetChannel() const { return channel; }

private:
    KMixerChannel* channel;
};
