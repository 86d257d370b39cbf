#pragma once
// The cadence and double-answer behaviours of a mixer channel as the
// channel drives them: it starts and stops a cadence and refuses collect
// calls with a double answer.

#include "VX9/KSignaling.h"
#include "VX9/vx9api.h"

class KCadenceParams;

class KMixerBehaviours {
public:
    virtual ~KMixerBehaviours() = default;

    // An API result; a malformed cadence throws KTemplateException<KParser>.
    virtual int StartCadence(KCadenceParams*) { return ksNotAvailable; }
    virtual int StopCadence() { return ksInvalidState; }
    virtual bool IsPlayingCadence() const { return false; }
    virtual void StartDoubleAnswer() {}

    // The signallings that answer and drop as the double answer needs:
    // Digital R2, R2 DTMF and Analog (FXO).
    static bool IsDoubleAnswerSupported(KSignaling signaling) {
        return signaling == ksigR2Digital || signaling == ksigR2DTMF || signaling == ksigAnalogFXO;
    }
};
