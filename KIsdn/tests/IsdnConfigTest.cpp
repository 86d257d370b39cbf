// The per-interface timers that the stack takes from an interface's record.
#include "KIsdn/System/IsdnConfig.h"

#include <gtest/gtest.h>

namespace {

using Field = uint32_t ISDNInterfaceConfig::*;

struct TimerCase {
    int id;
    const char* name;
    Field field;
};

// The timer numbers of the record's fields, as the stack's expiries carry
// them, and the names its logs give them.
constexpr TimerCase kQ931Cases[] = {
    {qtT304, "T304", &ISDNInterfaceConfig::T304},
    {qtT305, "T305", &ISDNInterfaceConfig::T305},
    {qtT308, "T308", &ISDNInterfaceConfig::T308},
    {qtT310, "T310", &ISDNInterfaceConfig::T310},
    {qtT313, "T313", &ISDNInterfaceConfig::T313},
    {qtT301, "T301", &ISDNInterfaceConfig::T301},
    {qtT302, "T302", &ISDNInterfaceConfig::T302},
    {qtT303, "T303", &ISDNInterfaceConfig::T303},
    {qtSingleStepTransfer, "SSCTt1", &ISDNInterfaceConfig::SSCTt1},
    {qtT309, "T309", &ISDNInterfaceConfig::T309},
    {qtTransferIdentify, "CTt1", &ISDNInterfaceConfig::CTt1},
    {qtTransferInitiate, "CTt3", &ISDNInterfaceConfig::CTt3},
    {qtLinkFailure, "FailHysteresis", &ISDNInterfaceConfig::FailHysteresis},
    {qtPathReplacement, "PathReplacement", &ISDNInterfaceConfig::PathReplacement},
    {qtT316, "T316", &ISDNInterfaceConfig::T316},
};
constexpr TimerCase kLapdCases[] = {
    {ltT200, "T200", &ISDNInterfaceConfig::T200},
    {ltT203, "T203", &ISDNInterfaceConfig::T203},
    {ltRejectRecovery, "RejectRecovery", &ISDNInterfaceConfig::RejectRecovery},
};

}  // namespace

TEST(IsdnConfig, EveryTimerTakesItsOwnFieldOfTheInterfaceRecord) {
    constexpr int kNai = 9;
    // A value of its own for every field shows a timer that reads another.
    ISDNInterfaceConfig config;
    uint32_t next = 1001;
    for (const TimerCase& c : kQ931Cases)
        config.*c.field = next++;
    for (const TimerCase& c : kLapdCases)
        config.*c.field = next++;
    IsdnConfig_set(kNai, config);
    for (const TimerCase& c : kQ931Cases) {
        EXPECT_EQ(IsdnConfig_q931TimerMs(kNai, c.id), config.*c.field) << c.name;
        EXPECT_STREQ(Q931TimerName(c.id), c.name);
    }
    for (const TimerCase& c : kLapdCases) {
        EXPECT_EQ(IsdnConfig_lapdTimerMs(kNai, c.id), config.*c.field) << c.name;
        EXPECT_STREQ(LapdTimerName(c.id), c.name);
    }
    // Another interface keeps what it had.
    IsdnConfig_set(kNai + 1, ISDNInterfaceConfig{});
    EXPECT_EQ(IsdnConfig_q931TimerMs(kNai + 1, qtT313), 4000u);
    EXPECT_EQ(IsdnConfig_q931TimerMs(kNai, qtT313), config.T313);
    EXPECT_EQ(IsdnConfig_q931TimerMs(kNai, kQ931TimerCount), 0u);
    EXPECT_EQ(IsdnConfig_lapdTimerMs(kNai, -1), 0u);
    EXPECT_STREQ(Q931TimerName(kQ931TimerCount), "Unknown");
    EXPECT_STREQ(LapdTimerName(kLapdTimerCount), "Unknown");
}
