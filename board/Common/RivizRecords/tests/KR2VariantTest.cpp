// The R2 variant rows that host and module share.

#include <gtest/gtest.h>

#include <string>

#include "board/Common/RivizRecords/KR2Variant.h"

namespace {

using KRiviz::R2MeansFree;
using KRiviz::R2MeansUnreachable;
using KRiviz::R2VariantOf;

TEST(KR2Variant, EachVariantHasItsRowAndNoSignalIsBothFreeAndUnreachable) {
    const char* names[] = {"BR", "MX", "AR", "CL", "UY", "VE"};
    ASSERT_EQ(KRiviz::R2VariantCount(), std::size(names));
    for (uint32_t v = 0; v < KRiviz::R2VariantCount(); ++v) {
        const auto& row = R2VariantOf(v);
        EXPECT_EQ(row.variant, v);
        EXPECT_STREQ(row.name, names[v]);
        EXPECT_EQ(row.freeB & row.unreachableB, 0) << names[v];
        // B-0 is no signal, and B-16 on do not exist.
        EXPECT_FALSE(R2MeansFree(row, 0) || R2MeansUnreachable(row, 0)) << names[v];
        EXPECT_FALSE(R2MeansFree(row, 16) || R2MeansUnreachable(row, 99)) << names[v];
    }
}

TEST(KR2Variant, AValueBeyondTheTableHasNoFreeOrUnreachableSignal) {
    for (uint32_t v : {6u, 255u, uint32_t(-1)}) {
        const auto& row = R2VariantOf(v);
        EXPECT_STREQ(row.name, "??");
        for (uint32_t b = 0; b < 16; ++b)
            EXPECT_FALSE(R2MeansFree(row, b) || R2MeansUnreachable(row, b)) << v << " B-" << b;
    }
}

}  // namespace
