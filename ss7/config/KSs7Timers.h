#pragma once
// The timers of ISUP, level 2 and level 3, one table each: the key of the
// timer in ss7.yaml, its default in ms, the range that the ITU recommendation
// gives it and what starts and stops it. The section reads and checks every
// timer through these rows, and the records take their defaults from them.
// A timer whose recommendation gives one value, or none, has no range.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "ROzozi/KTimerRange.h"

// The timers of an ISUP circuit, in the order of the Isup Timers record.
enum tagIsupTimer : uint32_t {
    isupT1 = 0,
    isupT5,
    isupT6,
    isupT7,
    isupT8,
    isupT9,
    isupT12,
    isupT13,
    isupT14,
    isupT15,
    isupT16,
    isupT17,
    isupT18,
    isupT19,
    isupT20,
    isupT21,
    isupT22,
    isupT23,
    isupT24,
    isupT25,
    isupT26,
    isupT27,
    isupT28,
    isupT34,
    isupT36,
    isupT37,
    isupT38,
    isup_timer_count
};

namespace config {

// The level-2 timer words, in this order.
enum Mtp2TimerWord {
    kT1 = 0,
    kT2,
    kT3,
    kT4,
    kT5,
    kT6,
    kT7,
    kProvingEmergency,
    kProvingNormal,
    kTransmissionInterval,
    kMtp2TimerWords
};

// The level-3 timers of a signalling link.
enum Mtp3TimerId { kQ707T1 = 0, kQ707T2, kQ704T17, kMtp3Timers };

struct KTimerRow {
    uint32_t id;  // the timer's number in its own enumeration
    const char* key;
    uint32_t def;  // ms
    KTimerRange range;
    bool required;    // an optional key takes its default without a trace
    const char* use;  // what starts it / what stops it
};

namespace timer_ranges {
constexpr uint32_t kSecond = 1000, kMinute = 60 * kSecond;
constexpr uint32_t kNoMax = std::numeric_limits<uint32_t>::max();
constexpr KTimerRange kNone{};
constexpr KTimerRange Between(uint32_t min, uint32_t max) {
    return {min, max};
}
constexpr KTimerRange kRepeat{15 * kSecond, 60 * kSecond};  // the short repeat of a pair
constexpr KTimerRange kLong{5 * kMinute, 15 * kMinute};     // the long repeat of a pair
}  // namespace timer_ranges

// ISUP (Q.764 Annex A). Q.764 leaves T6, T9 and T38 to Q.118 and gives T28
// one value: those have no range here.
inline constexpr std::array<KTimerRow, isup_timer_count> kIsupTimerTable = [] {
    using namespace timer_ranges;
    return std::array<KTimerRow, isup_timer_count>{{
        {isupT1, "T1", 45000, kRepeat, true, "REL sent / RLC received; repeats the REL"},
        {isupT5, "T5", 600000, kLong, true,
         "first REL sent / RLC received; then RSC and maintenance alert"},
        {isupT6, "T6", 35000, kNone, true, "SUS (network) received / RES (network) or REL"},
        {isupT7, "T7", 25000, Between(20 * kSecond, 30 * kSecond), true,
         "latest address message sent / ACM or CON received"},
        {isupT8, "T8", 13000, Between(10 * kSecond, 15 * kSecond), true,
         "IAM asking for a continuity check received / COT received"},
        {isupT9, "T9", 120000, kNone, true, "ACM received / ANM received"},
        {isupT12, "T12", 45000, kRepeat, true, "BLO sent / BLA received; repeats the BLO"},
        {isupT13, "T13", 600000, kLong, true, "first BLO sent / BLA received"},
        {isupT14, "T14", 45000, kRepeat, true, "UBL sent / UBA received; repeats the UBL"},
        {isupT15, "T15", 600000, kLong, true, "first UBL sent / UBA received"},
        {isupT16, "T16", 45000, kRepeat, true, "RSC sent / RLC received; repeats the RSC"},
        {isupT17, "T17", 600000, kLong, true, "first RSC sent / RLC received"},
        {isupT18, "T18", 45000, kRepeat, true, "CGB sent / CGBA received; repeats the CGB"},
        {isupT19, "T19", 600000, kLong, true, "first CGB sent / CGBA received"},
        {isupT20, "T20", 45000, kRepeat, true, "CGU sent / CGUA received; repeats the CGU"},
        {isupT21, "T21", 600000, kLong, true, "first CGU sent / CGUA received"},
        {isupT22, "T22", 45000, kRepeat, true, "GRS sent / GRA received; repeats the GRS"},
        {isupT23, "T23", 600000, kLong, true, "first GRS sent / GRA received"},
        {isupT24, "T24", 1500, Between(0, 2 * kSecond), true,
         "check tone sent / backward check tone received"},
        {isupT25, "T25", 5000, Between(1 * kSecond, 10 * kSecond), true,
         "first continuity failure / runs out: CCR and a new check"},
        {isupT26, "T26", 120000, Between(1 * kMinute, 3 * kMinute), true,
         "later continuity failure / runs out: CCR and a new check"},
        {isupT27, "T27", 240000, Between(3 * kMinute, kNoMax), true,
         "COT with failure received / CCR received; else RSC"},
        {isupT28, "T28", 10000, kNone, true, "CQM sent / CQR received"},
        {isupT34, "T34", 3000, Between(2 * kSecond, 4 * kSecond), true,
         "segmentation announced / SGM or another message received"},
        {isupT36, "T36", 13000, Between(10 * kSecond, 15 * kSecond), true,
         "CCR received / COT or REL received"},
        {isupT37, "T37", 3000, Between(2 * kSecond, 4 * kSecond), true,
         "echo control device asked of the network / its answer (nothing starts it)"},
        {isupT38, "T38", 120000, kNone, true,
         "SUS (network) sent / RES (network) (nothing starts it)"},
    }};
}();

// Level 2 (Q.703 12.3, 64 kbit/s links); T4 is the proving period of the
// link's emergency state, and the transmission interval is this stack's own
// pause between two requests for the next signal unit.
inline constexpr std::array<KTimerRow, kMtp2TimerWords - 1> kMtp2TimerTable = [] {
    using namespace timer_ranges;
    return std::array<KTimerRow, kMtp2TimerWords - 1>{{
        {kT1, "T1", 40000, Between(40 * kSecond, 50 * kSecond), true,
         "aligned ready / FISU or MSU received"},
        {kT2, "T2", 5000, Between(5 * kSecond, 150 * kSecond), true,
         "not aligned / SIO, SIN or SIE received"},
        {kT3, "T3", 1000, Between(1 * kSecond, 1500), true, "aligned / SIN or SIE received"},
        {kT5, "T5", 100, Between(80, 120), true, "SIB sent / runs out: the next SIB"},
        {kT6, "T6", 3000, Between(3 * kSecond, 6 * kSecond), true,
         "remote congestion (SIB received) / congestion ends"},
        {kT7, "T7", 1000, Between(500, 2 * kSecond), true,
         "MSU sent and not acknowledged / acknowledgement received"},
        {kProvingEmergency, "ProvingEmergency", 500, Between(400, 600), true,
         "emergency proving starts / proving period ends"},
        {kProvingNormal, "ProvingNormal", 8200, Between(7500, 9500), true,
         "normal proving starts / proving period ends"},
        {kTransmissionInterval, "TransmissionInterval", 50, kNone, false,
         "the pause of the transmission thread between two requests"},
    }};
}();

// Level 3: the signalling link test (Q.707) and the restart delay (Q.704).
inline constexpr std::array<KTimerRow, kMtp3Timers> kMtp3TimerTable = [] {
    using namespace timer_ranges;
    return std::array<KTimerRow, kMtp3Timers>{{
        {kQ707T1, "Q707T1", 4000, Between(4 * kSecond, 12 * kSecond), true,
         "SLTM sent / SLTA received"},
        {kQ707T2, "Q707T2", 30000, Between(30 * kSecond, 90 * kSecond), true,
         "link test passed / runs out: the next SLTM"},
        {kQ704T17, "Q704T17", 800, Between(800, 1500), true,
         "link out of service / runs out: level 2 started again"},
    }};
}();

// The default of a timer by its number.
template <size_t N>
constexpr uint32_t TimerDefault(const std::array<KTimerRow, N>& table, uint32_t id) {
    for (const KTimerRow& row : table)
        if (row.id == id)
            return row.def;
    return 0;
}

// The rows come in the order of their numbers (T4 has no key of its own).
template <size_t N>
constexpr bool RowsInOrder(const std::array<KTimerRow, N>& table) {
    for (size_t i = 1; i < N; ++i)
        if (table[i].id <= table[i - 1].id)
            return false;
    return true;
}
template <size_t N>
constexpr bool DefaultsInRange(const std::array<KTimerRow, N>& table) {
    for (const KTimerRow& row : table)
        if (!row.range.Contains(row.def))
            return false;
    return true;
}
static_assert(RowsInOrder(kIsupTimerTable) && kIsupTimerTable.back().id == isupT38);
static_assert(RowsInOrder(kMtp2TimerTable) && RowsInOrder(kMtp3TimerTable));
static_assert(DefaultsInRange(kIsupTimerTable) && DefaultsInRange(kMtp2TimerTable) &&
              DefaultsInRange(kMtp3TimerTable));

}  // namespace config
