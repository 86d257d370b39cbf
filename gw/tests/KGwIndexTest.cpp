// The flat index against std::map under a long run of random inserts,
// erases and lookups, so that every probe chain and wrap-around is met.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "gw/KGwIdSet.h"
#include "gw/KGwIndex.h"

namespace {

TEST(KGwIndex, AgreesWithAMapUnderRandomChurn) {
    voip::KGwIndex<uint32_t, int> index;
    std::map<uint32_t, int*> model;
    std::vector<int> values(64);
    std::mt19937 random(11);
    for (int step = 0; step < 200000; ++step) {
        uint32_t key = random() % 300;  // a small key space collides a lot
        int* value = &values[random() % values.size()];
        switch (random() % 3) {
            case 0:
                EXPECT_EQ(index.Insert(key, value), model.emplace(key, value).second);
                break;
            case 1:
                index.Erase(key);
                model.erase(key);
                break;
            default:
                index.Assign(key, value);
                model[key] = value;
        }
        uint32_t probe = random() % 300;
        auto found = model.find(probe);
        ASSERT_EQ(index.Find(probe), found == model.end() ? nullptr : found->second) << step;
        ASSERT_EQ(index.Size(), model.size());
    }
    index.Clear();
    EXPECT_EQ(index.Find(1), nullptr);
}

}  // namespace

namespace {

// The id set against std::set: the smallest free id after random takes and
// releases, across word and summary boundaries, and when every id is taken.
TEST(KGwIdSet, SmallestFreeAgreesWithASet) {
    voip::KGwIdSet ids;
    std::set<uint32_t> taken;
    auto smallest = [&] {
        uint32_t id = 0;
        for (uint32_t t : taken) {
            if (t != id)
                break;
            ++id;
        }
        return id;
    };
    std::mt19937 random(5);
    for (int step = 0; step < 20000; ++step) {
        // Dense around 64 and 4096 so that words and summary groups fill up.
        uint16_t id = uint16_t(random() % 2 ? random() % 130 : 4000 + random() % 200);
        if (random() % 4 == 0) {
            ids.Release(id);
            taken.erase(id);
        } else {
            ids.Take(id);
            taken.insert(id);
        }
        if (step % 500 == 0)  // fill everything below 4200 now and then
            for (uint16_t n = 0; n < 4200; ++n)
                ids.Take(n), taken.insert(n);
        ASSERT_EQ(ids.FirstFree(), smallest()) << step;
        ASSERT_EQ(ids.Taken(id), taken.count(id) == 1);
    }
    for (uint32_t n = 0; n < 65536; ++n)
        ids.Take(uint16_t(n));
    EXPECT_EQ(ids.FirstFree(), voip::KGwIdSet::kNone);
    ids.Release(65535);
    EXPECT_EQ(ids.FirstFree(), 65535u);
    ids.Clear();
    EXPECT_EQ(ids.FirstFree(), 0u);
}

}  // namespace
