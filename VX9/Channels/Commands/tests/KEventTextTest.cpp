/*
 * Builds event texts with KEventText and reads them back with KSingleParam, to show that a value
 * cannot break out of its quotes.
 */
#include <gtest/gtest.h>

#include "VX9/Channels/Commands/KEventText.h"
#include "VX9/KCommandParams.h"

namespace {

TEST(KEventText, AQuoteInANumberFromTheNetworkStaysInsideItsValueAndAddsNoKey) {
    // The trailing backslash matters: unless doubled, it would escape the closing quote and draw
    // dest_addr into the value.
    const char* hostile = "12\" isdn_cause=\"16\\";
    KEventText text;
    text.Add("orig_addr", hostile).Add("dest_addr", "4830");
    EXPECT_EQ(text.Text(), "orig_addr=\"12\\\" isdn_cause=\\\"16\\\\\" dest_addr=\"4830\"");

    KSingleParam origin(text.Text().c_str(), "orig_addr");
    ASSERT_NE(origin.Value(), nullptr);
    // The reader returns the value still escaped.
    EXPECT_EQ(rozozi::kstring(origin.Value()), KEventText::Escape(hostile));
    KSingleParam added(text.Text().c_str(), "isdn_cause");
    EXPECT_EQ(added.Value(), nullptr);
    KSingleParam destination(text.Text().c_str(), "dest_addr");
    EXPECT_STREQ(destination.Value(), "4830");
}

TEST(KEventText, ControlCharactersAreDroppedAndPlainNumbersKeptAsTheyAre) {
    EXPECT_EQ(KEventText::Escape("48\r\n30\x7f"), "4830");
    EXPECT_EQ(KEventText::Escape("+55 (11) 4830-2100"), "+55 (11) 4830-2100");
    EXPECT_EQ(KEventText::Escape(nullptr), "");
}

}  // namespace
