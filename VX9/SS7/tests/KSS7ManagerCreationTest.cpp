// The process's one SS7 manager as the library makes it on first use: the
// links' registration, the channels and the queries may all ask at once
// from their own threads, and they all get the one manager the library
// owns and deletes at its stop.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "VX9/Neighbours/KNeighbours.h"
#include "VX9/SS7/KSS7Manager.h"
#include "tests/support/KTestEnvironment.h"

namespace {

TEST(KSS7ManagerCreation, ThreadsAskingAtOnceGetTheOneManagerTheLibraryOwns) {
    ASSERT_EQ(KSS7Manager::Instance.load(), nullptr);
    const std::string config = rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/";
    // No remote-link links: this process runs the stack, on an empty ss7.yaml.
    rozozi::test::KTestEnvironment::WriteFile(config + "system.yaml",
                                              "System: {}\n---\nVX9r:\n  Links: []\n");
    rozozi::test::KTestEnvironment::WriteFile(config + "ss7.yaml", "ss7: {}\n");
    EXPECT_EQ(KSS7BoardLinks::Get(false), nullptr) << "asking without creating makes none";

    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::vector<KSS7BoardLinks*> seen(kThreads, nullptr);
    std::vector<KSS7CircuitControl*> channels(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // Half as the board side asks, half as an ISUP channel does.
            if (i % 2)
                seen[i] = KSS7BoardLinks::Get(true);
            else
                channels[i] = &KSS7CircuitControl::GetProvider()();
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    KSS7Manager* made = KSS7Manager::Instance.load();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(KSS7Manager::Active);
    for (int i = 0; i < kThreads; ++i) {
        if (i % 2)
            EXPECT_EQ(seen[i], static_cast<KSS7BoardLinks*>(made)) << i;
        else
            EXPECT_EQ(channels[i], static_cast<KSS7CircuitControl*>(made)) << i;
    }
    // The library holds it: the stop takes it over and deletes it.
    std::unique_ptr<KApiSS7Manager> owned = vx9neighbours::Get().TakeSS7Manager();
    EXPECT_EQ(owned.get(), static_cast<KApiSS7Manager*>(made));
    owned.reset();
    EXPECT_EQ(KSS7Manager::Instance.load(), nullptr);
    EXPECT_FALSE(KSS7Manager::Active);
    EXPECT_EQ(KSS7BoardLinks::Get(false), nullptr);
}

}  // namespace
