// Whether libnice's STUN calls on itself still reach libnice: in this
// program, and in one where Sofia-SIP, which exports stun_message_length,
// is loaded before libnice.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "icekit/KStunSymbols.h"
#include "tests/support/KPreloadedDeathTest.h"

namespace {

TEST(KStunSymbolsTest, LibnicesOwnCallsReachLibniceUnlessAnEarlierLibraryTakesThem) {
    std::string clash = "untouched";
    EXPECT_TRUE(icekit::LibniceStunIntact(&clash));
    EXPECT_EQ(clash, "untouched");
    vx9test::KPreloadedChild child("libsofia-sip-ua.so.0");
    EXPECT_EXIT(
        {
            std::string taken;
            const bool intact = icekit::LibniceStunIntact(&taken);
            std::fprintf(stderr, "clash: %s\n", taken.c_str());
            std::exit(intact ? 0 : 3);
        },
        ::testing::ExitedWithCode(3), "clash: stun_message_length in .*libsofia-sip-ua");
}

}  // namespace
