#include "board/Common/RivizRecords/KR2Variant.h"

#include <initializer_list>
#include <iterator>

namespace KRiviz {
namespace {

constexpr uint16_t Bits(std::initializer_list<unsigned> signals) {
    uint16_t mask = 0;
    for (unsigned s : signals)
        mask = uint16_t(mask | (1u << s));
    return mask;
}

using S = R2Step;
constexpr uint8_t A1 = 1, A5 = 5, A6 = 6, A9 = 9;

// clang-format off
constexpr KR2Variant kVariants[] = {
    // variant name  free B              unreachable B
    //   A-1 calling   A-1 category  A-5 asked         A-6 called        A-9 calling  A-9 category
    //   ask  ack-A  ack-category
    {0, "BR", Bits({1, 5, 6}),    Bits({3, 7}),
        S::NextB,     S::NextB,     S::NextA,         S::Ignore,        S::Repeat1,  S::Repeat1,
        A5, A5, A5},
    {1, "MX", Bits({1, 5}),       0,
        S::NextA,     S::NextA,     S::NextA,         S::SendCategory,  S::Refuse,   S::Ignore,
        A6, A1, A1},
    {2, "AR", Bits({6, 7}),       Bits({2, 5}),
        S::Refuse,    S::NextB,     S::NextA,         S::CalledFree,    S::Refuse,   S::Ignore,
        A5, A5, A5},
    {3, "CL", Bits({6, 7}),       Bits({5}),
        S::Refuse,    S::NextB,     S::NextA,         S::CalledFree,    S::Refuse,   S::Ignore,
        A5, A5, A5},
    {4, "UY", Bits({6, 7}),       Bits({5}),
        S::Refuse,    S::NextB,     S::NextA,         S::CalledFree,    S::Refuse,   S::Ignore,
        A5, A5, A5},
    {5, "VE", Bits({1, 6, 7, 9}), Bits({2, 5}),
        S::Refuse,    S::NextB,     S::SendCategory,  S::CalledFree,    S::NextA,    S::NextA,
        A5, A9, A5},
};
constexpr KR2Variant kNoVariant = {
    uint32_t(-1), "??", 0, 0,
        S::Refuse,    S::NextB,     S::NextA,         S::CalledFree,    S::Refuse,   S::Ignore,
        A5, A5, A5};
// clang-format on

constexpr bool RowsInOrder() {
    for (uint32_t i = 0; i < std::size(kVariants); ++i)
        if (kVariants[i].variant != i)
            return false;
    return true;
}
static_assert(RowsInOrder(), "a variant's row sits at its number");

}  // namespace

const KR2Variant& R2VariantOf(uint32_t variant) {
    return variant < std::size(kVariants) ? kVariants[variant] : kNoVariant;
}

uint32_t R2VariantCount() {
    return uint32_t(std::size(kVariants));
}

const char* R2StepName(R2Step step) {
    switch (step) {
        case R2Step::NextB: return "next called digit";
        case R2Step::Repeat1: return "repeat last called digit";
        case R2Step::NextA: return "next calling digit";
        case R2Step::SendCategory: return "category";
        case R2Step::CalledFree: return "called party free";
        case R2Step::Ignore: return "nothing";
        case R2Step::Refuse: return "refused";
    }
    return "unknown";
}

}  // namespace KRiviz
