/*
 * Converts call signals between the generic numbering and a national variant's, and builds the
 * trace lines for line codes and MFC signals. The conversion overloads without a country read the
 * configured one on each call and pass it on; the other functions work from their arguments and
 * keep no state. For a line trace, LineIncomingToString or LineOutgoingToString supplies the
 * meaning that LineTraceText prints. For an MFC trace, MfcTraceText picks one of the four group
 * writers, which share a common line format.
 */
#include "VX9/E1/KR2Country.h"

#include <cstdio>

#include "ROzozi/KConfig.h"
#include "VX9/Config/SystemConfig.h"
#include "board/Common/RivizRecords/KR2Variant.h"

namespace {

#include "VX9/E1/KR2Texts.inc"

// Column of the group-A and group-B tables: BR, MX, AR/CL/UY, VE.
size_t BackwardColumn(uint32_t country) {
    switch (country) {
    case KR2Country::Mexico:
        return 1;
    case KR2Country::Argentina:
    case KR2Country::Chile:
    case KR2Country::Uruguay:
        return 2;
    case KR2Country::Venezuela:
        return 3;
    // Brazil and values outside the enumeration share the first column.
    default:
        return 0;
    }
}

// Marks a signal without an equivalent. It is returned to the caller as it stands, so it must be
// tested before the result is used as a signal.
constexpr uint32_t kNone = 255;

// [generic or variant value 1-8][BR, MX, AR/CL/UY, VE]
constexpr uint8_t kGenericToIntl[8][4] = {
    {1, 1, 6, 6},     {2, 2, 3, 3},     {3, kNone, 2, 2},     {4, kNone, 4, 4},
    {5, 5, 7, 7},     {6, kNone, kNone, 1}, {7, kNone, 5, kNone}, {8, kNone, 8, kNone},
};
// The inverse of the table above, column by column: for Argentina generic 5 becomes 7 there, and 7
// leads back to 5 here. Change both tables together, or a signal no longer survives the round
// trip.
constexpr uint8_t kIntlToGeneric[8][4] = {
    {1, 1, kNone, 6}, {2, 2, 3, 3},     {3, kNone, 2, 2},     {4, kNone, 4, 4},
    {5, 5, 7, kNone}, {6, kNone, 1, 1}, {7, kNone, 5, 5},     {8, kNone, 8, kNone},
};

// Rows start at signal 1, hence the index signal - 1. Generic 1 for Chile reads row 0, column 2
// and gives 6.
uint32_t Convert(const uint8_t (&table)[8][4], uint32_t signal, uint32_t country) {
    size_t column = country > KR2Country::Venezuela ? 0 : BackwardColumn(country);
    if (signal >= 1 && signal <= 8)
        return table[signal - 1][column];
    // Outside 1-8 the Brazilian column passes the number through, so 9 stays 9, while the other
    // columns give 255.
    return column == 0 ? signal : kNone;
}

// Gaps in the text tables are null and must not reach the %s of the formatter.
const char* Text(const char* found) { return found ? found : kUnknownMfc; }

// The signal is printed in hexadecimal, so signal 10 appears as "ah". Text that does not fit the
// buffer is cut off by snprintf.
void Format(rozozi::kstring& out, const char* group, uint8_t signal, uint8_t direction,
            uint32_t country, const char* text) {
    char line[256];
    std::snprintf(line, sizeof line, "%s %xh - Grupo %s [%s] %s",
                  KR2Country::DirectionToString(direction), signal, group,
                  KR2Country::MfcCountryToString(country), text);
    out = line;
}

}  // namespace

// The texts are included inside the unnamed namespace; these two members make them reachable from
// other sources, among them the default arguments in the header.
const char* const KR2Country::kUnknownMfcText = kUnknownMfc;
const char* const KR2Country::kUnknownLineText = kUnknownLine;

// The configured number is cast without a range check, so a value above 5 can come out and each
// user of the result handles it itself.
KR2Country::Country KR2Country::Current() {
    return static_cast<Country>(
        config::KConfig<config::SystemConfig>::instance()->Get()->MfcPatternCountry);
}

const char* KR2Country::MfcCountryToString(uint32_t country) {
    return KRiviz::R2VariantOf(country).name;
}

uint32_t KR2Country::g2GenericToIntl(uint32_t category) {
    return g2GenericToIntl(category, Current());
}

// Not reversible for Mexico: generic 1 and 2 both come out as 2.
uint32_t KR2Country::g2GenericToIntl(uint32_t category, uint32_t country) {
    return country == Mexico && category == 1 ? 2 : category;
}

