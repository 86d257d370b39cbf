#include "VX9/Channels/Commands/KBoundMixerBehaviours.h"

#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/Channels/KMixerChannel.h"

KBoundMixerBehaviours::KBoundMixerBehaviours(KMixerChannel& channel) : binding(channel.Binding()) {
    binding.CreateMixerBehaviors();
}

int KBoundMixerBehaviours::StartCadence(KCadenceParams* params) {
    return binding.GetCadenceBehavior()->Start(params);
}

int KBoundMixerBehaviours::StopCadence() {
    return binding.GetCadenceBehavior()->Stop();
}

bool KBoundMixerBehaviours::IsPlayingCadence() const {
    return binding.GetCadenceBehavior()->IsPlaying();
}

void KBoundMixerBehaviours::StartDoubleAnswer() {
    KDoubleAnswerBehavior& doubleAnswer = *binding.GetDoubleAnswerBehavior();
    doubleAnswer.Configure();
    doubleAnswer.Start();
}
