// The override text parsed into parameter codes and octets.
#include <gtest/gtest.h>

#include "ISUPTestSupport.h"
#include "ROzozi/tests/KLogTestSupport.h"
#include "ss7/isup/ISUPOverrideParam.h"

using namespace isuptest;

namespace {

using Map = std::map<uint8_t, Bytes>;

struct TextCase {
    const char* text;
    Map expected;
};
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class OverrideTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(OverrideTextTest, ParsesIntoTheMap) {
    ISUPOverrideParam overrides(GetParam().text);
    EXPECT_EQ(overrides.Entries(), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, OverrideTextTest,
    testing::Values(
        TextCase{"12=8090", {{18, {0x80, 0x90}}}},
        TextCase{"12=8090,0a=81", {{10, {0x81}}, {18, {0x80, 0x90}}}},
        TextCase{",,12=8090,", {{18, {0x80, 0x90}}}},
        TextCase{"12=8090,12=8091", {{18, {0x80, 0x91}}}}, TextCase{"12", {}}, TextCase{"12=", {}},
        TextCase{"=8090", {}}, TextCase{"", {}}, TextCase{"12==8090", {{18, {0x80, 0x90}}}},
        TextCase{"12=8090=99", {{18, {0x80, 0x90}}}}, TextCase{"27=abc", {{39, {0xAB, 0x0C}}}},
        TextCase{"12=80 90", {{18, {0x80, 0x09, 0x00}}}},
        TextCase{" 1ff=zz1g", {{0xFF, {0x00, 0x01}}}}, TextCase{"x=01", {{0x00, {0x01}}}}),
    [](const testing::TestParamInfo<TextCase>& info) {
        return "Text" + std::to_string(info.index);
    });

TEST(OverrideParam, GetValueTakesTheEntryOut) {
    ISUPOverrideParam overrides("12=8090");
    EXPECT_TRUE(overrides.ParameterExists(18));
    EXPECT_EQ(overrides.GetValue(18), Hex("80 90"));
    EXPECT_FALSE(overrides.ParameterExists(18));
    EXPECT_TRUE(overrides.GetValue(18).empty());
}

TEST(OverrideParam, EntryLongerThanALengthOctetIsRefusedAndLogged) {
    std::string octets(2 * 256, '1');
    ISUPOverrideParam overrides("12=8090,f0=" + octets + ",f1=" + octets.substr(2));
    EXPECT_FALSE(overrides.ParameterExists(0xF0));
    EXPECT_EQ(overrides.GetValue(0xF1).size(), 255u);
    EXPECT_TRUE(overrides.ParameterExists(18));
    bool logged = false;
    for (const std::string& line : rozozi::test::LogLines("ss7"))
        logged |= line.find("ISUP_PRM") != std::string::npos &&
                  line.find("Override of parameter 0xF0 refused: 256 octets") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST(StringSplit, DropsEmptyPieces) {
    EXPECT_EQ(StringSplit("a,,b,", ","), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(StringSplit("a=b;c", "=;"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(StringSplit("abc", ","), (std::vector<std::string>{"abc"}));
    EXPECT_TRUE(StringSplit("", ",").empty());
}

}  // namespace
