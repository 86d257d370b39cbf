// The progress notifiers write one Trace line each on the service's log.
#include <gtest/gtest.h>

#include "KBosyTestSupport.h"
#include "Tools/BOSY/KBOOTNotifiers.h"

namespace {

using namespace bosy::test;

TEST(KBOOTNotifiersTest, WriteTheModulesPhaseOnTheServiceLog) {
    const std::string boot = "|General | Client 10.9.0.20 boot phase: 1";
    // The tftp phase is padded to two digits, 3 as 03, while the boot phase 1 above stays single.
    const std::string tftp = "|General | Client 10.9.0.20 tftp phase: 03 klog.cfg";
    const size_t boots = BosyLinesWith(boot), tftps = BosyLinesWith(tftp);
    KBOOTPPrintfNotifier().ClientStatus("10.9.0.20", 1);
    KTFTPPrintfNotifier().ClientStatus("10.9.0.20", 3, "klog.cfg");
    EXPECT_EQ(BosyLinesWith(boot), boots + 1);
    EXPECT_EQ(BosyLinesWith(tftp), tftps + 1);
    // Runs over the whole log, earlier lines included; the counts above make sure that at least
    // two lines match, so the check is not an empty one.
    for (const std::string& line : rozozi::test::LogLines("bosy")) {
        if (line.find("Client 10.9.0.20 ") != std::string::npos) {
            EXPECT_EQ(line.substr(0, 2), "T|") << line;
        }
    }
}

}  // namespace
