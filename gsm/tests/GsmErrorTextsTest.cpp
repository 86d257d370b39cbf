/*
 * Looks up modem error texts by code and checks the wording, the number of rows and what happens
 * when the tables are built more than once. The parameterised cases pair a lookup function with a
 * code, and a code without a row has to read "reserved". The tables and their flag are shared by
 * the tests of one process, so a test may find them built by an earlier one.
 */
#include <gtest/gtest.h>

#include <string>

#include "gsm/GsmErrorTexts.h"

namespace {

// The table name is a label for messages; the lookup pointer decides which table is read.
struct TextCase {
    const char* table;
    ModemStringLookup lookup;
    int code;
    const char* text;
};

class ModemErrorText : public ::testing::TestWithParam<TextCase> {};
// GoogleTest finds this by the type of its argument and shows a case as, for example, CMS212
// rather than as raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.table << c.code;
}

TEST_P(ModemErrorText, ReadsTheRowOrReserved) {
    InitModemStrings();
    const TextCase& c = GetParam();
    EXPECT_STREQ(c.lookup(c.code), c.text) << c.table << " " << c.code;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ModemErrorText,
    ::testing::Values(TextCase{"CMS", ModemCMSString, 1, "Unassigned (unallocated) number"},
                      TextCase{"CMS", ModemCMSString, 212, "reserved"},
                      TextCase{"CMS", ModemCMSString, 340, "reserved"},
                      TextCase{"CMS", ModemCMSString, 255, "an unspecified error"},
                      TextCase{"CMS", ModemCMSString, 30, "Unknown subscriber"},
                      TextCase{"CMS", ModemCMSString, 517, "user terminated"},
                      TextCase{"CMS", ModemCMSString, 518, "reserved"},
                      TextCase{"CMEE", ModemCMEEString, 0, "phone failure"},
                      TextCase{"CMEE", ModemCMEEString, 19, "reserved"},
                      TextCase{"CMEE", ModemCMEEString, 101, "reserved"},
                      TextCase{"CMEE", ModemCMEEString, -1, "reserved"},
                      TextCase{"CMEE", ModemCMEEString, 30, "no network service"},
                      TextCase{"CMEE", ModemCMEEString, 283, "socket already open"},
                      TextCase{"CEER", ModemCEERString, 0, "No cause information available"},
                      TextCase{"CEER", ModemCEERString, 2, "reserved"},
                      TextCase{"CEER", ModemCEERString, 30, "Response to STATUS ENQUIRY"},
                      TextCase{"CEER", ModemCEERString, 127, "Interworking, unspecified"}));

TEST(ModemErrorTexts, TablesHoldEveryRow) {
    InitModemStrings();
    EXPECT_TRUE(ModemStringsInitialized);
    EXPECT_EQ(CMSString().size(), 72u);
    EXPECT_EQ(CEERString().size(), 48u);
    EXPECT_EQ(CMEEString().size(), 75u);
}

// Run on its own, this test makes the lookup build the tables; after another test it finds them
// ready.
TEST(ModemErrorTexts, LookupBeforeAnyModemBuildsTheTables) {
    // A failure line read before the first modem finished its set-up still
    // gets its text.
    EXPECT_STREQ(ModemCMSString(322), "Memory full");
    EXPECT_TRUE(ModemStringsInitialized);
}

TEST(ModemErrorTexts, BuildingAgainChangesNothing) {
    InitModemStrings();
    const char* before = ModemCMEEString(11);
    InitModemCMEEStrings();
    InitModemCEERStrings();
    InitModemCMSStrings();
    InitModemStrings();
    // Pointers are compared here, not characters: a text handed out earlier must stay at its
    // address when the builders run again.
    EXPECT_EQ(ModemCMEEString(11), before);
    EXPECT_EQ(CMEEString().size(), 75u);
    EXPECT_EQ(CMSString().size(), 72u);
}

}  // namespace
