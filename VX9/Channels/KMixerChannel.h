#pragma once
// The base of every concrete channel class: a channel of a device whose
// audio the board's mixer (or the media server) carries.

#include "VX9/Channels/KChannel.h"

class KMixerChannel : public KChannel {
public:
    using KChannel::KChannel;

    int32_t GetAudioStatus() override { return audioStatus; }
    bool IsPlayingCadence() const override { return false; }

protected:
    int32_t audioStatus = 0;
};
