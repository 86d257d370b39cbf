#pragma once
// The cadence and double-answer behaviours of a mixer channel as the mixer
// channel drives them, played by the behaviours its binding owns.

#include "VX9/Channels/MixerFeatures/KMixerBehaviours.h"

class KChannelBinding;
class KMixerChannel;

class KBoundMixerBehaviours : public KMixerBehaviours {
public:
    // Gives the channel's binding its cadence and double-answer behaviours.
    explicit KBoundMixerBehaviours(KMixerChannel& channel);

    int StartCadence(KCadenceParams* params) override;
    int StopCadence() override;
    bool IsPlayingCadence() const override;
    // Takes the channel's delay from its collect-call settings, then answers,
    // drops and answers again.
    void StartDoubleAnswer() override;

private:
    KChannelBinding& binding;
};