uint32_t KR2Country::gbGenericToIntl(uint32_t signal) { return gbGenericToIntl(signal, Current()); }

uint32_t KR2Country::gbGenericToIntl(uint32_t signal, uint32_t country) {
    return Convert(kGenericToIntl, signal, country);
}

uint32_t KR2Country::gbIntlToGeneric(uint32_t signal) { return gbIntlToGeneric(signal, Current()); }

uint32_t KR2Country::gbIntlToGeneric(uint32_t signal, uint32_t country) {
    return Convert(kIntlToGeneric, signal, country);
}

bool KR2Country::IsFreeSignal(uint32_t signal, uint32_t country) {
    return KRiviz::R2MeansFree(KRiviz::R2VariantOf(country), signal);
}

bool KR2Country::IsUnreachableSignal(uint32_t signal, uint32_t country) {
    return KRiviz::R2MeansUnreachable(KRiviz::R2VariantOf(country), signal);
}

const char* KR2Country::DirectionToString(uint8_t direction) {
    return direction == kSent ? "--(TX)->" : "<-(RX)--";
}

const char* KR2Country::LineIncomingToString(uint8_t code, LineStates state, LineSide side,
                                             const char* def) {
    // Keeps bits A, B and D and drops the upper half of the byte, so 0x0B and 0x09 are read alike.
    const uint8_t abd = code & 0x0D;
    if (side == LineSide::Outgoing) {
        switch (abd) {
        case 0x5:
            return kAnswer;
        case 0x1:
            return kForcedDisconnect;
        case 0x9:
            return kDisconnectConfirmation;
        // 1101 alone is ambiguous on an outgoing call; the line state decides. In Seized it
        // confirms the seizure, in Answered it is the clear-back.
        case 0xD:
            switch (state) {
            case LineStates::Idle:
            case LineStates::Blocked:
            case LineStates::Failed:
            case LineStates::Releasing:
                return kBlocking;
            case LineStates::Seized:
            case LineStates::Register:
                return kSeizeConfirmation;
            case LineStates::Answered:
            case LineStates::ClearBack:
                return kClearBack;
            case LineStates::ClearForward:
                return kClearForward;
            }
            // Reached only with a state outside the enumeration, since the inner switch covers all
            // nine.
            return def;
        default:
            return def;
        }
    }
    if (side == LineSide::Incoming) {
        switch (abd) {
        case 0x1:
            return kSeizure;
        // Here too the state gives the meaning: the same 1001 is a clear-forward during a call,
        // but a disconnect confirmation once the line is in ClearForward.
        case 0x9:
            switch (state) {
            case LineStates::Idle:
            case LineStates::ClearBack:
            case LineStates::ClearForward:
            case LineStates::Blocked:
            case LineStates::Failed:
                return kDisconnectConfirmation;
            case LineStates::Seized:
            case LineStates::Register:
            case LineStates::Answered:
                return kClearForward;
            case LineStates::Releasing:
                return kForcedDisconnectConfirmation;
            }
            return kTrunkRelease;
        case 0xD:
            return kFailure;
        case 0x5:
            return def;
        default:
            // Only codes with bit D clear get here, and the last switch answers them with def.
            break;  // as on a line without a call
        }
    } else if (side != LineSide::None) {
        // A side outside the enumeration gets no interpretation.
        return def;
    }
    switch (abd) {
    case 0x9:
        return kTrunkRelease;
    case 0xD:
        return kBlocking;
    case 0x1:
        return kSeizure;
    default:
        return def;
    }
}

// The low four bits alone would not do: 9, 57 and 153 (0x09, 0x39, 0x99) all carry 1001 but stand
// for trunk free, clear-forward and disconnect confirmation.
const char* KR2Country::LineOutgoingToString(uint8_t code, const char* def) {
    switch (code) {
    case 9:
        return kTrunkFree;
    case 17:
        return kSeizure;
    case 37:
        return kAnswer;
    case 57:
        return kClearForward;
    case 77:
        return kClearBack;
    case 81:
        return kForcedDisconnect;
    case 109:
        return kFailure;
    case 125:
        return kBlocking;
    case 141:
        return kSeizeConfirmation;
    case 153:
        return kDisconnectConfirmation;
    default:
        return def;
    }
}

