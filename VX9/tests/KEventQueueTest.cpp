#include <gtest/gtest.h>
#include <ostream>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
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

// Events whose parameters name their number, through a queue whose
// delivery keeps stopping and resuming while a producer fills it (its
// readiness switched by a third thread): every event arrives once, in
// order, with its own parameters, although the blocks of the delivered
// ones are reused for those made after them. A polled queue is flushed by
// one thread, the producer here.
KEventBlock NumberedText(int number) {
    const std::string text = std::to_string(number);
    return NewTextEventBlock(2, number, 0, 0, text.c_str(), VX9_OBJ_CHANNEL);
}

struct KStopCase {
    const char* name;
    KEventQueue::Mode mode;
};
// The case's name: what gtest prints for it goes into the test names that
// ctest reruns by, so it must not change from one run to the next.
void PrintTo(const KStopCase& c, std::ostream* os) {
    *os << c.name;
}

class KEventQueueStopping : public ::testing::TestWithParam<KStopCase> {};

TEST_P(KEventQueueStopping, EveryEventArrivesOnceInOrderWithItsParameters) {
    constexpr int kEvents = 20000;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> seen;
    std::vector<int> wrong;
    auto record = [&](int, VX9_EVENT* event) {
        const std::string expected = std::to_string(event->AddInfo);
        if (event->ParamSize != static_cast<int>(expected.size() + 1) ||
            std::memcmp(event->Params, expected.c_str(), expected.size() + 1) != 0)
            wrong.push_back(event->AddInfo);
        {
            std::lock_guard<std::mutex> hold(mutex);
            seen.push_back(event->AddInfo);
        }
        changed.notify_all();
    };
    const bool polled = GetParam().mode == KEventQueue::Mode::Polled;
    KEventQueue events("stopping", record, true, GetParam().mode);
    std::atomic<bool> produced{false};
    std::thread switching([&] {
        for (int turn = 0; !produced; ++turn) {
            events.SetReady(turn % 2 == 1);
            std::this_thread::yield();
        }
    });
    for (int number = 1; number <= kEvents; ++number) {
        events.Enqueue(0, NumberedText(number));
        if (polled && number % 16 == 0)
            events.Flush();
    }
    produced = true;
    switching.join();
    events.SetReady(true);
    if (polled)
        events.Flush();
    std::unique_lock<std::mutex> hold(mutex);
    ASSERT_TRUE(changed.wait_for(hold, 30s, [&] { return seen.size() >= kEvents; }))
        << seen.size() << " delivered, " << events.Pending() << " waiting";
    std::vector<int> expected(kEvents);
    for (int number = 1; number <= kEvents; ++number)
        expected[number - 1] = number;
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " with another event's parameters";
    EXPECT_EQ(events.Pending(), 0u);
}

// Several threads queue at once, as a board's dispatch, its timers and the
// API's own events do: every event arrives once, and each thread's events
// in the order that thread queued them. A polled list is flushed meanwhile
// by a thread of its own.
TEST_P(KEventQueueStopping, EventsOfConcurrentQueuersArriveOnceInTheirOrder) {
    constexpr int kQueuers = 4;
    constexpr int kEach = 5000;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> next(kQueuers, 0);
    std::vector<int> outOfOrder;
    int seen = 0;
    auto record = [&](int object, VX9_EVENT* event) {
        {
            std::lock_guard<std::mutex> hold(mutex);
            if (object < 0 || object >= kQueuers || event->AddInfo != next[object])
                outOfOrder.push_back(object);
            else
                ++next[object];
            ++seen;
        }
        changed.notify_all();
    };
    const bool polled = GetParam().mode == KEventQueue::Mode::Polled;
    KEventQueue events("queuers", record, true, GetParam().mode);
    std::atomic<int> queuing{kQueuers};
    std::thread flusher([&] {
        while (polled && queuing > 0)
            events.Flush();
    });
    std::vector<std::thread> queuers;
    for (int q = 0; q < kQueuers; ++q)
        queuers.emplace_back([&, q] {
            for (int number = 0; number < kEach; ++number)
                events.Enqueue(q, Numbered(number));
            --queuing;
        });
    for (std::thread& queuer : queuers)
        queuer.join();
    flusher.join();
    if (polled)
        events.Flush();
    std::unique_lock<std::mutex> hold(mutex);
    ASSERT_TRUE(changed.wait_for(hold, 30s, [&] { return seen >= kQueuers * kEach; }))
        << seen << " delivered, " << events.Pending() << " waiting";
    EXPECT_EQ(next, std::vector<int>(kQueuers, kEach));
    EXPECT_TRUE(outOfOrder.empty()) << outOfOrder.size() << " out of their queuer's order";
    EXPECT_EQ(events.Pending(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, KEventQueueStopping,
                         ::testing::Values(KStopCase{"Dispatcher", KEventQueue::Mode::Dispatcher},
                                           KStopCase{"Polled", KEventQueue::Mode::Polled}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
