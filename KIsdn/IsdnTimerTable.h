#pragma once
// The Q.931 and LAPD timers of an interface, one table each: the timer's
// number in the stack, its key in the ISDN profile, the field of
// ISDNInterfaceConfig that carries it (and whose initialiser is the stack's
// default), the range that the recommendation gives it and what starts and
// stops it. The stack takes its durations through these rows and the
// profile reader checks the configured values against them. Q.931 gives
// most of its timers one value and Q.921 gives T200 and T203 none, so only
// T301, T302, T309 and T310 have a range; the transfer timers, the link
// failure hysteresis and the reject recovery timer are this stack's own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "KIsdn/ISDNInterfaceConfig.h"
#include "ROzozi/KTimerRange.h"

enum LapdTimerIndex : int { ltT200 = 0, ltT203 = 1, ltRejectRecovery = 2, kLapdTimerCount = 3 };

enum Q931TimerId : int {
    qtT304 = 0,
    qtT305 = 1,
    qtT308 = 2,
    qtT310 = 3,
    qtT313 = 4,
    qtT301 = 5,
    qtT302 = 6,
    qtT303 = 7,
    qtSingleStepTransfer = 8,
    qtT309 = 9,
    qtTransferIdentify = 10,
    qtTransferInitiate = 11,
    qtLinkFailure = 12,
    qtPathReplacement = 13,
    qtT316 = 14,
    kQ931TimerCount = 15
};

struct KIsdnTimerRow {
    int id;            // Q931TimerId or LapdTimerIndex
    const char* name;  // also its key in the profile
    uint32_t ISDNInterfaceConfig::*field;
    // The path replacement timer has no key and always keeps its default.
    bool configured;
    config::KTimerRange range;
    const char* use;  // what starts it / what stops it
};

namespace isdn_timer_ranges {
constexpr uint32_t kSecond = 1000, kMinute = 60 * kSecond;
constexpr uint32_t kNoMax = std::numeric_limits<uint32_t>::max();
constexpr config::KTimerRange kNone{};
constexpr config::KTimerRange Between(uint32_t min, uint32_t max) {
    return {min, max};
}
}  // namespace isdn_timer_ranges

inline constexpr std::array<KIsdnTimerRow, kQ931TimerCount> kQ931TimerTable = [] {
    using namespace isdn_timer_ranges;
    using C = ISDNInterfaceConfig;
    return std::array<KIsdnTimerRow, kQ931TimerCount>{{
        {qtT304, "T304", &C::T304, true, kNone,
         "INFORMATION sent in overlap sending / CALL PROCEEDING, ALERTING, CONNECT or DISCONNECT"},
        {qtT305, "T305", &C::T305, true, kNone, "DISCONNECT sent / RELEASE or DISCONNECT received"},
        {qtT308, "T308", &C::T308, true, kNone,
         "RELEASE sent / RELEASE COMPLETE or RELEASE received"},
        {qtT310, "T310", &C::T310, true, Between(30 * kSecond, 120 * kSecond),
         "CALL PROCEEDING received / ALERTING, CONNECT, DISCONNECT or PROGRESS received"},
        {qtT313, "T313", &C::T313, true, kNone, "CONNECT sent / CONNECT ACKNOWLEDGE received"},
        {qtT301, "T301", &C::T301, true, Between(3 * kMinute, kNoMax),
         "ALERTING received / CONNECT received"},
        {qtT302, "T302", &C::T302, true, Between(10 * kSecond, 15 * kSecond),
         "SETUP ACKNOWLEDGE sent or INFORMATION received / sending complete"},
        {qtT303, "T303", &C::T303, true, kNone,
         "SETUP sent / ALERTING, CONNECT, CALL PROCEEDING, SETUP ACKNOWLEDGE or RELEASE COMPLETE"},
        {qtSingleStepTransfer, "SSCTt1", &C::SSCTt1, true, kNone,
         "single step transfer asked / its answer"},
        {qtT309, "T309", &C::T309, true, Between(6 * kSecond, 90 * kSecond),
         "data link lost with calls active / data link established again"},
        {qtTransferIdentify, "CTt1", &C::CTt1, true, kNone, "transfer identify sent / its answer"},
        {qtTransferInitiate, "CTt3", &C::CTt3, true, kNone, "transfer initiate sent / its answer"},
        {qtLinkFailure, "FailHysteresis", &C::FailHysteresis, true, kNone,
         "data link lost / established again before the failure is reported"},
        {qtPathReplacement, "PathReplacement", &C::PathReplacement, false, kNone,
         "path replacement proposed / its answer"},
        {qtT316, "T316", &C::T316, false, kNone,
         "RESTART sent / RESTART ACKNOWLEDGE received; sent once more, then its channels are offered"},
    }};
}();

inline constexpr std::array<KIsdnTimerRow, kLapdTimerCount> kLapdTimerTable = [] {
    using namespace isdn_timer_ranges;
    using C = ISDNInterfaceConfig;
    return std::array<KIsdnTimerRow, kLapdTimerCount>{{
        {ltT200, "T200", &C::T200, true, kNone,
         "command frame or I frame sent / acknowledgement received; retransmits"},
        {ltT203, "T203", &C::T203, true, kNone, "link idle / any frame received: then a poll"},
        {ltRejectRecovery, "RejectRecovery", &C::RejectRecovery, true, kNone,
         "REJ sent / the frame asked for received; runs out: the link is set up again"},
    }};
}();

// The range of a profile key; none for a key that no timer has.
constexpr std::optional<config::KTimerRange> IsdnTimerRange(std::string_view key) {
    for (const KIsdnTimerRow& row : kQ931TimerTable)
        if (row.configured && key == row.name)
            return row.range;
    for (const KIsdnTimerRow& row : kLapdTimerTable)
        if (row.configured && key == row.name)
            return row.range;
    return std::nullopt;
}

// Each row sits at its timer's number, and the stack's default is in range.
template <size_t N>
constexpr bool IsdnRowsAtTheirNumbers(const std::array<KIsdnTimerRow, N>& table) {
    constexpr ISDNInterfaceConfig defaults{};
    for (size_t i = 0; i < N; ++i)
        if (table[i].id != static_cast<int>(i) ||
            !table[i].range.Contains(defaults.*table[i].field))
            return false;
    return true;
}
static_assert(IsdnRowsAtTheirNumbers(kQ931TimerTable) && IsdnRowsAtTheirNumbers(kLapdTimerTable));
