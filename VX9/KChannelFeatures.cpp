#include "VX9/KChannelFeatures.h"

namespace {
struct KFeatureName {
    KChannelFeatures feature;
    const char* name;
};
constexpr KFeatureName FeatureNames[] = {
    {kcfDtmfSuppression, "DTMFsup"},       {kcfCallProgress, "CallPro"},
    {kcfPulseDetection, "PulsDet"},        {kcfAudioEvents, "AudioEv"},
    {kcfEchoCanceller, "EchoCan"},         {kcfAutoGainControl, "AGC"},
    {kcfHighImpedanceEvents, "HI Evt"},    {kcfCallAnswerInfo, "CallAna"},
    {kcfHmpAnalytics, "HMPAnly"},          {kcfHmpDetection, "HMPDete"},
    {kcfPlayerAutoGainControl, "PlayAGC"},
};
}  // namespace

const char* KChannelFeatureName(KChannelFeatures feature) {
    for (const KFeatureName& row : FeatureNames)
        if (row.feature == feature)
            return row.name;
    return "Invalid";
}
