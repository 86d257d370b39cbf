#pragma once
// The "CallAnalyzer" document of system.yaml: durations and tolerances (ms)
// of the answer classification of outgoing and incoming calls, and the
// custom cell message-box tones.

#include <cstdint>
#include <vector>

#include "ROzozi/KValuesSection.h"

namespace config {

// One custom cell message-box tone; a field whose key is missing stays 0.
struct CustomCellBox {
    uint32_t Frequency = 0;  // Hz
    uint32_t Duration = 0;
    uint32_t Tolerance = 0;

    bool operator==(const CustomCellBox&) const = default;
};

void operator>>(YAML::Node const& node, CustomCellBox& box);

struct KCallAnalyzerValues {
    uint32_t AnalysisTimeOutIncoming = 3000;
    uint32_t AnalysisTimeOutOutgoing = 15000;
    uint32_t Duration600Hz = 500;
    uint32_t Tolerance600Hz = 150;
    uint32_t FilterTolerance600Hz = 200;
    uint32_t CellularBoxDuration = 450;
    uint32_t CellularBoxTolerance = 100;
    uint32_t ShortToneDuration = 70;
    uint32_t ShortToneTolerance = 50;
    uint32_t CollectCallDuration = 450;
    uint32_t CollectCallTolerance = 100;
    uint32_t AnswerDuration = 150;
    uint32_t AnswerSilenceDuration = 1000;
    uint32_t AnswerFilterDuration = 100;
    uint32_t PreVoiceDuration = 240;
    uint32_t CustomCellBoxTimeout = 1500;
    uint32_t MinRingbackTime = 500;
    uint32_t MinVoiceTimeAnsweringMachine = 1400;
    bool ClassifyUnknownAnsweringMachine = false;
    bool WaitAnswerToComplete = true;
    bool StartAtFirstTone = true;
    std::vector<CustomCellBox> CustomCellBoxes;

    bool operator==(const KCallAnalyzerValues&) const = default;
};

class CallAnalyzerConfig : public KValuesSection<KCallAnalyzerValues> {
public:
    static constexpr uint32_t DefaultIncomingTimeout = 3000;
    // Neither analysis ends sooner.
    static constexpr uint32_t MinAnalysisTimeout = 2000;

    CallAnalyzerConfig();

    void LoadConfig(YAML::Node const& node) override;
    std::unique_ptr<KReloadable> CloneForValidation() override;

private:
    static void LoadTimeouts(YAML::Node const& node, KCallAnalyzerValues& values);
};

}  // namespace config
