#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "Tools/Common/StringsConvert.h"
#include "Tools/Common/StringsMerge.h"
#include "Tools/Common/StringsUtil.h"

using namespace Strings;
using ::testing::ElementsAreArray;

namespace {

TEST(StringsUtil, CaseTrimAndReplace) {
    EXPECT_EQ(Util::upper("aBc-9\xe9"), "ABC-9\xe9");
    EXPECT_EQ(Util::lower("AbC-9"), "abc-9");
    struct TrimCase {
        const char* text;
        const char* characters;
        const char* result;
    };
    const TrimCase trims[] = {
        {"  a b  ", " ", "a b"},     {"   ", " ", ""},        {"", " ", ""},
        {"\t\nx\r", " \t\r\n", "x"}, {"xx-a-xx", "x", "-a-"}, {"abc", "", "abc"},
    };
    for (const TrimCase& c : trims)
        EXPECT_EQ(Util::trim(c.text, c.characters), c.result) << c.text;
    struct ReplaceCase {
        const char* text;
        const char* from;
        const char* to;
        const char* result;
    };
    const ReplaceCase replaces[] = {
        {"a.b.c", ".", "::", "a::b::c"}, {"aaa", "a", "aa", "aaaaaa"},  // inserted text is not
                                                                        // searched again
        {"abab", "ab", "", ""},          {"xyz", "q", "r", "xyz"},     {"", "a", "b", ""},
        {"abc", "", "x", "abc"},  // an empty search text changes nothing
    };
    for (const ReplaceCase& c : replaces) {
        EXPECT_EQ(Util::replace_string(c.text, c.from, c.to), c.result) << c.text << c.from;
    }
}

TEST(StringsUtil, Tokenize) {
    struct Case {
        const char* text;
        unsigned limit;
        bool keepEmpty;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"a,b,c", 2, false, {"a", "b,c"}},
        {"a,b,c", 100, false, {"a", "b", "c"}},
        {",a,,b", 100, true, {"", "a", "", "b"}},
        {",a,,b", 100, false, {"a", "b"}},
        {",,a,b", 1, true, {"a,b"}},
        {",,a,b", 0, false, {"a,b"}},
        {",,a,b", 2, true, {"", "a,b"}},
        {",,", 100, true, {"", "", ""}},
        {",,", 100, false, {}},
        {"", 100, true, {}},
        {"", 100, false, {}},
        {"a,", 100, true, {"a", ""}},
        {"a,,", 100, true, {"a", "", ""}},
        {"a,,,", 3, true, {"a", "", ""}},
        {"a b\tc", 100, false, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> tokens = {"kept"};
        unsigned count = Util::tokenize(c.text, tokens, ", \t", c.limit, c.keepEmpty);
        std::vector<std::string> expected = {"kept"};
        expected.insert(expected.end(), c.tokens.begin(), c.tokens.end());
        EXPECT_THAT(tokens, ElementsAreArray(expected)) << c.text << " limit " << c.limit;
        EXPECT_EQ(count, c.tokens.size()) << c.text << " limit " << c.limit;
    }
}

TEST(StringsConvert, NumbersMustFillTheWholeText) {
    EXPECT_EQ(Convert::tolong("", 10), 0);
    EXPECT_EQ(Convert::tolong(" 12", 10), 12);
    EXPECT_EQ(Convert::tolong("-12", 10), -12);
    EXPECT_EQ(Convert::tolong("0x1f", 0), 31);
    EXPECT_EQ(Convert::tolong("017", 0), 15);
    EXPECT_EQ(Convert::tolong("z", 36), 35);
    EXPECT_EQ(Convert::tolong("99999999999", 10), INT32_MAX);
    EXPECT_EQ(Convert::tolong("-99999999999", 10), INT32_MIN);
    EXPECT_EQ(Convert::toulong("4294967295", 10), 4294967295u);
    EXPECT_EQ(Convert::toulong("4294967296", 10), 4294967295u);
    EXPECT_EQ(Convert::toulong("-1", 10), 4294967295u);
    EXPECT_EQ(Convert::toulong("-5", 10), 4294967291u);
    EXPECT_EQ(Convert::toulong("-4294967296", 10), 4294967295u);
    EXPECT_EQ(Convert::toulonglong("18446744073709551615", 10), UINT64_MAX);
    EXPECT_EQ(Convert::toulonglong("99999999999999999999", 10), UINT64_MAX);
    EXPECT_DOUBLE_EQ(Convert::todouble("2.5e3"), 2500.0);
    EXPECT_DOUBLE_EQ(Convert::todouble(""), 0.0);
}

TEST(StringsConvert, FailuresNameTheTextAndTheType) {
    struct Case {
        std::function<void()> convert;
        const char* message;
    };
    const Case cases[] = {
        {[] { Convert::tolong("12abc", 10); }, "Invalid value '12abc' for 'long' conversion"},
        {[] { Convert::tolong("12 ", 10); }, "Invalid value '12 ' for 'long' conversion"},
        {[] { Convert::tolong("19", 8); }, "Invalid value '19' for 'long' conversion"},
        {[] { Convert::toulong("x", 10); }, "Invalid value 'x' for 'unsigned long' conversion"},
        {[] { Convert::toulonglong("1.0", 10); },
         "Invalid value '1.0' for 'unsigned long long' conversion"},
        {[] { Convert::todouble("1,5"); }, "Invalid value '1,5' for 'double' conversion"},
        {[] { Convert::toboolean("1"); }, "Invalid value '1' for 'boolean' conversion"},
        {[] { Convert::toboolean("On"); }, "Invalid value 'On' for 'boolean' conversion"},
    };
    for (const Case& c : cases) {
        try {
            c.convert();
            ADD_FAILURE() << "converted: " << c.message;
        } catch (const InvalidConversion& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(StringsConvert, BooleansAndHex) {
    EXPECT_TRUE(Convert::toboolean("YES"));
    EXPECT_TRUE(Convert::toboolean("True"));
    EXPECT_FALSE(Convert::toboolean("no"));
    EXPECT_FALSE(Convert::toboolean("FALSE"));
    EXPECT_EQ(Convert::fromboolean(true), "true");
    EXPECT_EQ(Convert::fromboolean(false), "false");
    EXPECT_EQ(Convert::tohexadecimal("AB"), "41 42");
    EXPECT_EQ(Convert::tohexadecimal(std::string("\x00\xff\n", 3)), "00 ff 0a");
    EXPECT_EQ(Convert::tohexadecimal(""), "");
}

TEST(StringsMerge, JoinsWithSeparatorBetweenItems) {
    std::string out = "head:";
    Merge::merge(out, {"a", "b", "c"}, ", ");
    EXPECT_EQ(out, "head:a, b, c");
    Merge::merge(out, {}, ", ");
    EXPECT_EQ(out, "head:a, b, c");
    Merge merge;
    merge.items = {"x"};
    EXPECT_EQ(merge.done("-"), "x");
    merge.items.push_back("y");
    EXPECT_EQ(merge.done("-"), "x-y");  // the earlier result is replaced, not extended
}

}  // namespace
