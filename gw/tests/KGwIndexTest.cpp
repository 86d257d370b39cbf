// The flat index against std::map under a long run of random inserts,
// erases and lookups, so that every probe chain and wrap-around is met.

#include <gtest/gtest.h>

#include <map>
#include <random>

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
