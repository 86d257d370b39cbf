#pragma once
// The national variants of R2 signalling. Applications and defaults speak
// one "generic" numbering (the Brazilian one); the channels convert it into
// the variant selected for the whole system (MfcPatternCountry of the System
// section) and write their traces with the variant's signal texts, which are
// Portuguese and kept as ISO 8859-1 bytes.

#include <cstdint>

#include "ROzozi/kstring.h"

class KR2Country {
public:
    enum Country : uint32_t {
        Brazil = 0,
        Mexico = 1,
        Argentina = 2,
        Chile = 3,
        Uruguay = 4,
        Venezuela = 5,
    };

    // Who started the call on a host-run R2 line.
    enum class LineSide : uint32_t { None = 0, Outgoing = 1, Incoming = 2 };

    // Line states of a host-run R2 line.
    enum class LineStates : uint32_t {
        Idle = 0,
        Seized = 1,
        Register = 2,
        Answered = 3,
        ClearBack = 4,
        ClearForward = 5,
        Blocked = 6,
        Failed = 7,
        Releasing = 8,
    };

    // Trace directions: 2 is a sent signal, anything else a received one.
    static constexpr uint8_t kReceived = 1;
    static constexpr uint8_t kSent = 2;

    static const char* const kUnknownMfcText;
    static const char* const kUnknownLineText;

    // The variant configured now (the System section is read on each call).
    static Country Current();

    // "BR", "MX", "AR", "CL", "UY", "VE"; "??" for anything else.
    static const char* MfcCountryToString(uint32_t country);

    // Group-II categories: in MX generic category 1 is 2, everything else
    // is unchanged.
    static uint32_t g2GenericToIntl(uint32_t category);
    static uint32_t g2GenericToIntl(uint32_t category, uint32_t country);

    // Group-B signals; 255 is a signal the variant does not have. Variant
    // values above 5 behave like BR.
    static uint32_t gbGenericToIntl(uint32_t signal);
    static uint32_t gbGenericToIntl(uint32_t signal, uint32_t country);
    static uint32_t gbIntlToGeneric(uint32_t signal);
    static uint32_t gbIntlToGeneric(uint32_t signal, uint32_t country);

    // Group-B classes of the registers: a "free" signal completes the call
    // (ring-back cadence), an "unreachable" one plays the unreachable cadence.
    static bool IsFreeSignal(uint32_t signal, uint32_t country);
    static bool IsUnreachableSignal(uint32_t signal, uint32_t country);

    static const char* DirectionToString(uint8_t direction);

    // Received line codes are judged with bit C cleared; `def` is the text
    // of codes without a meaning.
    static const char* LineIncomingToString(uint8_t code, LineStates state, LineSide side,
                                            const char* def = kUnknownLineText);
    // Sent line codes are matched on the whole byte (the upper bits only
    // select the text).
    static const char* LineOutgoingToString(uint8_t code, const char* def = kUnknownLineText);

    // The MFC trace texts of each group: "<arrow> <signal>h - Grupo ..." .
    static void MfcGroup1ToString(rozozi::kstring& out, uint8_t signal, uint8_t direction,
                                  uint32_t country);
    static void MfcGroup2ToString(rozozi::kstring& out, uint8_t signal, uint8_t direction,
                                  uint32_t country);
    static void MfcGroupAToString(rozozi::kstring& out, uint8_t signal, uint8_t direction,
                                  uint32_t country);
    static void MfcGroupBToString(rozozi::kstring& out, uint8_t signal, uint8_t direction,
                                  uint32_t country);

    // The trace line of a line code: "<arrow> ABCD=1001 - <text>".
    static void LineTraceText(rozozi::kstring& out, uint8_t code, uint8_t direction,
                              const char* text);
    // The trace line of an MFC signal, its group chosen by the call's side
    // and the register state; combinations without a group give "".
    static void MfcTraceText(rozozi::kstring& out, uint8_t signal, uint8_t direction,
                             LineSide side, uint32_t registerState, uint32_t country);
};
