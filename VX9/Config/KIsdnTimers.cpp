#include "VX9/Config/KIsdnTimers.h"

#include <array>

#include "KIsdn/IsdnTimerTable.h"
#include "ROzozi/KConfigLoad.h"

namespace {

// The profile's own defaults (T313 differs from the stack's); the range of
// each key is the stack's timer table's.
struct KTimerRow {
    const char* key;
    uint32_t KIsdnTimers::*field;
    KIsdnTimers::def::value def;
};

using D = KIsdnTimers::def;

constexpr std::array<KTimerRow, 16> kTimers{{
    {"T301", &KIsdnTimers::T301, D::T301},
    {"T302", &KIsdnTimers::T302, D::T302},
    {"T303", &KIsdnTimers::T303, D::T303},
    {"T304", &KIsdnTimers::T304, D::T304},
    {"T305", &KIsdnTimers::T305, D::T305},
    {"T308", &KIsdnTimers::T308, D::T308},
    {"T309", &KIsdnTimers::T309, D::T309},
    {"T310", &KIsdnTimers::T310, D::T310},
    {"T313", &KIsdnTimers::T313, D::T313},
    {"FailHysteresis", &KIsdnTimers::FailHysteresis, D::FailHysteresis},
    {"T200", &KIsdnTimers::T200, D::T200},
    {"T203", &KIsdnTimers::T203, D::T203},
    {"RejectRecovery", &KIsdnTimers::RejectRecovery, D::RejectRecovery},
    {"SSCTt1", &KIsdnTimers::SSCTt1, D::SSCTt1},
    {"CTt1", &KIsdnTimers::CTt1, D::CTt1},
    {"CTt3", &KIsdnTimers::CTt3, D::CTt3},
}};

// Every key is a timer of the stack, and a profile at its defaults (the
// sample's) loads without a warning.
constexpr bool EveryKeyIsATimerWithItsDefaultInRange() {
    for (const KTimerRow& row : kTimers)
        if (!IsdnTimerRange(row.key) || !IsdnTimerRange(row.key)->Contains(row.def))
            return false;
    return true;
}
static_assert(EveryKeyIsATimerWithItsDefaultInRange());

constexpr const KTimerRow* RowOf(std::string_view key) {
    for (const KTimerRow& row : kTimers)
        if (key == row.key)
            return &row;
    return nullptr;
}
// And every timer of the stack that takes a configured value has its key.
template <size_t N>
constexpr bool EveryConfiguredTimerHasAKey(const std::array<KIsdnTimerRow, N>& table) {
    for (const KIsdnTimerRow& row : table)
        if (row.configured && !RowOf(row.name))
            return false;
    return true;
}
static_assert(EveryConfiguredTimerHasAKey(kQ931TimerTable) &&
              EveryConfiguredTimerHasAKey(kLapdTimerTable));

}  // namespace

const uint32_t* KIsdnTimers::Find(std::string_view key) const {
    const KTimerRow* row = RowOf(key);
    return row ? &(this->*row->field) : nullptr;
}

void operator>>(YAML::Node const& node, KIsdnTimers& timers) {
    for (const KTimerRow& row : kTimers)
        config::LoadTimer(node, row.key, timers.*row.field, row.def, *IsdnTimerRange(row.key));
}
