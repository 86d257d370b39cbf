#pragma once
// The "HMPAnalytics" document of system.yaml: timers (ms) and switches of
// the tone-pattern classification of a call's answer. The document may be
// missing; every setting then takes its default.

#include <cstdint>

#include "ROzozi/KValuesSection.h"

namespace config {

struct KAnalyticsValues {
    uint32_t MinRingbackTime = 500;
    uint32_t MaxTimeToReportHumanAnswer = 10000;
    uint32_t MinVoiceTimeToReportUnknownAnnouncement = 500;
    uint32_t MaxVoiceTimeToReportShortHumanAnswer = 1000;
    uint32_t AnswerSilenceDuration = 1000;
    uint32_t SilenceTimeout = 4000;
    uint32_t TimeTolerance = 48;
    uint32_t TimeTolerancePercentage = 5;
    bool CanMergeTones = true;
    bool ReportQuickAnswerAsInterception = true;
    bool StopAnalyticsAfterOneConnectedEvent = true;

    bool operator==(const KAnalyticsValues&) const = default;
};

class ZARUAnalyticsConfig : public KValuesSection<KAnalyticsValues> {
public:
    ZARUAnalyticsConfig();

    void LoadConfig(YAML::Node const& node) override;
    std::unique_ptr<KReloadable> CloneForValidation() override;
    // The percentage is at most 100 and the short human answer lasts some time.
    void AdditionalValidations() override;
};

}  // namespace config
