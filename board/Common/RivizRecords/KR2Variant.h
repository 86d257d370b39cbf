#pragma once
// The national variants of R2/MFC register signalling, as the host and the
// module number them (MfcPatternCountry), each as one row: which group B
// signals mean the called party free or unreachable, what the outgoing
// register does on the group A signals whose meaning differs between the
// variants, and which group A signals the incoming register answers with.
// The host judges a module's call results by the same rows the module runs.

#include <cstdint>

namespace KRiviz {

// What an outgoing register does on a backward group A signal.
enum class R2Step : uint8_t {
    NextB,         // send the next digit of the called number
    Repeat1,       // send the last digit of the called number again
    NextA,         // send the next digit of the calling number
    SendCategory,  // send the caller's category (group II)
    CalledFree,    // the called party is free without a group B signal
    Ignore,        // nothing is sent; the signal is taken
    Refuse,        // the signal is not one the register expects now
};

const char* R2StepName(R2Step step);

struct KR2Variant {
    uint32_t variant;     // MfcPatternCountry
    const char* name;     // "BR", "MX", ...
    uint16_t freeB;       // bit n: B-n completes the call (ring-back)
    uint16_t unreachableB;  // bit n: B-n plays the unreachable cadence

    // Outgoing register.
    R2Step a1SendingCalling;    // A-1 while the calling number is sent
    R2Step a1AfterCategory;     // A-1 once the category was sent
    R2Step a5AfterCategoryAsked;  // A-5 on the called number once the category was asked
    R2Step a6SendingCalled;     // A-6 while the called number is sent
    R2Step a9SendingCalling;    // A-9 while the calling number is sent
    R2Step a9AfterCategory;     // A-9 once the category was sent

    // Incoming register: the group A signal it sends.
    uint8_t askCategory;      // for the caller's category and identity
    uint8_t ackCallingDigit;  // for each digit of the calling number
    uint8_t ackCategory;      // for the category
};

// The row of a variant. A value beyond the table gets the row of no variant:
// no group B signal means free or unreachable, and the group A signals take
// the meaning most variants give them.
const KR2Variant& R2VariantOf(uint32_t variant);

// The variants the table has rows for (0 up to this count, exclusive).
uint32_t R2VariantCount();

constexpr bool R2MeansFree(const KR2Variant& v, uint32_t bSignal) {
    return bSignal < 16 && ((v.freeB >> bSignal) & 1) != 0;
}
constexpr bool R2MeansUnreachable(const KR2Variant& v, uint32_t bSignal) {
    return bSignal < 16 && ((v.unreachableB >> bSignal) & 1) != 0;
}

}  // namespace KRiviz
