#include <gtest/gtest.h>

#include <list>
#include <vector>

#include "KConfigTestSupport.h"
#include "ROzozi/KConfigLoad.h"

namespace config {
namespace {

using test::CountLinesEndingWith;

struct def {
    enum values : unsigned { LocalAudioPort = 14200, Threads = 4 };
};

TEST(ConfigLoad, YamlCppAloneWouldReadOtherwise) {
    // The configuration files were written for readers that take a number's
    // base from its text and stop at the first non-digit; yaml-cpp 0.7's own
    // conversions refuse both and give the null value another text.
    const YAML::Node doc = YAML::Load("{a: 0x3778, b: 14200abc, c: ~, d: }");
    EXPECT_EQ(doc["a"].as<unsigned>(), 14200u);
    EXPECT_THROW(doc["b"].as<unsigned>(), YAML::BadConversion);
    EXPECT_EQ(doc["b"].Scalar(), "14200abc");
    EXPECT_TRUE(doc["c"].IsNull());
    EXPECT_TRUE(doc["d"].IsNull());
    EXPECT_EQ(doc["c"].as<std::string>(), "null");
}

TEST(ConfigLoad, NumbersTakeTheirBaseAndIgnoreTrailingText) {
    struct Case {
        const char* text;
        bool given;
        unsigned value;
    };
    for (const Case& c :
         {Case{"14201", true, 14201}, Case{"0x3778", true, 14200}, Case{"14200abc", true, 14200},
          Case{"037", true, 31}, Case{"' 99'", true, 99}, Case{"abc", false, 14200},
          Case{"~", false, 14200}, Case{"", false, 14200}, Case{"{nested: 1}", false, 14200},
          Case{"[1, 2]", false, 14200}}) {
        const YAML::Node node = YAML::Load(std::string("LocalAudioPort: ") + c.text);
        unsigned port = 1;
        EXPECT_EQ(Load(node, "LocalAudioPort", port, def::LocalAudioPort, true), c.given) << c.text;
        EXPECT_EQ(port, c.value) << c.text;
    }
}

TEST(ConfigLoad, ADefaultTakenNamesTheMappingThatLackedTheKey) {
    const YAML::Node file =
        YAML::Load("\n\n\n\n\n\n\n\n\n\n\nNetwork:\n  LocalAudioPort: abc\n  Other: 1\n");
    unsigned port = 0;
    EXPECT_FALSE(Load(file["Network"], "LocalAudioPort", port, def::LocalAudioPort, true));
    EXPECT_FALSE(Load(file["Network"], "Threads", port, def::Threads, true));
    EXPECT_EQ(port, 4u);
    EXPECT_EQ(CountLinesEndingWith(
                  "| Could not load 'LocalAudioPort'(line=13,col=3) using default value (14200)."),
              1u);
    EXPECT_EQ(
        CountLinesEndingWith("| Could not load 'Threads'(line=13,col=3) using default value (4)."),
        1u);
}

TEST(ConfigLoad, KeysAreExactTexts) {
    const YAML::Node node = YAML::Load("{localaudioport: 1}");
    unsigned port = 0;
    EXPECT_FALSE(Load(node, "LocalAudioPort", port, def::LocalAudioPort, true));
    EXPECT_EQ(port, 14200u);
}

TEST(ConfigLoad, TextsReadTheNullValueAsEmpty) {
    const YAML::Node node = YAML::Load("{Proxy: ~, Empty:, Name: ' x ', List: [a]}");
    struct Case {
        const char* key;
        bool given;
        const char* text;
    };
    for (const Case& c :
         {Case{"Proxy", true, ""}, Case{"Empty", true, ""}, Case{"Name", true, " x "},
          Case{"List", false, "dflt"}, Case{"Missing", false, "dflt"}}) {
        rozozi::kstring text = "old";
        EXPECT_EQ(Load(node, c.key, text, "dflt", true), c.given) << c.key;
        EXPECT_EQ(text, c.text) << c.key;
    }
}

TEST(ConfigLoad, DefaultsAreWrittenAsNumbersAndSwitchesAsDigits) {
    const YAML::Node node = YAML::Load("{x: 1}");
    bool on = false;
    Load(node, "Enabled", on, true, true);
    EXPECT_TRUE(on);
    double ratio = 0;
    Load(node, "Ratio", ratio, 0.5, true);
    EXPECT_DOUBLE_EQ(ratio, 0.5);
    unsigned eight = 0;
    Load(node, "Small", eight, static_cast<unsigned char>(65), true);
    EXPECT_EQ(eight, 65u);
    EXPECT_EQ(
        CountLinesEndingWith("| Could not load 'Enabled'(line=1,col=1) using default value (1)."),
        1u);
    EXPECT_EQ(CountLinesEndingWith(
                  "| Could not load 'Ratio'(line=1,col=1) using default value (0.500000)."),
              1u);
    EXPECT_EQ(
        CountLinesEndingWith("| Could not load 'Small'(line=1,col=1) using default value (65)."),
        1u);
    EXPECT_EQ(to_string(false), "0");
    EXPECT_EQ(to_string(-3), "-3");
}

TEST(ConfigLoad, OptionalDefaultsGoToTheLogOfOptionalValues) {
    const YAML::Node node = YAML::Load("{x: 1}");
    rozozi::kstring subType = "old";
    EXPECT_FALSE(Load(node, "SubType", subType, "", false));
    EXPECT_EQ(subType, "");
    const auto lines = rozozi::test::LogLines("rozozi");
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(
        lines.back().ends_with("|CFG-OPT | Could not load optional config 'SubType'(line=1,col=1), "
                               "using default value ()"))
        << lines.back();
    EXPECT_EQ(CountLinesEndingWith("SubType"), 0u);
}

TEST(ConfigLoad, WithoutDefaultAMissingKeyLeavesTheValue) {
    const YAML::Node node = YAML::Load("{Port: 12, Bad: x}");
    unsigned value = 5;
    EXPECT_FALSE(Load(node, "Missing", value));
    EXPECT_EQ(value, 5u);
    EXPECT_TRUE(Load(node, "Port", value));
    EXPECT_EQ(value, 12u);
    EXPECT_THROW(Load(node, "Bad", value), YAML::InvalidScalar);
    EXPECT_EQ(value, 12u);
    EXPECT_EQ(CountLinesEndingWith("| Could not load 'Missing'(line=1,col=1), no default."), 1u);
}

TEST(ConfigLoad, TheTextReaderRefusesWhatIsNoScalar) {
    rozozi::kstring text;
    EXPECT_THROW(Load(YAML::Load("[a]"), text), YAML::InvalidScalar);
    Load(YAML::Load("~"), text);
    EXPECT_EQ(text, "");
}

TEST(ConfigLoadList, MissingKeyKeepsWhatWasRead) {
    std::vector<unsigned> times{1, 2};
    EXPECT_FALSE(LoadList(YAML::Load("{x: 1}"), "Times", times, false));
    EXPECT_EQ(times, (std::vector<unsigned>{1, 2}));
    EXPECT_EQ(CountLinesEndingWith("| Could not load list 'Times'(line=1,col=1)."), 1u);
}

TEST(ConfigLoadList, ReplacesOrAppendsInDocumentOrder) {
    const YAML::Node node = YAML::Load("{Times: [0x10, 7, 010], Names: [a, ~], One: 5}");
    std::vector<unsigned> times{1, 2};
    EXPECT_TRUE(LoadList(node, "Times", times, false));
    EXPECT_EQ(times, (std::vector<unsigned>{16, 7, 8}));
    EXPECT_TRUE(LoadList(node, "Times", times, true));
    EXPECT_EQ(times.size(), 6u);
    std::list<rozozi::kstring> names{"z"};
    EXPECT_TRUE(LoadList(node, "Names", names, true));
    EXPECT_EQ(names, (std::list<rozozi::kstring>{"z", "a", ""}));
    // A scalar has no elements.
    EXPECT_TRUE(LoadList(node, "One", times, false));
    EXPECT_TRUE(times.empty());
}

TEST(ConfigLoadList, ElementErrorsEndTheLoad) {
    std::vector<unsigned> times;
    EXPECT_THROW(LoadList(YAML::Load("{T: [1, x]}"), "T", times, false), YAML::InvalidScalar);
    EXPECT_THROW(LoadList(YAML::Load("{T: {a: 1}}"), "T", times, false), YAML::Exception);
}

TEST(ConfigLoadMap, ReadsEveryEntryOfEveryItem) {
    std::map<unsigned, rozozi::kstring> map{{9, "old"}};
    EXPECT_TRUE(LoadMap(YAML::Load("{M: [{0: a, 2: b}, {0: c}]}"), "M", map));
    EXPECT_EQ(map, (std::map<unsigned, rozozi::kstring>{{0, "c"}, {2, "b"}}));
    EXPECT_FALSE(LoadMap(YAML::Load("{x: 1}"), "M", map));
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(CountLinesEndingWith("| Could not load map 'M'(line=1,col=1)."), 1u);
    EXPECT_THROW(LoadMap(YAML::Load("{M: [{x: a}]}"), "M", map), YAML::InvalidScalar);
}

}  // namespace
}  // namespace config
