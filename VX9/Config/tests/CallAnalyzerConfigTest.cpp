/*
 * Loads short YAML texts into a CallAnalyzerConfig and compares the values it then publishes. The
 * cases fix how absent, low, misspelt and incomplete keys are resolved. Cases in a loop get a
 * fresh section each, while the cell box test loads twice into one section to show what a reload
 * keeps.
 */
#include <gtest/gtest.h>

#include "KSectionTestSupport.h"
#include "callprogress/Config/CallAnalyzerConfig.h"

namespace config {
namespace {

using test::Apply;

// Only the incoming time falls back on AnalysisTimeOut: 5000 there gives 5000 incoming, but
// outgoing stays at 2000. A key of its own wins over the older one, and both times have a floor of
// 2000, which lifts 1500 and 1000.
TEST(CallAnalyzerConfig, AnalysisTimeoutsFallBackOnTheOlderKeyAndAFloor) {
    struct Case {
        const char* yaml;
        uint32_t incoming, outgoing;
    };
    for (const Case& c : {
             Case{"{}", 3000, 2000},
             Case{"{AnalysisTimeOut: 5000}", 5000, 2000},
             Case{"{AnalysisTimeOutIncoming: 1500}", 2000, 2000},
             Case{"{AnalysisTimeOutOutgoing: 20000, AnalysisTimeOut: 7000}", 7000, 20000},
             Case{"{AnalysisTimeOutIncoming: 4000, AnalysisTimeOutOutgoing: 1000}", 4000, 2000},
         }) {
        CallAnalyzerConfig analyzer;
        Apply(analyzer, c.yaml);
        EXPECT_EQ(analyzer.Get()->AnalysisTimeOutIncoming, c.incoming) << c.yaml;
        EXPECT_EQ(analyzer.Get()->AnalysisTimeOutOutgoing, c.outgoing) << c.yaml;
    }
    // Before any load the section holds its own values.
    EXPECT_EQ(CallAnalyzerConfig().Get()->AnalysisTimeOutOutgoing, 15000u);
}

TEST(CallAnalyzerConfig, TheCorrectlySpeltAnsweringMachineKeyWins) {
    struct Case {
        const char* yaml;
        uint32_t time;
    };
    for (const Case& c : {Case{"{}", 1400}, Case{"{MinVoiceTimeAsnweringMachine: 1800}", 1800},
                          Case{"{MinVoiceTimeAsnweringMachine: 1800, "
                               "MinVoiceTimeAnsweringMachine: 2200}",
                               2200},
                          Case{"{MinVoiceTimeAnsweringMachine: 2100}", 2100}}) {
        CallAnalyzerConfig analyzer;
        Apply(analyzer, c.yaml);
        EXPECT_EQ(analyzer.Get()->MinVoiceTimeAnsweringMachine, c.time) << c.yaml;
    }
}

// A box without its Tolerance gets 0 and a log line, and the load goes on.
TEST(CallAnalyzerConfig, CellBoxesMissingAKeyAreStillAdded) {
    CallAnalyzerConfig analyzer;
    Apply(analyzer, R"(
CustomCellBoxes:
- {Frequency: 425, Duration: 400, Tolerance: 50}
- {Frequency: 950, Duration: 300}
Duration600Hz: 0x200
)");
    EXPECT_EQ(analyzer.Get()->CustomCellBoxes,
              (std::vector<CustomCellBox>{{425, 400, 50}, {950, 300, 0}}));
    EXPECT_EQ(analyzer.Get()->Duration600Hz, 512u);
    EXPECT_TRUE(test::Logged("Could not load 'Tolerance'(line=4,col=3), no default."));
    // A document without the list keeps the boxes.
    Apply(analyzer, "{}");
    // The list outlives a document without it, whereas a plain value such as Duration600Hz returns
    // to its default of 500.
    EXPECT_EQ(analyzer.Get()->CustomCellBoxes.size(), 2u);
    EXPECT_EQ(analyzer.Get()->Duration600Hz, 500u);
    EXPECT_THROW(Apply(analyzer, "{CustomCellBoxes: {Frequency: 1}}"), YAML::Exception);
}

}  // namespace
}  // namespace config
