#include <gtest/gtest.h>

#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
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

// Blocks are reused once freed: a block still held keeps its event, and a
// new one carries only what it was made with, whatever size came before.
KEventBlock Patterned(int number, size_t size) {
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(number + i);
    return NewEventBlock(number, -number, number + 1, number + 2, bytes.data(), size, VX9_OBJ_LINK);
}

::testing::AssertionResult IsPatterned(const VX9_EVENT& e, int number, size_t size) {
    if (e.Code != number || e.AddInfo != -number || e.DeviceId != number + 1 ||
        e.ObjectInfo != number + 2 || e.ObjectType != VX9_OBJ_LINK ||
        e.ParamSize != static_cast<int32_t>(size))
        return ::testing::AssertionFailure() << "header of event " << number << " changed";
    if (size == 0)
        return e.Params == nullptr ? ::testing::AssertionSuccess()
                                   : ::testing::AssertionFailure() << "parameters without size";
    if (e.Params != &e + 1)
        return ::testing::AssertionFailure() << "parameters not behind the header";
    const auto* bytes = static_cast<const unsigned char*>(e.Params);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != static_cast<unsigned char>(number + i))
            return ::testing::AssertionFailure() << "byte " << i << " of event " << number;
    return ::testing::AssertionSuccess();
}

TEST(KEventRecord, ReusedBlocksKeepEachEventApart) {
    const size_t sizes[] = {0, 1, 40, 95, 96, 97, 200, 4000};
    std::vector<std::pair<int, KEventBlock>> held;
    int number = 0;
    for (int round = 0; round < 300; ++round) {
        for (size_t size : sizes) {
            KEventBlock block = Patterned(++number, size);
            ASSERT_TRUE(IsPatterned(*block, number, size));
            if (number % 3 == 0)
                held.emplace_back(number, std::move(block));
        }
        if (round % 50 == 49)
            held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(held.size() / 2));
    }
    for (const auto& [made, block] : held)
        EXPECT_TRUE(IsPatterned(*block, made, sizes[(made - 1) % std::size(sizes)]));
}

// Made in one thread and freed in another, as the board's dispatch and the
// queue's dispatcher do: every block reaches the other side intact, none
// is handed out while it is still held.
TEST(KEventRecord, BlocksFreedInAnotherThreadComeBackIntact) {
    constexpr int kEvents = 30000;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int, KEventBlock>> passed;
    bool made = false;
    std::vector<int> wrong;
    int checked = 0;
    std::thread freeing([&] {
        std::vector<std::pair<int, KEventBlock>> taken;
        for (;;) {
            {
                std::unique_lock<std::mutex> hold(mutex);
                changed.wait(hold, [&] { return made || !passed.empty(); });
                if (passed.empty())
                    return;
                taken.swap(passed);
            }
            for (auto& [number, block] : taken) {
                if (!IsPatterned(*block, number, static_cast<size_t>(number % 120)))
                    wrong.push_back(number);
                ++checked;
            }
            taken.clear();
        }
    });
    std::vector<KEventBlock> kept;  // freed by this thread, between the others
    for (int number = 1; number <= kEvents; ++number) {
        KEventBlock block = Patterned(number, static_cast<size_t>(number % 120));
        if (number % 7 == 0) {
            kept.push_back(std::move(block));
            if (kept.size() > 50)
                kept.erase(kept.begin());
            continue;
        }
        {
            std::lock_guard<std::mutex> hold(mutex);
            passed.emplace_back(number, std::move(block));
        }
        changed.notify_one();
    }
    {
        std::lock_guard<std::mutex> hold(mutex);
        made = true;
    }
    changed.notify_one();
    freeing.join();
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " changed, first " << wrong.front();
    EXPECT_EQ(checked, kEvents - kEvents / 7);
    for (const KEventBlock& block : kept)
        EXPECT_TRUE(IsPatterned(*block, block->Code, static_cast<size_t>(block->Code % 120)));
}

}  // namespace
