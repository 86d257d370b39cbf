#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Tools/Common/FormatBase.h"

namespace {

std::string TooMany(const std::string& format) {
    return "** INVALID FORMAT: too many arguments passed for format '" + format + "' **";
}
std::string TooFew(const std::string& format) {
    return "** INVALID FORMAT: too few arguments passed for format '" + format + "' **";
}
std::string Mismatch(const std::string& got, const std::string& spec, const std::string& format) {
    return "** INVALID FORMAT: type mismatch: got " + got + " in format '" + spec + "' (" + format +
           ") **";
}

TEST(Format, FillsConversionsInOrder) {
    EXPECT_EQ((Format("Value %d of %s") % uint32_t(5) % "x").str(), "Value 5 of x");
    EXPECT_EQ((Format("%d%%") % uint32_t(7)).str(), "7%");
    EXPECT_EQ((Format("%02hhx") % static_cast<unsigned char>(10)).str(), "0a");
    EXPECT_EQ((Format("[%-4u|%5s]") % uint32_t(42) % std::string("ab")).str(), "[42  |   ab]");
    EXPECT_EQ(
        (Format("%c%c") % static_cast<unsigned char>('o') % static_cast<unsigned char>('k')).str(),
        "ok");
    EXPECT_EQ((Format("%x") % uint32_t(0xFFFFFFFF)).str(), "ffffffff");
    EXPECT_EQ((Format("%u") % uint32_t(4000000000u)).str(), "4000000000");
}

TEST(Format, LiteralTextWithoutArguments) {
    struct Case {
        const char* format;
        const char* text;
    };
    const Case cases[] = {
        {"plain 100%% sure", "plain 100% sure"},
        {"% d", "% d"},        // a blank flag makes the conversion literal text
        {"abc %5", "abc %5"},  // an unfinished conversion stays as it is
        {"ends with %", "ends with %"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Format(c.format).str(), c.text) << c.format;
}

TEST(Format, MisuseBecomesTheErrorText) {
    struct Case {
        std::string format;
        std::string result;
    };
    const Case cases[] = {
        {"%lu", Mismatch("type 'j'", "%lu", "%lu")},
        {"%hhx", Mismatch("type 'j'", "%hhx", "%hhx")},
        {"%s", Mismatch("type 'j'", "%s", "%s")},
        {"%n", Mismatch("type 'j'", "%n", "%n")},
        {"%l%d", Mismatch("type 'j'", "%d", "%l%d")},  // the %d keeps the l count
    };
    for (const Case& c : cases) {
        EXPECT_EQ((Format(c.format) % uint32_t(1)).str(), c.result) << c.format;
    }
    EXPECT_EQ((Format("%d") % std::string("x")).str(), Mismatch("string type", "%d", "%d"));
    EXPECT_EQ((Format("%p") % std::string("x")).str(), Mismatch("string type", "%p", "%p"));
    EXPECT_EQ((Format("%u") % "x").str(), Mismatch("pointer/string type", "%u", "%u"));
    EXPECT_EQ((Format("%lld") % static_cast<unsigned char>(1)).str(),
              Mismatch("type 'h'", "%lld", "%lld"));
}

TEST(Format, ArgumentCountMustMatch) {
    EXPECT_EQ((Format("%d") % uint32_t(5) % uint32_t(6)).str(), TooMany("%d"));
    EXPECT_EQ((Format("%d and %d") % uint32_t(5)).str(), TooFew("%d and %d"));
    EXPECT_EQ((Format("% d") % uint32_t(5)).str(), TooMany("% d"));
    // Once invalid, later arguments change nothing and str() keeps its answer.
    Format format("%s");
    format % uint32_t(1) % "late";
    EXPECT_EQ(format.str(), Mismatch("type 'j'", "%s", "%s"));
    EXPECT_EQ(format.str(), Mismatch("type 'j'", "%s", "%s"));
}

TEST(Format, OutputIsCutToItsBuffer) {
    std::string longText(100, 'y');
    EXPECT_EQ((Format("%s") % longText).str(), longText);
    EXPECT_EQ((Format("%100s") % "ab").str(), std::string(66, ' '));
    EXPECT_EQ((Format("%100u") % uint32_t(1)).str(), std::string(63, ' '));
}

TEST(Format, ConversionsThatWouldReadOtherArgumentsAreRefused) {
    // Width from an argument, positional references and wider length
    // modifiers would make the system formatter read past the one argument.
    for (const char* spec : {"%*d", "%2$d", "%jd", "%zu", "%Lx", "%td"}) {
        EXPECT_EQ((Format(spec) % uint32_t(1)).str(), Mismatch("type 'j'", spec, spec)) << spec;
    }
    EXPECT_EQ((Format("%ls") % "x").str(), Mismatch("pointer/string type", "%ls", "%ls"));
    EXPECT_EQ((Format("%.*s") % std::string("x")).str(), Mismatch("string type", "%.*s", "%.*s"));
}

TEST(Format, NullTextDoesNotFail) {
    EXPECT_EQ((Format("<%s>") % static_cast<const char*>(nullptr)).str(), "<(null)>");
    EXPECT_EQ((Format("%p") % static_cast<const char*>(nullptr)).str(), "(nil)");
}

}  // namespace
