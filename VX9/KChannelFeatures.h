#pragma once
// The enabled-features bits of a channel: the DSP features a channel runs
// (or runs automatically at every start of the channel).

#include <cstdint>

enum KChannelFeatures : uint32_t {
    kcfDtmfSuppression = 0x001,
    kcfCallProgress = 0x002,
    kcfPulseDetection = 0x004,
    kcfAudioEvents = 0x008,
    kcfEchoCanceller = 0x010,
    kcfAutoGainControl = 0x020,
    kcfHighImpedanceEvents = 0x080,
    kcfCallAnswerInfo = 0x100,
    kcfHmpDetection = 0x200,
    kcfPlayerAutoGainControl = 0x400,
    kcfHmpAnalytics = 0x800,
};

// The short name of one feature bit ("DTMFsup", "CallPro", ...).
const char* KChannelFeatureName(KChannelFeatures feature);
