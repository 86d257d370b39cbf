/*
 * Holds what the gateway does in each T.38 state as one constant table and looks rows up by the
 * state's number. The lookups index without searching, which is sound because the static
 * assertions stop the build when a row is misplaced or an offer and its fallback do not match.
 */
#include "gw/KGwT38State.h"

#include <ostream>

namespace voip {

namespace {

using S = KGwT38State;
using R = KGwT38Role;

constexpr KGwT38StateRow kRows[] = {
    // state, name, accepted, fallback, fallback offer, fax session, role
    {S::None, "NONE", S::None, S::None, false, false, R::None},
    {S::Offered, "OFFERED", S::None, S::None, false, false, R::None},
    {S::Switching, "SWITCHING", S::InUse, S::Fallback, false, false, R::None},
    {S::Fallback, "FALLBACK", S::None, S::None, true, false, R::None},
    {S::InUse, "IN_USE", S::None, S::None, false, false, R::Switch},
    {S::TxPrepared, "TX_PREPARED", S::None, S::None, false, true, R::None},
    {S::TxPreparedOffered, "TX_PREPARED_OFFERED", S::None, S::None, false, true, R::None},
    {S::TxSwitching, "TX_SWITCHING", S::TxInUse, S::TxFallback, false, true, R::None},
    {S::TxFallback, "TX_FALLBACK", S::None, S::None, true, true, R::None},
    {S::TxInUse, "TX_IN_USE", S::None, S::None, false, false, R::Transmitter},
    {S::RxSwitching, "RX_SWITCHING", S::RxInUse, S::RxFallback, false, true, R::None},
    {S::RxFallback, "RX_FALLBACK", S::None, S::None, true, true, R::None},
    {S::RxInUse, "RX_IN_USE", S::None, S::None, false, false, R::Receiver},
};

constexpr size_t kStates = sizeof kRows / sizeof kRows[0];

// Row i holds state i; a sent T.38 offer has both outcomes, and its
// fallback is a fallback offer; nothing else has either.
constexpr bool RowsChecked() {
    for (size_t i = 0; i < kStates; ++i) {
        const KGwT38StateRow& row = kRows[i];
        if (size_t(row.state) != i)
            return false;
        const bool sent = row.accepted != S::None;
        if (sent != (row.fallback != S::None))
            return false;
        // For example, TxSwitching has TxInUse and TxFallback as its outcomes, and the TxFallback
        // row must have fallbackOffer set.
        if (sent && !kRows[size_t(row.fallback)].fallbackOffer)
            return false;
    }
    return true;
}
static_assert(RowsChecked(), "one row per T.38 state, in the enum's order");
// The check above sees only rows that exist; this one catches a missing last row. RxInUse is 12,
// so 13 rows are needed. A state added after RxInUse must be named here instead.
static_assert(size_t(S::RxInUse) + 1 == kStates, "a row for every T.38 state");

}  // namespace

// A number outside the enum gets the None row, so callers need no check.
const KGwT38StateRow& T38Row(KGwT38State state) {
    const size_t i = size_t(state);
    return kRows[i < kStates ? i : 0];
}

// Unlike T38Row, an out-of-range number is not shown as NONE, so it stands out in a log.
const char* T38StateName(KGwT38State state) {
    const size_t i = size_t(state);
    return i < kStates ? kRows[i].name : "UNKNOWN";
}

std::ostream& operator<<(std::ostream& out, KGwT38State state) {
    return out << T38StateName(state);
}

}  // namespace voip
