/*
 * Reads the mandatory CallAnalyzer section of the system configuration into a KCallAnalyzerValues.
 * LoadConfig does this inside one Update call, mostly through tables that pair a key with a
 * member; LoadTimeouts settles the two analysis timeouts, which have a fallback key and a lower
 * limit.
 */
#include "callprogress/Config/CallAnalyzerConfig.h"

#include <algorithm>

#include "ROzozi/KConfigLoad.h"

namespace config {

void operator>>(YAML::Node const& node, CustomCellBox& box) {
    Load(node, "Frequency", box.Frequency);
    Load(node, "Duration", box.Duration);
    Load(node, "Tolerance", box.Tolerance);
}

CallAnalyzerConfig::CallAnalyzerConfig()
    : KValuesSection("system", "CallAnalyzer", kcrMandatory, "") {}

// Zero stands for "not set". In a document with only AnalysisTimeOut: 20, incoming takes the 20,
// while outgoing stays 0 until the lower limit lifts it to MinAnalysisTimeout.
void CallAnalyzerConfig::LoadTimeouts(YAML::Node const& node, KCallAnalyzerValues& values) {
    Load(node, "AnalysisTimeOutIncoming", values.AnalysisTimeOutIncoming, 0u, true);
    Load(node, "AnalysisTimeOutOutgoing", values.AnalysisTimeOutOutgoing, 0u, true);
    if (values.AnalysisTimeOutIncoming == 0 || values.AnalysisTimeOutOutgoing == 0) {
        // Older documents have one timeout, which only ever meant incoming calls.
        uint32_t common = 0;
        Load(node, "AnalysisTimeOut", common, 0u, true);
        if (values.AnalysisTimeOutIncoming == 0)
            values.AnalysisTimeOutIncoming = common != 0 ? common : DefaultIncomingTimeout;
    }
    // The limit comes last so that it also covers the fallback and default values, and no timeout
    // leaves here as 0 unless the minimum itself is 0.
    values.AnalysisTimeOutIncoming = std::max(values.AnalysisTimeOutIncoming, MinAnalysisTimeout);
    values.AnalysisTimeOutOutgoing = std::max(values.AnalysisTimeOutOutgoing, MinAnalysisTimeout);
}

void CallAnalyzerConfig::LoadConfig(YAML::Node const& node) {
    using V = KCallAnalyzerValues;
    static const KValueKey<V> durations[] = {
        {"Duration600Hz", &V::Duration600Hz},
        {"Tolerance600Hz", &V::Tolerance600Hz},
        {"FilterTolerance600Hz", &V::FilterTolerance600Hz},
        {"CellularBoxDuration", &V::CellularBoxDuration},
        {"CellularBoxTolerance", &V::CellularBoxTolerance},
        {"ShortToneDuration", &V::ShortToneDuration},
        {"ShortToneTolerance", &V::ShortToneTolerance},
        {"CollectCallDuration", &V::CollectCallDuration},
        {"CollectCallTolerance", &V::CollectCallTolerance},
        {"AnswerDuration", &V::AnswerDuration},
        {"AnswerSilenceDuration", &V::AnswerSilenceDuration},
        {"AnswerFilterDuration", &V::AnswerFilterDuration},
        {"PreVoiceDuration", &V::PreVoiceDuration},
    };
    static const KValueKey<V> cellBoxTimes[] = {
        {"CustomCellBoxTimeout", &V::CustomCellBoxTimeout},
        {"MinRingbackTime", &V::MinRingbackTime},
    };
    static const KValueKey<V> switches[] = {
        {"ClassifyUnknownAnsweringMachine", &V::ClassifyUnknownAnsweringMachine},
        {"WaitAnswerToComplete", &V::WaitAnswerToComplete},
        {"StartAtFirstTone", &V::StartAtFirstTone},
    };
    Update([&](V& v) {
        LoadTimeouts(node, v);
        LoadValueKeys(node, v, durations);
        LoadList(node, "CustomCellBoxes", v.CustomCellBoxes, false);
        LoadValueKeys(node, v, cellBoxTimes);
        // The key was long written misspelt; the right spelling wins when both are there.
        uint32_t answeringMachine = 0;
        // The misspelt key must be read first, because its result is the default for the right
        // one. With only the misspelt key at 700 the value is 700; with neither key it is the
        // default of a fresh V.
        Load(node, "MinVoiceTimeAsnweringMachine", answeringMachine,
             V().MinVoiceTimeAnsweringMachine, false);
        Load(node, "MinVoiceTimeAnsweringMachine", v.MinVoiceTimeAnsweringMachine, answeringMachine,
             true);
        LoadValueKeys(node, v, switches);
    });
}

std::unique_ptr<KReloadable> CallAnalyzerConfig::CloneForValidation() {
    // The clone starts from default values and carries over nothing that this object has loaded.
    return std::make_unique<CallAnalyzerConfig>();
}

}  // namespace config
