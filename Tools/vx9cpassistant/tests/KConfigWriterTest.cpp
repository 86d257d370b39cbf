/*
 * Checks the configuration document as text and, by loading it again, as settings. Each test
 * starts from a known CallProgress section, fills a KAssistantResults by hand, and lets
 * WriteConfig turn both into a document. ReadBack passes that document through the section's own
 * loader, which shows that the written cadences are accepted and how many there are. The last test
 * looks at the averaging of the measured groups alone.
 */
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <sstream>

#include "ROzozi/KConfig.h"
#include "ROzozi/KConfigReloader.h"
#include "Tools/vx9cpassistant/KConfigWriter.h"
#include "callprogress/Config/CallProgressConfig.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using rozozi::test::KTestEnvironment;

// The first two of the seven default cadences, exactly as written. The space after "Cadence:" is
// part of the compared text.
const char* const kDefaults =
    "      - A:\n"
    "          Name: dial tone pabx\n"
    "          Type: 0\n"
    "          Repetitions: 2\n"
    "          Tolerance: 70\n"
    "          Cadence: \n"
    "            - 1000\n"
    "            - 90\n"
    "      - B:\n"
    "          Name: ringback\n"
    "          Type: 1\n"
    "          Repetitions: 1\n"
    "          Tolerance: 134\n"
    "          Cadence: \n"
    "            - 1000\n"
    "            - 4000\n";

class KConfigWriterTest : public ::testing::Test {
protected:
    // Also undoes what ReadBack left behind, since the section is one object shared by the tests
    // of the process.
    void SetUp() override { Settings("CallProgress: {Version: 3, Cadences: []}\n"); }
    // The system.yaml the section loads.
    void Settings(const std::string& yaml) {
        KTestEnvironment::WriteFile(KTestEnvironment::Get().WorkDir() + "/config/system.yaml", yaml);
        // Before its first use the section does not exist and will load the new file by itself.
        // Once it exists it has to be reloaded, or it would keep the settings of the test before.
        if (config::KConfig<config::CallProgressConfig>::object)
            config::KConfigReloader::Reload(*config::KConfig<config::CallProgressConfig>::object,
                                            false);
    }
    std::string Written(const KAssistantResults& results) {
        std::ostringstream out;
        WriteConfig(results, out);
        return out.str();
    }
    // The document read back by the section's loader.
    std::vector<KCadence> ReadBack(const std::string& document) {
        auto& section = *config::KConfig<config::CallProgressConfig>::instance();
        // Loads from the given node instead of the file, so afterwards the section holds the
        // document's values. YAML::Load takes the first document of the stream, so the closing
        // "---" does no harm.
        config::KConfigReloader::Reload(section, false, YAML::Load(document)["CallProgress"]);
        return section.Get()->cadences;
    }
};

TEST_F(KConfigWriterTest, WithNothingLearnedTheDocumentHoldsTheSettingsAndTheSevenDefaults) {
    const std::string document = Written(KAssistantResults());
    // The settings file gives just the version and an empty list; the other values are the
    // section's own defaults.
    const std::string head =
        "---\n"
        "CallProgress:\n"
        "    Version: 3\n"
        "    AnswerTimeout: 90000\n"
        "    VoiceAnswerThreshold: 160\n"
        "    SilenceTimeToDisconnect: 90000\n"
        "    TimeForAutomaticSeizeSuccess: 2000\n"
        "    BlindTimeAfterFlash: 3000\n"
        "    DetectSilenceAsAnswer: true\n"
        "    DedicatedLine: false\n"
        "    Cadences: \n";
    EXPECT_EQ(document.substr(0, head.size() + std::string(kDefaults).size()), head + kDefaults);
    // The six characters are a line end, three dashes and two line ends.
    EXPECT_EQ(document.substr(document.size() - 6), "\n---\n\n");
    const auto cadences = ReadBack(document);
    // The empty list in the settings does not suppress the defaults: all seven are written and
    // accepted.
    ASSERT_EQ(cadences.size(), 7u);
    EXPECT_EQ(document.find("      - H:"), std::string::npos);
    EXPECT_NE(document.find("      - G:\n          Name: fast busy\n          Type: 3\n"
                            "          Repetitions: 4\n          Tolerance: 75\n"),
              std::string::npos);
}

TEST_F(KConfigWriterTest, TheSettingsLinesRepeatTheSectionAsLoaded) {
    // Four settings differ from the defaults seen in the test above, for example 1234 instead of
    // 90000, so a writer with fixed values would fail.
    Settings("CallProgress: {Version: 3, AnswerTimeout: 1234, DetectSilenceAsAnswer: false,"
             " DedicatedLine: true, BlindTimeAfterFlash: 77, Cadences: []}\n");
    const std::string document = Written(KAssistantResults());
    for (const char* line : {"    AnswerTimeout: 1234\n", "    BlindTimeAfterFlash: 77\n",
                             "    DetectSilenceAsAnswer: false\n", "    DedicatedLine: true\n"})
        EXPECT_NE(document.find(line), std::string::npos) << line;
}

