#include <gtest/gtest.h>

#include "KLogTestSupport.h"
#include "ROzozi/KLogManager.h"
#include "ROzozi/KLogger.h"

using rozozi::test::KTestEnvironment;
using rozozi::test::LogLines;

namespace {

TEST(KLogFilterLines, SectionOptionsDecideTraceLinesEvenUnderFullLog) {
    KTestEnvironment::Get().WriteKlogCfg(
        "[KLogger]\nFullLog=true\n[SS7]\nValue=true\nMTP2States=true\nISUPMessages=never\n");
    KLogger mtp2(klsSS7, 1 /* MTP2States */, "MTP2", "ss7");
    KLogger isup(klsSS7, 128 /* ISUPMessages */, "ISUP", "ss7");
    KLogger debug(klsSS7, 2 /* MTP2Debug */, "DEBUG", "ss7");
    rozozi::test::TakeKlogCfg();
    mtp2.Trace("link aligned");
    isup.Trace("IAM sent");
    debug.Trace("not configured");
    isup.Info("always written");
    auto lines = LogLines("ss7");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with("|MTP2    | link aligned")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("|ISUP    | always written")) << lines[1];
}

TEST(KLogFilterLines, MissingKlogCfgGivesTheDefaultsAndLetsTraceThrough) {
    KLogger log(klsSS7, 128, "ISUP", "ss7");
    log.Trace("traced");
    EXPECT_EQ(LogLines("ss7").size(), 1u);
    EXPECT_EQ(KLogger::MaxLogSize(), 104857600ull);
    EXPECT_EQ(KLogger::MaxTotalLogSize(), 10737418240ull);
}

}  // namespace
