#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Tools/Common/Arguments.h"

using ::testing::ElementsAre;

namespace {

class ArgumentsTest : public ::testing::Test {
protected:
    ArgumentsTest() : arguments("Test Tool") {
        arguments.insert(Arguments::Option("help", "h", "Show this help message", Arguments::Flag));
        arguments.insert(Arguments::Option("device", "d", "The device to use", Arguments::Integer));
        arguments.insert(Arguments::Option("output", "o", "output file", Arguments::String));
        arguments.insert(
            Arguments::Option("verbose", "v", "Enables verbose output", Arguments::Flag));
        arguments.insert(
            Arguments::Option("long-only", nullptr, "no short name", Arguments::String));
    }

    bool Parse(std::vector<const char*> words) {
        words.insert(words.begin(), "tool");
        return arguments.process(static_cast<int>(words.size()), words.data(), parameters);
    }

    Arguments arguments;
    Arguments::Parameters parameters;
};

TEST_F(ArgumentsTest, ProgramNameAloneRecordsNothing) {
    EXPECT_TRUE(Parse({}));
    EXPECT_TRUE(parameters.empty());
}

TEST_F(ArgumentsTest, ValuesInEveryWrittenForm) {
    struct Case {
        std::vector<const char*> words;
        const char* name;
        int32_t integer;
    };
    const Case cases[] = {
        {{"-d5"}, "device", 5},
        {{"-d=5"}, "device", 5},
        {{"-d 5"}, "d", 5},
        {{"-d", "5"}, "device", 5},
        {{"--device=7"}, "d", 7},
        {{"--device", "-7"}, "device", -7},
        {{"--device 8"}, "device", 8},
        {{"--device=", "9"}, "device", 9},
        {{"-d", ""}, "device", 0},
        {{"-d", "99999999999"}, "device", 2147483647},
        {{"-d", "-99999999999"}, "d", -2147483647 - 1},
    };
    for (const Case& c : cases) {
        parameters.clear();
        ASSERT_TRUE(Parse(c.words)) << c.words[0] << ": " << arguments.error();
        EXPECT_EQ(parameters.fetch(c.name).integer(), c.integer) << c.words[0];
    }
    parameters.clear();
    ASSERT_TRUE(Parse({"--output=a=b"}));
    EXPECT_EQ(parameters.fetch("o").text(), "a=b");
    parameters.clear();
    ASSERT_TRUE(Parse({"--output", "-v"}));  // the next word is the value, whatever it holds
    EXPECT_EQ(parameters.fetch("output").text(), "-v");
    EXPECT_FALSE(parameters.check("verbose"));
}

TEST_F(ArgumentsTest, WordsFlagsAndRepeatsKeepTheirOrder) {
    ASSERT_TRUE(
        Parse({"first", "-v", "--output", "a", "second", "-o", "b", "--", "-h", "--x", "w"}));
    EXPECT_TRUE(parameters.check("v"));
    EXPECT_TRUE(parameters.check("verbose"));
    EXPECT_EQ(parameters.fetch("verbose").type(), Arguments::Flag);
    EXPECT_FALSE(parameters.check("help"));
    EXPECT_EQ(parameters.fetch("output").text(), "a");
    std::vector<std::string> outputs, words, rest;
    for (const auto& p : parameters.fetch_all("o", false))
        outputs.push_back(p.text());
    for (const auto& p : parameters.fetch_all("", false))
        words.push_back(p.text());
    for (const auto& p : parameters.fetch_all("--", false))
        rest.push_back(p.text());
    EXPECT_THAT(outputs, ElementsAre("a", "b"));
    EXPECT_THAT(words, ElementsAre("first", "second"));
    EXPECT_THAT(rest, ElementsAre("-h", "--x", "w"));
}

TEST_F(ArgumentsTest, RefusalsEmptyTheTableAndSayWhy) {
    struct Case {
        std::vector<const char*> words;
        const char* error;
    };
    const Case cases[] = {
        {{"-"}, "invalid syntax in token '-'"},
        {{"---x"}, "invalid syntax in token '---x'"},
        {{"-dx=5"}, "extra argument for option '-dx=5'"},
        {{"--colour"}, "option '--colour' is unknown"},
        {{"-x"}, "option '-x' is unknown"},
        {{"--h"}, "option '--h' is unknown"},
        {{"-help"}, "option '-help' does not take arguments"},
        {{"-vx"}, "option '-vx' does not take arguments"},
        {{"--verbose=yes"}, "option '--verbose=yes' does not take arguments"},
        {{"--output"}, "option '--output' without required argument"},
        {{"-d", "12abc"}, "value '12abc' not an integer"},
        {{"--device= 1 "}, "value ' 1 ' not an integer"},
    };
    for (const Case& c : cases) {
        parameters.clear();
        std::vector<const char*> words = {"kept", "-v", "--output=x"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        EXPECT_FALSE(Parse(words)) << c.error;
        EXPECT_EQ(arguments.error(), c.error);
        EXPECT_TRUE(parameters.empty()) << c.error;
    }
}

TEST_F(ArgumentsTest, QueriesOfMissingOrMistypedValues) {
    ASSERT_TRUE(Parse({"-d", "3", "-o", "x", "-v"}));
    EXPECT_THROW(parameters.fetch("help"), Arguments::NoSuchParameter);
    EXPECT_THROW(parameters.fetch_all("help", false), Arguments::NoSuchParameter);
    EXPECT_TRUE(parameters.fetch_all("help", true).empty());
    EXPECT_THROW(parameters.fetch("device").text(), Arguments::TypeMismatch);
    EXPECT_THROW(parameters.fetch("output").integer(), Arguments::TypeMismatch);
    EXPECT_THROW(parameters.fetch("v").integer(), Arguments::TypeMismatch);
}

TEST_F(ArgumentsTest, UnknownTypeIsRefused) {
    arguments.insert(Arguments::Option("odd", nullptr, "", static_cast<Arguments::Type>(7)));
    EXPECT_FALSE(Parse({"--odd", "1"}));
    EXPECT_EQ(arguments.error(), "invalid option type specification");
}

TEST(Arguments, OptionNeedsAName) {
    try {
        Arguments::Option option(nullptr, "", "help", Arguments::Flag);
        FAIL() << "an option without names was made";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "no option defined");
    }
}

TEST(Arguments, FirstDefinitionOfANameWins) {
    Arguments arguments("t");
    arguments.insert(Arguments::Option("alpha", "a", "", Arguments::Integer));
    arguments.insert(Arguments::Option("beta", "a", "", Arguments::String));
    Arguments::Parameters parameters;
    const char* words[] = {"t", "-a", "5", "--beta", "x"};
    ASSERT_TRUE(arguments.process(5, words, parameters));
    EXPECT_EQ(parameters.fetch("alpha").integer(), 5);
    EXPECT_EQ(parameters.fetch("beta").text(), "x");
    EXPECT_EQ(parameters.fetch_all("a", false).size(), 2u);  // alpha's and beta's
}

TEST(Arguments, OptionTableLayout) {
    Arguments arguments("Pelmo Call Progress Assistant", "tool [options]");
    using Flags = Arguments::Option::Flags;
    arguments.insert(Arguments::Option("verbose", "v", "Enables verbose output", Arguments::Flag));
    arguments.insert(Arguments::Option("zeta", nullptr, "long only", Arguments::String,
                                       static_cast<Flags>(Arguments::Option::List)));
    arguments.insert(Arguments::Option("device", "d", "The device id", Arguments::Integer));
    arguments.insert(Arguments::Option(
        nullptr, "x", "short only", Arguments::Integer,
        static_cast<Flags>(Arguments::Option::List | Arguments::Option::Deprecated)));
    arguments.insert(
        Arguments::Option("alpha", nullptr, "first of the long ones", Arguments::Flag));
    arguments.insert(Arguments::Option("a-very-long-option-name", "l", "wide", Arguments::String));
    std::ostringstream out;
    arguments.format(out);
    EXPECT_EQ(out.str(),
              "\n"
              "Pelmo Call Progress Assistant\n"
              "\n"
              "usage: tool [options]\n"
              "\n"
              "--device, -d <int>          The device id\n"
              "--a-very-long-option-name, -l <string>wide\n"
              "--verbose, -v               Enables verbose output\n"
              "-x <int list>               [DEPRECATED] short only\n"
              "--alpha                     first of the long ones\n"
              "--zeta <string list>        long only\n"
              "\n");
}

TEST(Arguments, OptionTableWithoutUsageLine) {
    Arguments arguments("Title");
    arguments.insert(Arguments::Option("help", "h", "Show this help message", Arguments::Flag));
    std::ostringstream out;
    arguments.format(out);
    EXPECT_EQ(out.str(), "\nTitle\n\n--help, -h                  Show this help message\n\n");
}

}  // namespace
