#pragma once
// The media server's analytics of a channel's call, which take the place of
// the answer analysis while they run.

#include <cstdint>

#include "callprogress/KAnalyzerState.h"

class KMixerChannel;

// The index of a detection locale (the System section's DetectionLocale).
using KSystemLocale = int32_t;

class ZARUAnalytics : public KAnalyzerState {
public:
    explicit ZARUAnalytics(KMixerChannel* owner) : channel(owner) {}
    KMixerChannel* GetChannel() const { return channel; }

    KSystemLocale locale = -1;

private:
    KMixerChannel* channel;
};