void KR2Country::MfcGroup1ToString(rozozi::kstring& out, uint8_t signal, uint8_t direction,
                                   uint32_t country) {
    // Signals 1-9 are the digits themselves and signal 10 is digit 0, which the remainder by 10
    // yields.
    if (signal >= 1 && signal <= 10) {
        char line[128];
        std::snprintf(line, sizeof line, "%s %xh - Grupo 1 [%s] Algarismo '%d'",
                      DirectionToString(direction), signal, MfcCountryToString(country),
                      signal % 10);
        out = line;
        return;
    }
    Format(out, "1", signal, direction, country, signal == 15 ? kGroup1End : kUnknownMfc);
}

void KR2Country::MfcGroup2ToString(rozozi::kstring& out, uint8_t signal, uint8_t direction,
                                   uint32_t country) {
    // This table has a column for each of the six countries, unlike groups A and B. The bounds are
    // tested before indexing, and a country above 5 gets the unknown text instead of the Brazilian
    // one.
    const char* text = signal < 16 && country <= Venezuela ? kGroup2Texts[signal][country] : nullptr;
    Format(out, "2", signal, direction, country, Text(text));
}

void KR2Country::MfcGroupAToString(rozozi::kstring& out, uint8_t signal, uint8_t direction,
                                   uint32_t country) {
    // Both limits guard the table access. The country test also keeps values above 5 from falling
    // into the Brazilian column, as BackwardColumn alone would let them.
    const char* text =
        signal < 16 && country <= Venezuela ? kGroupATexts[signal][BackwardColumn(country)] : nullptr;
    Format(out, "A", signal, direction, country, Text(text));
}

void KR2Country::MfcGroupBToString(rozozi::kstring& out, uint8_t signal, uint8_t direction,
                                   uint32_t country) {
    const char* text =
        signal < 16 && country <= Venezuela ? kGroupBTexts[signal][BackwardColumn(country)] : nullptr;
    Format(out, "B", signal, direction, country, Text(text));
}

void KR2Country::LineTraceText(rozozi::kstring& out, uint8_t code, uint8_t direction,
                               const char* text) {
    char line[160];
    // Only the low four bits are printed, A first: 0x99 shows as ABCD=1001, the same as 0x09.
    std::snprintf(line, sizeof line, "%s ABCD=%c%c%c%c - %s", DirectionToString(direction),
                  code & 0x8 ? '1' : '0', code & 0x4 ? '1' : '0', code & 0x2 ? '1' : '0',
                  code & 0x1 ? '1' : '0', text);
    out = line;
}

void KR2Country::MfcTraceText(rozozi::kstring& out, uint8_t signal, uint8_t direction,
                              LineSide side, uint32_t registerState, uint32_t country) {
    char line[128];
    // Signal 0 ends the exchange whatever the side and state, so it is handled before a group is
    // chosen.
    if (signal == 0) {
        std::snprintf(line, sizeof line, "%s 0h - Fim de MFC", DirectionToString(direction));
        out = line;
        return;
    }
    // Without a call side the group cannot be told, so the number is traced with the unknown text.
    if (side == LineSide::None) {
        std::snprintf(line, sizeof line, "%s %xh - %s", DirectionToString(direction), signal,
                      kUnknownMfc);
        out = line;
        return;
    }
    using Writer = void (*)(rozozi::kstring&, uint8_t, uint8_t, uint32_t);
    // Both stay null for a register state not listed below, which leads to an empty result.
    Writer sent = nullptr;
    Writer received = nullptr;
    if (side == LineSide::Outgoing) {
        switch (registerState) {
        case 0:
        case 1:
        case 2:
        case 4:
            sent = MfcGroup1ToString, received = MfcGroupAToString;
            break;
        case 3:
            sent = MfcGroup2ToString, received = MfcGroupAToString;
            break;
        // The state fixes the group for each direction: on an outgoing call in state 9, a sent 1
        // is traced as group 2 and a received 1 as group B.
        case 9:
            sent = MfcGroup2ToString, received = MfcGroupBToString;
            break;
        }
    } else if (side == LineSide::Incoming) {
        // The roles are swapped against an outgoing call: from state 5 on, the sent signals are
        // the backward groups A and B, and the received ones groups 1 and 2.
        switch (registerState) {
        case 0:
            sent = MfcGroup1ToString, received = MfcGroup1ToString;
            break;
        case 5:
        case 6:
            sent = MfcGroupAToString, received = MfcGroup1ToString;
            break;
        case 7:
        case 8:
            sent = MfcGroupAToString, received = MfcGroup2ToString;
            break;
        case 10:
            sent = MfcGroupBToString, received = MfcGroup2ToString;
            break;
        }
    }
    Writer writer = direction == kSent ? sent : received;
    if (writer)
        writer(out, signal, direction, country);
    else
        out.clear();
}
