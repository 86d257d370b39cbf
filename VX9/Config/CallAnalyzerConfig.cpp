#include "VX9/Config/CallAnalyzerConfig.h"

#include <algorithm>

#include "VX9/Config/KConfigLoad.h"

namespace config {

void operator>>(YAML::Node const& node, CustomCellBox& box) {
    Load(node, "Frequency", box.Frequency);
    Load(node, "Duration", box.Duration);
    Load(node, "Tolerance", box.Tolerance);
}

CallAnalyzerConfig::CallAnalyzerConfig()
    : KValuesSection("system", "CallAnalyzer", kcrMandatory, "") {}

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
    values.AnalysisTimeOutIncoming = std::max(values.AnalysisTimeOutIncoming, MinAnalysisTimeout);
    values.AnalysisTimeOutOutgoing = std::max(values.AnalysisTimeOutOutgoing, MinAnalysisTimeout);
}

void CallAnalyzerConfig::LoadConfig(YAML::Node const& node) {
    const KCallAnalyzerValues def;
    Update([&](KCallAnalyzerValues& v) {
        LoadTimeouts(node, v);
        struct Key {
            const char* name;
            uint32_t KCallAnalyzerValues::*field;
        };
        static const Key durations[] = {
            {"Duration600Hz", &KCallAnalyzerValues::Duration600Hz},
            {"Tolerance600Hz", &KCallAnalyzerValues::Tolerance600Hz},
            {"FilterTolerance600Hz", &KCallAnalyzerValues::FilterTolerance600Hz},
            {"CellularBoxDuration", &KCallAnalyzerValues::CellularBoxDuration},
            {"CellularBoxTolerance", &KCallAnalyzerValues::CellularBoxTolerance},
            {"ShortToneDuration", &KCallAnalyzerValues::ShortToneDuration},
            {"ShortToneTolerance", &KCallAnalyzerValues::ShortToneTolerance},
            {"CollectCallDuration", &KCallAnalyzerValues::CollectCallDuration},
            {"CollectCallTolerance", &KCallAnalyzerValues::CollectCallTolerance},
            {"AnswerDuration", &KCallAnalyzerValues::AnswerDuration},
            {"AnswerSilenceDuration", &KCallAnalyzerValues::AnswerSilenceDuration},
            {"AnswerFilterDuration", &KCallAnalyzerValues::AnswerFilterDuration},
            {"PreVoiceDuration", &KCallAnalyzerValues::PreVoiceDuration},
        };
        for (const Key& key : durations)
            Load(node, key.name, v.*key.field, def.*key.field, true);
        LoadList(node, "CustomCellBoxes", v.CustomCellBoxes, false);
        Load(node, "CustomCellBoxTimeout", v.CustomCellBoxTimeout, def.CustomCellBoxTimeout, true);
        Load(node, "MinRingbackTime", v.MinRingbackTime, def.MinRingbackTime, true);
        // The key was long written misspelt; the right spelling wins when both are there.
        uint32_t answeringMachine = 0;
        Load(node, "MinVoiceTimeAsnweringMachine", answeringMachine,
             def.MinVoiceTimeAnsweringMachine, false);
        Load(node, "MinVoiceTimeAnsweringMachine", v.MinVoiceTimeAnsweringMachine, answeringMachine,
             true);
        Load(node, "ClassifyUnknownAnsweringMachine", v.ClassifyUnknownAnsweringMachine,
             def.ClassifyUnknownAnsweringMachine, true);
        Load(node, "WaitAnswerToComplete", v.WaitAnswerToComplete, def.WaitAnswerToComplete, true);
        Load(node, "StartAtFirstTone", v.StartAtFirstTone, def.StartAtFirstTone, true);
    });
}

std::unique_ptr<KReloadable> CallAnalyzerConfig::CloneForValidation() {
    return std::make_unique<CallAnalyzerConfig>();
}

}  // namespace config
