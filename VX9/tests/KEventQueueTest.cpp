#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "VX9/KEventQueue.h"

namespace {

using namespace std::chrono_literals;

KEventBlock Numbered(int number) { return NewEventBlock(1, number, 0, 0, nullptr, 0, VX9_OBJ_CHANNEL); }

// Polls a state that the queue announces to nobody (what waits in it).
bool Eventually(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// The dispatcher takes what waits in one go. A queue that stops delivering
// while it delivers those (here: no longer ready) must deliver nothing more,
// keep the rest in front of what was queued meanwhile and deliver all of it,
// in order, once ready again.
TEST(KEventQueueDispatcher, EventsLeftWhenDeliveryStopsKeepTheirPlace) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> seen;
    std::atomic<bool> allowed{true};
    std::atomic<bool> deliveredWhileStopped{false};
    KEventQueue* queue = nullptr;
    auto record = [&](int, VX9_EVENT* event) {
        if (!allowed)
            deliveredWhileStopped = true;
        {
            std::lock_guard<std::mutex> hold(mutex);
            seen.push_back(event->AddInfo);
        }
        changed.notify_all();
        if (event->AddInfo == 3) {
            allowed = false;
            queue->SetReady(false);
            queue->Enqueue(0, Numbered(100));
        }
    };
    KEventQueue events("dispatcher", record, false);
    queue = &events;
    for (int number = 1; number <= 8; ++number)
        events.Enqueue(0, Numbered(number));
    events.SetReady(true);

    ASSERT_TRUE(Eventually([&] { return events.Pending() == 6; }))
        << "waiting: " << events.Pending();
    allowed = true;
    events.SetReady(true);
    std::unique_lock<std::mutex> hold(mutex);
    ASSERT_TRUE(changed.wait_for(hold, 10s, [&] { return seen.size() >= 9; })) << seen.size();
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 100}));
    EXPECT_FALSE(deliveredWhileStopped);
}

}  // namespace
