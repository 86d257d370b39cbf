// The ids of incoming sessions: the highest one no session holds, across the
// words of the bit table and at its ends.
#include <gtest/gtest.h>

#include "sipkit/KSscSessions.h"

namespace sipkit::ssc {
namespace {

TEST(KSscHeldIds, TakesTheHighestFreeId) {
    struct KCase {
        const char* name;
        uint16_t heldFrom, heldTo;  // held ids, inclusive (none when from > to)
        uint16_t freed;             // one of them given back again (0: none)
        uint16_t expected;
    };
    const KCase cases[] = {
        {"none held", 1, 0, 0, kFirstIncomingId},
        {"the first held", kFirstIncomingId, kFirstIncomingId, 0, kFirstIncomingId - 1},
        {"a whole word and more held", 4900, kFirstIncomingId, 0, 4899},
        {"every one held", 1, kFirstIncomingId, 0, 0},
        {"all but id 1 held", 2, kFirstIncomingId, 0, 1},
        {"one given back deep in the run", 1, kFirstIncomingId, 3000, 3000},
        {"one given back at a word's edge", 1, kFirstIncomingId, 64, 64},
        {"ids past the first incoming one count for nothing", kFirstIncomingId + 1, 6000, 0, kFirstIncomingId},
    };
    for (const KCase& c : cases) {
        KHeldIds ids;
        for (uint32_t id = c.heldFrom; id <= c.heldTo; ++id)
            ids.Set(uint16_t(id), true);
        if (c.freed)
            ids.Set(c.freed, false);
        EXPECT_EQ(ids.HighestFree(), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace sipkit::ssc
