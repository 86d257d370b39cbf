/*
 * Reads the timers and switches of the answer analytics through one key table and then checks two
 * of them for range. LoadConfig stores the values through Update; AdditionalValidations reads them
 * back through Get, so it has to run after the load to judge the new values.
 */
#include "callprogress/Config/ZARUAnalyticsConfig.h"

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfigLoad.h"

namespace config {

ZARUAnalyticsConfig::ZARUAnalyticsConfig()
    : KValuesSection("system", "HMPAnalytics", kcrOptional, "") {}

void ZARUAnalyticsConfig::LoadConfig(YAML::Node const& node) {
    using V = KAnalyticsValues;
    // The percentage is read before the absolute tolerance.
    static const KValueKey<V> keys[] = {
        {"MinRingbackTime", &V::MinRingbackTime},
        {"MaxTimeToReportHumanAnswer", &V::MaxTimeToReportHumanAnswer},
        {"MinVoiceTimeToReportUnknownAnnouncement", &V::MinVoiceTimeToReportUnknownAnnouncement},
        {"MaxVoiceTimeToReportShortHumanAnswer", &V::MaxVoiceTimeToReportShortHumanAnswer},
        {"AnswerSilenceDuration", &V::AnswerSilenceDuration},
        {"SilenceTimeout", &V::SilenceTimeout},
        {"TimeTolerancePercentage", &V::TimeTolerancePercentage},
        {"TimeTolerance", &V::TimeTolerance},
        {"CanMergeTones", &V::CanMergeTones},
        {"ReportQuickAnswerAsInterception", &V::ReportQuickAnswerAsInterception},
        {"StopAnalyticsAfterOneConnectedEvent", &V::StopAnalyticsAfterOneConnectedEvent},
    };
    // The table holds pointers to members, not to an object, so one static table serves every load
    // and every instance.
    Update([&](V& v) { LoadValueKeys(node, v, keys); });
}

std::unique_ptr<KReloadable> ZARUAnalyticsConfig::CloneForValidation() {
    return std::make_unique<ZARUAnalyticsConfig>();
}

void ZARUAnalyticsConfig::AdditionalValidations() {
    // Fetched once, so both checks judge the same set of values.
    const auto v = Get();
    // The value is unsigned, so only the upper end needs a test: 0 and 100 pass, 101 throws.
    if (v->TimeTolerancePercentage > 100)
        throw KTemplateException<KReloadable>(
            "TimeTolerancePercentage value(%d) should be between 0 - 100",
            static_cast<int>(v->TimeTolerancePercentage));
    if (v->MaxVoiceTimeToReportShortHumanAnswer == 0)
        throw KTemplateException<KReloadable>(
            "MaxVoiceTimeToReportShortHumanAnswer value(%d) should be greater than 0",
            static_cast<int>(v->MaxVoiceTimeToReportShortHumanAnswer));
}

}  // namespace config
