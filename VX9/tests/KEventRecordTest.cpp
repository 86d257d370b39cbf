#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "VX9/KEventCreation.h"

namespace {

// The record keeps the order of its fields, with a real pointer for Params.
static_assert(offsetof(VX9_EVENT, Code) == 0);
static_assert(offsetof(VX9_EVENT, AddInfo) == 4);
static_assert(offsetof(VX9_EVENT, DeviceId) == 8);
static_assert(offsetof(VX9_EVENT, ObjectInfo) == 12);
static_assert(offsetof(VX9_EVENT, Params) == 16);
static_assert(sizeof(VX9_EVENT::Params) == sizeof(void*));
static_assert(offsetof(VX9_EVENT, ParamSize) == 16 + sizeof(void*));
static_assert(offsetof(VX9_EVENT, ObjectType) == 20 + sizeof(void*));

// A target that keeps what it is handed.
struct KKeeper {
    void PutEvent(KEventBlock event) { kept.push_back(std::move(event)); }
    std::vector<KEventBlock> kept;
};

TEST(KEventRecord, TextParametersFollowTheHeaderWithTheirNul) {
    KKeeper keeper;
    CreateAndEnqueueEvent(9, &keeper, rozozi::kstring("abcde"), -4, 17);
    ASSERT_EQ(keeper.kept.size(), 1u);
    const VX9_EVENT& e = *keeper.kept[0];
    EXPECT_EQ(e.Code, 9);
    EXPECT_EQ(e.AddInfo, -4);
    EXPECT_EQ(e.DeviceId, 0);
    EXPECT_EQ(e.ObjectInfo, 17);
    EXPECT_EQ(e.ObjectType, 0);
    ASSERT_EQ(e.ParamSize, 6);
    EXPECT_EQ(e.Params, &e + 1);
    EXPECT_EQ(std::memcmp(e.Params, "abcde\0", 6), 0);
}

TEST(KEventRecord, EmptyParametersHaveNoPointer) {
    KKeeper keeper;
    CreateAndEnqueueEvent(246, &keeper, rozozi::kstring(""), 1, 2);
    CreateAndEnqueueEvent(7, &keeper, 3, nullptr, 0);
    CreateAndEnqueueEvent(7, &keeper, 3, "xyz", 0);
    for (const KEventBlock& e : keeper.kept) {
        EXPECT_EQ(e->ParamSize, 0);
        EXPECT_EQ(e->Params, nullptr);
    }
}

TEST(KEventRecord, BinaryParametersAreCopiedBehindTheHeader) {
    KKeeper keeper;
    unsigned char bytes[] = {0x00, 0xFF, 0x10};
    CreateAndEnqueueEvent(212, &keeper, 5, bytes, sizeof bytes);
    bytes[0] = 0x55;
    const VX9_EVENT& e = *keeper.kept.at(0);
    EXPECT_EQ(e.Code, 212);
    EXPECT_EQ(e.AddInfo, 5);
    EXPECT_EQ(e.ObjectInfo, 0);
    ASSERT_EQ(e.ParamSize, 3);
    EXPECT_EQ(e.Params, &e + 1);
    EXPECT_EQ(std::memcmp(e.Params, "\x00\xFF\x10", 3), 0);
}

}  // namespace
