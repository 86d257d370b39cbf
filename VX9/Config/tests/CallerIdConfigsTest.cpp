/*
 * Checks the caller id profiles at two levels. The CallerIdLineProfiles tests write a whole
 * callerid.yaml and go through the generator and detector lookups, which search the DTMF and the
 * FSK sections by name. The CallerIdDeviceConfig tests mostly load a single section from inline
 * YAML and look at parsing, correction of bad values, repeated names, the text description and
 * reloads. Profiles are handed out as shared pointers, so one obtained earlier stays valid after
 * its section has been loaded again.
 */
#include <gtest/gtest.h>

#include "KSectionTestSupport.h"
#include "ROzozi/KConfig.h"
#include "VX9/Config/CallerIdLineProfiles.h"

namespace config {
namespace {

using test::Apply;

// callerid.yaml with the given documents and empty sequences for the others.
void WriteCallerId(const std::string& dtmfGen, const std::string& fskGen,
                   const std::string& dtmfDet = "[]", const std::string& fskDet = "[]") {
    // The four sections are separate YAML documents of one file, divided by "---". All four are
    // written each time, because a section whose document is absent throws at its first use.
    test::WriteConfigFile("callerid.yaml", "DTMFGenerator: " + dtmfGen + "\n---\nFSKGenerator: " +
                                               fskGen + "\n---\nDTMFDetector: " + dtmfDet +
                                               "\n---\nFSKDetector: " + fskDet + "\n");
}

TEST(CallerIdLineProfiles, NamesIgnoreCaseAndDtmfComesFirst) {
    WriteCallerId("[{DTMF Anatel: {DTMFDuration: 90}}]", "[{Bellcore: {}}, {Both: {}}]",
                  "[{Both: {MinimumSize: 6}}]", "[{Both: {}}, {FSK: {Trigger: 7}}]");
    const auto generator = CallerIdFXSGenerators::getGenerator("dtmf ANATEL", true);
    ASSERT_NE(generator, nullptr);
    // The cast to a reference throws when the profile is of the other kind, so it checks the kind
    // as well as the value.
    EXPECT_EQ(dynamic_cast<const CallerIdDTMFGeneratorProfile&>(*generator).DTMFDuration, 90u);
    EXPECT_NE(dynamic_cast<const CallerIdFSKGeneratorProfile*>(
                  CallerIdFXSGenerators::getGenerator("bellcore", true).get()),
              nullptr);
    // "Both" exists as a DTMF and as an FSK detector; the DTMF one answers, recognizable by its
    // MinimumSize of 6.
    const auto both = CallerIdFXODetectors::getDetector("both", true);
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(dynamic_cast<const CallerIdDTMFDetectorProfile&>(*both).MinimumSize, 6u);
    EXPECT_EQ(dynamic_cast<const CallerIdFSKDetectorProfile&>(
                  *CallerIdFXODetectors::getDetector("fsk", true))
                  .Trigger,
              7u);
    // "off" names no profile here and a null name is accepted; both give a null result instead of
    // an exception.
    EXPECT_EQ(CallerIdFXODetectors::getDetector("off", true), nullptr);
    EXPECT_EQ(CallerIdFXSGenerators::getGenerator(nullptr, true), nullptr);
}

// A name is reported when both kinds define it or neither does. "FSK ONLY" is found in one kind
// despite its case, and "Off" is not reported although no profile has that name.
TEST(CallerIdLineProfiles, NameChecksWarnForBothOrNone) {
    WriteCallerId("[{Both: {}}]", "[{Both: {}}, {Fsk only: {}}]");
    CallerIdFXSGenerators::Validate("both");
    CallerIdFXSGenerators::Validate("FSK ONLY");
    CallerIdFXSGenerators::Validate("Off");
    CallerIdFXSGenerators::Validate("");
    CallerIdFXODetectors::Validate("Missing");
    // The message repeats the name as it was asked for, "both", not as the file spells it.
    EXPECT_EQ(
        test::CountLinesEndingWith("Multiple caller id generator profile name \"both\" defined"),
        1u);
    EXPECT_EQ(test::CountLinesEndingWith("Undefined caller id detector profile name \"Missing\""),
              1u);
    EXPECT_FALSE(test::Logged("FSK ONLY"));
    EXPECT_FALSE(test::Logged("\"Off\""));
}

// Definitions of one name are not merged. The last Anatel gives only DTMFPause, so its duration is
// back at the default 75 instead of 100, and its header is A instead of B.
TEST(CallerIdDeviceConfig, ALaterDefinitionReplacesTheWholeProfile) {
    CallerIdDTMFGenConfig generators;
    Apply(generators, R"(
- Anatel: {DTMFDuration: 100, Header: B}
- Other: {}
  anatel: {}
- Anatel: {DTMFPause: 60}
)");
    const auto anatel = generators.GetProfiles()->at("Anatel");
    EXPECT_EQ(anatel.DTMFPause, 60u);
    EXPECT_EQ(anatel.DTMFDuration, 75u);
    EXPECT_EQ(anatel.Header, 'A');
    // Names differing in case are kept apart, yet reported like a repetition.
    EXPECT_EQ(generators.GetProfiles()->size(), 3u);
    EXPECT_EQ(
        test::CountLinesEndingWith(
            "DTMF Caller id generator profile 'Anatel' multiple defined, kept last definition."),
        1u);
    EXPECT_EQ(
        test::CountLinesEndingWith(
            "DTMF Caller id generator profile 'anatel' multiple defined, kept last definition."),
        1u);
    // The first name in byte order answers a lookup that ignores case.
    EXPECT_EQ(generators.getDevice("ANATEL")->DTMFPause, 60u);
    EXPECT_TRUE(generators.isLoaded("other"));
    EXPECT_FALSE(generators.isLoaded(nullptr));
}

// Format and Modulation words are read without regard to case. An unknown word or a list in place
// of a word leaves the default: profile d ends up with SDMF and V23, the same as if neither key
// were there.
TEST(CallerIdDeviceConfig, WordsAndCharactersOfTheProfiles) {
    CallerIdFSKGenConfig fskGenerators;
    Apply(fskGenerators, R"(
- a: {Format: sdmf, Modulation: Bell}
  b: {Format: MDMF, Modulation: v23}
  c: {Format: Unformatted}
  d: {Format: ETSI, Modulation: [V23]}
)");
    struct Case {
        const char* name;
        FskCIdFormat format;
        FskModulation modulation;
    };
    for (const Case& c : {Case{"a", SDMF, BELL}, Case{"b", MDMF, V23}, Case{"c", UNFORMATTED, V23},
                          Case{"d", SDMF, V23}}) {
        EXPECT_EQ(fskGenerators.getDevice(c.name)->Format, c.format) << c.name;
        EXPECT_EQ(fskGenerators.getDevice(c.name)->Modulation, c.modulation) << c.name;
    }
    EXPECT_TRUE(test::Logged("Could not load 'Format'(line=5,col=6) using default value (1)."));

    CallerIdFSKDetConfig fskDetectors;
    Apply(fskDetectors, "[{x: {Trigger: 260}}]");
    EXPECT_EQ(fskDetectors.getDevice("x")->Trigger, 4u);
    CallerIdDTMFDetConfig dtmfDetectors;
    Apply(dtmfDetectors, "[{x: {Header: 12, Trailer: ' #'}}]");
    // A character setting takes the first character that is not a blank: 12 gives 1, and a blank
    // followed by # gives #.
    EXPECT_EQ(dtmfDetectors.getDevice("x")->Header, '1');
    EXPECT_EQ(dtmfDetectors.getDevice("x")->Trailer, '#');
}

// One profile body with the warnings it must cause, in the order they are logged; an empty list
// means none is expected.
struct CorrectionCase {
    const char* yaml;
    std::vector<std::string> messages;
};

// Loads the profile "p" into a section and returns it with the warnings its
// check logged.
template <typename Section>
auto Corrected(const CorrectionCase& c) {
    Section section;
    // The log also holds the lines of earlier loads in the same test, so only those added after
    // this point are searched.
    const auto before = test::ConfigLines().size();
    Apply(section, std::string("[{p: ") + c.yaml + "}]");
    std::vector<std::string> logged;
    const auto lines = test::ConfigLines();
    for (size_t i = before; i < lines.size(); ++i)
        for (const std::string& message : c.messages)
            if (lines[i].ends_with("| " + message))
                logged.push_back(message);
    // Order and number both count: a warning logged twice would appear twice in the list and fail
    // here.
    EXPECT_EQ(logged, c.messages) << c.yaml;
    // Returned as a copy, because the section is local and ends with this call.
    return *section.getDevice("p");
}

TEST(CallerIdDeviceConfig, CorrectedValuesAreLoggedOnceAndCorrectedInTheLiveProfile) {
    const auto loud = Corrected<CallerIdFSKGenConfig>(
        {"{AttenuationInDecibel: 40}",
         {"Out of range parameter 'AttenuationInDecibel' (40), using default value (0)."}});
    EXPECT_EQ(loud.AttenuationInDecibel, 0);
    // The linear factor is worked out from the corrected attenuation: 40 is reset to 0 dB, which
    // is a factor of 1.
    EXPECT_FLOAT_EQ(loud.AttenuationLinear, 1.0f);

    const auto soft = Corrected<CallerIdFSKGenConfig>({"{AttenuationInDecibel: 6}", {}});
    // 6 dB of attenuation is a factor of 10^(-6/20), about 0.5012.
    EXPECT_NEAR(soft.AttenuationLinear, 0.5012f, 0.0001f);

    // Skipped rings have no meaning for a caller id sent before the ring, so the value 2 is
    // dropped and reported as ignored, not as out of range.
    const auto rings = Corrected<CallerIdDTMFDetConfig>(
        {"{BeforeRing: true, NumOfSkippedRings: 2}",
         {"Before ring caller id, ignored parameter 'NumOfSkippedRings' (2)."}});
    EXPECT_EQ(rings.NumOfSkippedRings, 0);

    // With BeforeRing off, the number of skipped rings is checked for its range instead, and -1 is
    // reset. The trailer d causes no warning and keeps its small letter, whereas the header E is
    // replaced by A.
    const auto dtmf = Corrected<CallerIdDTMFDetConfig>(
        {"{NumOfSkippedRings: -1, BeforeRing: no, MaxDelayToRing: 999, Header: E, Trailer: d, "
         "MinimumSize: 9, MaxDelayInterDigit: 99}",
         {"Out of range parameter 'NumOfSkippedRings' (-1), using default value (0).",
          "Out of range parameter 'maxDelayToRing' (999), using default value (15000).",
          "Invalid parameter 'Header' (E), using default value (A).",
          "Out of range parameter 'MinimumSize' (9), using default value (4).",
          "Out of range parameter 'MaxDelayInterDigit' (99), using default value (500)."}});
    EXPECT_EQ(dtmf.MaxDelayToRing, 15000u);
    EXPECT_EQ(dtmf.Header, 'A');
    EXPECT_EQ(dtmf.Trailer, 'd');
    EXPECT_EQ(dtmf.MinimumSize, 4u);

    const auto generator = Corrected<CallerIdDTMFGenConfig>(
        {"{AttenuationInDecibel: -4, Trailer: X, DTMFDuration: 49, DTMFPause: 501, "
         "MinDelayToRing: 2001}",
         {"Out of range parameter 'AttenuationInDecibel' (-4), using default value (0).",
          "Invalid parameter 'Trailer' (X), using default value (C).",
          "Out of range parameter 'DTMFDuration' (49), using default value (75).",
          "Out of range parameter 'DTMFPause' (501), using default value (75).",
          "Out of range parameter 'MinDelayToRing' (2001), using default value (200)."}});
    EXPECT_EQ(generator.MinDelayToRing, 200u);
    EXPECT_EQ(generator.DTMFPause, 75u);

    // Attenuation 30 is still accepted, unlike the 40 above, so it is missing from the expected
    // warnings and keeps its value.
    const auto fsk = Corrected<CallerIdFSKGenConfig>(
        {"{SeizureBits: 149, MarkBits: 541, MinDelayToRing: 49, AttenuationInDecibel: 30}",
         {"Out of range parameter 'SeizureBits' (149), using default value (300).",
          "Out of range parameter 'MarkBits' (541), using default value (180).",
          "Out of range parameter 'MinDelayToRing' (49), using default value (500)."}});
    EXPECT_EQ(fsk.MarkBits, 180u);
    EXPECT_EQ(fsk.AttenuationInDecibel, 30);
}

TEST(CallerIdDeviceConfig, InfoDescribesEveryProfile) {
    CallerIdDTMFGenConfig generators;
    Apply(generators, "[{Anatel: {NumOfSkippedRings: 0, Trailer: '#'}}]");
    // Starts with some content to show that info() replaces the text instead of appending to it.
    rozozi::kstring text = "old";
    generators.info(text);
    EXPECT_EQ(text,
              "DTMF Caller id generators:\n"
              "Profile \"Anatel\":\n"
              "Before ring           = true\n"
              "Num. of Skipped Rings = 0\n"
              "Min. Delay To Ring    = 200\n"
              "Attenuation (dB)      = 0\n"
              "Attenuation (linear)  = 1.000000\n"
              "Category              = true\n"
              "Header                = A\n"
              "Trailer               = #\n"
              "DTMF Duration         = 75\n"
              "DTMF Pause            = 75\n");
    // An empty sequence is a valid document that removes the profiles, after which only the
    // heading of the description is left.
    Apply(generators, "[]");
    EXPECT_EQ(generators.getDevice("Anatel"), nullptr);
    generators.info(text);
    EXPECT_EQ(text, "DTMF Caller id generators:\n");
}

// Neither a mapping at the top nor a bare word as an item is accepted. The section can still be
// loaded after both failures.
TEST(CallerIdDeviceConfig, ADocumentIsASequenceOfMappings) {
    CallerIdDTMFDetConfig detectors;
    EXPECT_THROW(Apply(detectors, "{p: {}}"), YAML::RepresentationException);
    EXPECT_THROW(Apply(detectors, "[p]"), YAML::RepresentationException);
    Apply(detectors, "[{p: {}}]");
    EXPECT_TRUE(detectors.isLoaded("p"));
}

TEST(CallerIdDeviceConfig, AHeldProfileSurvivesAReload) {
    CallerIdFSKDetConfig detectors;
    Apply(detectors, "[{p: {MaxDelayToRing: 2000}}]");
    // The shared pointer keeps the profile alive after the reload has dropped p from the section.
    const auto held = detectors.getDevice("p");
    Apply(detectors, "[{q: {}}]");
    EXPECT_EQ(held->MaxDelayToRing, 2000u);
    EXPECT_EQ(detectors.getDevice("p"), nullptr);
}

// The file has only the DTMF generator document. The first use of the FSK section throws; the
// second returns the section without any profiles, so the lookup by name goes on to answer from
// the DTMF section.
TEST(CallerIdDeviceConfig, AMissingDocumentFailsTheFirstUseAndLeavesNoProfiles) {
    test::WriteConfigFile("callerid.yaml", "DTMFGenerator: [{p: {}}]\n");
    using FskGenerators = KConfig<CallerIdFSKGenConfig, 0>;
    EXPECT_THROW(FskGenerators::instance(), KTemplateException<KReloadable>);
    EXPECT_EQ(FskGenerators::instance()->getDevice("p"), nullptr);
    EXPECT_NE(CallerIdFXSGenerators::getGenerator("p", true), nullptr);
}

}  // namespace
}  // namespace config
