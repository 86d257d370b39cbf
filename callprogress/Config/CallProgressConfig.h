#pragma once
// The "CallProgress" document of system.yaml: the timers (ms) of the
// call-progress analysis of outgoing calls and the tone cadences it
// recognises.

#include <cstdint>
#include <vector>

#include "ROzozi/KValuesSection.h"
#include "callprogress/Config/KCadence.h"

namespace config {

struct KCallProgressValues {
    int version = 3;
    uint32_t SilenceTimeForConnection = 90000;  // from the cadences
    uint32_t SilenceTimeToDisconnect = 90000;
    uint32_t DialTimeForContinuousTone = 2000;  // from the cadences
    uint32_t TimeForAutomaticSeizeSuccess = 2000;
    bool DedicatedLine = false;
    uint32_t BlindTimeAfterFlash = 3000;
    uint32_t AnswerTimeout = 90000;
    uint32_t VoiceAnswerThreshold = 160;
    std::vector<KCadence> cadences;

    bool operator==(const KCallProgressValues&) const = default;
};

class CallProgressConfig : public KValuesSection<KCallProgressValues> {
public:
    static constexpr int SupportedVersion = 3;

    CallProgressConfig();

    void LoadConfig(YAML::Node const& node) override;
    std::unique_ptr<KReloadable> CloneForValidation() override;
    // Publishes the values without any cadence.
    void Clear();

    // Raises the maxima of the on (even positions) and off times.
    static void MaxValues(const KCadence& cadence, unsigned& onMax, unsigned& offMax);

private:
    static void LoadCadences(YAML::Node const& node, KCallProgressValues& v);
};

}  // namespace config