TEST_F(KConfigWriterTest, LearnedPairsAndGroupsOfFourFollowTheDefaults) {
    KAssistantResults results;
    // A busy pair over three groups (averaged), and a group of four.
    const int32_t busy[] = {240, 260, 250, 250, 260, 240};
    // Three pairs: the first places add up to 240 + 250 + 260 = 750 and the second to 260 + 250 +
    // 240 = 750, so both averages are 250.
    std::copy(std::begin(busy), std::end(busy), results.intervals[kdfBusyTone]);
    results.type[kdfBusyTone] = kctPair;
    const int32_t ring[] = {400, 200, 400, 2000, 400, 200, 400, 2000};
    // Filled after the busy tone but expected before it as H, so the entries follow the order of
    // the phases and not of this code.
    std::copy(std::begin(ring), std::end(ring), results.intervals[kdfRingback]);
    results.type[kdfRingback] = kctQuartet;
    // A continuous tone adds no entry of its own, as the count below shows.
    results.type[kdfDialTone] = kctContinuous;
    const std::string document = Written(results);
    EXPECT_NE(document.find("      - H:\n          Name: auto detected ringback\n"
                            "          Type: 1\n          Repetitions: 1\n"
                            "          Tolerance: 38\n          Cadence: \n"
                            "            - 400\n            - 200\n            - 400\n"
                            "            - 2000\n      - I:\n"),
              std::string::npos);
    // One learned pair gives three entries that differ in repetitions and tolerance; a group of
    // four gives a single one.
    const struct {
        char letter;
        int repetitions, tolerance;
    } pairs[] = {{'I', 2, 22}, {'J', 3, 38}, {'K', 4, 70}};
    for (const auto& pair : pairs)
        EXPECT_NE(document.find(std::string("      - ") + pair.letter +
                                ":\n          Name: auto detected busytone\n          Type: 2\n"
                                "          Repetitions: " + std::to_string(pair.repetitions) +
                                "\n          Tolerance: " + std::to_string(pair.tolerance) +
                                "\n          Cadence: \n            - 250\n            - 250\n"),
                  std::string::npos)
            << pair.letter;
    const auto cadences = ReadBack(document);
    // Seven defaults, one group of four and three entries for the pair.
    ASSERT_EQ(cadences.size(), 11u);
    // The caller's results are left as they were.
    EXPECT_EQ(results.intervals[kdfBusyTone][0], 240);
}

TEST_F(KConfigWriterTest, AveragingTakesTheGroupsUpToTheFirstIncompleteOne) {
    KAssistantResults results;
    // The third pair holds a 0 and ends the averaging, so two pairs count: (100 + 300) / 2 = 200
    // and (200 + 400) / 2 = 300.
    const int32_t pair[] = {100, 200, 300, 400, 0, 600};
    std::copy(std::begin(pair), std::end(pair), results.intervals[kdfBusyTone]);
    results.type[kdfBusyTone] = kctPair;
    // Two groups count: 1 and 3 give 2, 2 and 4 give 3, 3 and 5 give 4, and 4 and 7 give 5,
    // because the integer division drops the half. The nines are complete but stay out; with them
    // the first value would be 13 / 3 = 4.
    const int32_t quartet[] = {1, 2, 3, 4, 3, 4, 5, 7, 9, 9, 9, 9};
    std::copy(std::begin(quartet), std::end(quartet), results.intervals[kdfFastBusy]);
    results.type[kdfFastBusy] = kctQuartet;
    const int32_t continuous[] = {5, 0, 7};
    std::copy(std::begin(continuous), std::end(continuous), results.intervals[kdfDialTone]);
    results.type[kdfDialTone] = kctContinuous;
    results.Average();
    // The averages replace the first pair in place; the values behind it stay as measured.
    EXPECT_EQ(std::vector<int32_t>(results.intervals[kdfBusyTone], results.intervals[kdfBusyTone] + 6),
              (std::vector<int32_t>{200, 300, 300, 400, 0, 600}));
    // Groups of four start at 0 and 4 only.
    EXPECT_EQ(std::vector<int32_t>(results.intervals[kdfFastBusy], results.intervals[kdfFastBusy] + 4),
              (std::vector<int32_t>{2, 3, 4, 5}));
    // A continuous result has no groups, so its first value is not averaged with the 7.
    EXPECT_EQ(results.intervals[kdfDialTone][0], 5);
}

}  // namespace
