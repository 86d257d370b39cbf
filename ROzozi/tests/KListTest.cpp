#include <gtest/gtest.h>

#include <vector>

#include "ROzozi/KList.h"

namespace {

int items[8];

// The items of the list, walked forward, and checked against a walk back.
std::vector<int*> Walk(const KList& list) {
    std::vector<int*> forward;
    for (KListNode* n = list.Head(); n; n = n->next)
        forward.push_back(static_cast<int*>(n->data));
    std::vector<int*> backward;
    for (KListNode* n = list.Tail(); n; n = n->prev)
        backward.insert(backward.begin(), static_cast<int*>(n->data));
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(forward.size(), list.Count());
    return forward;
}

KList* ListOf(KList& list, int n) {
    for (int i = 0; i < n; ++i)
        list.Add(&items[i]);
    return &list;
}

}  // namespace

TEST(KList, GetReachesEveryIndexFromBothEnds) {
    KList list;
    EXPECT_EQ(list.Get(0), nullptr);
    ListOf(list, 5);
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(list.Get(i)->data, &items[i]) << i;
    EXPECT_EQ(list.Get(5), nullptr);
    EXPECT_EQ(list.Get(4), list.Tail());
    EXPECT_EQ(list.Get(0), list.Head());
}

TEST(KList, InsertPlacesBeforeIndexOrAppends) {
    struct Case {
        int index;
        std::vector<int*> expected;
    };
    const Case cases[] = {
        {0, {&items[7], &items[0], &items[1]}},  {1, {&items[0], &items[7], &items[1]}},
        {2, {&items[0], &items[1], &items[7]}},  {5, {&items[0], &items[1], &items[7]}},
        {-1, {&items[0], &items[1], &items[7]}},
    };
    for (const Case& c : cases) {
        KList list;
        ListOf(list, 2);
        KListNode* node = list.Insert(&items[7], c.index);
        EXPECT_EQ(node->list, &list);
        EXPECT_EQ(Walk(list), c.expected) << "index " << c.index;
    }
}

TEST(KList, RemoveUnlinksAndKeepsTheItem) {
    KList list;
    ListOf(list, 3);
    list.Remove(1);
    EXPECT_EQ(Walk(list), (std::vector<int*>{&items[0], &items[2]}));
    list.Remove(7);  // no node there
    list.Remove(list.Tail());
    list.Remove(list.Head());
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);
}

TEST(KList, RemoveRefusesANodeOfAnotherList) {
    KList a, b;
    ListOf(a, 2);
    ListOf(b, 1);
    b.Remove(a.Head());
    EXPECT_EQ(Walk(a).size(), 2u);
    EXPECT_EQ(Walk(b).size(), 1u);
}

TEST(KList, SetStoresOnlyWhereANodeExists) {
    KList list;
    ListOf(list, 2);
    EXPECT_EQ(list.Set(1, &items[6])->data, &items[6]);
    EXPECT_EQ(list.Set(2, &items[6]), nullptr);
    EXPECT_EQ(list.Set(-1, &items[6]), nullptr);
    EXPECT_EQ(Walk(list), (std::vector<int*>{&items[0], &items[6]}));
}

TEST(KList, SectionLockIsRecursiveAndOptional) {
    KList list;
    list.Lock();  // no section: nothing happens
    list.Unlock();
    list.ActivateSection(1);
    EXPECT_TRUE(list.HasSection());
    list.Lock();
    list.Lock();
    list.Add(&items[0]);
    list.Unlock();
    list.Unlock();
    list.ActivateSection(0);
    EXPECT_FALSE(list.HasSection());
    EXPECT_EQ(list.Count(), 1u);
}
