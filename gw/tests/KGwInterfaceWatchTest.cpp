// The interface watch: netlink datagram checks, the debounce of a burst of
// address changes on the virtual clock, and the threads ending at Stop.

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "ROzozi/KClock.h"
#include "gw/KGwInterfaceWatch.h"
#include "gw/tests/KGwTestSupport.h"

namespace gwtest {
namespace {

using voip::KGwInterfaceWatch;
using Bytes = std::vector<uint8_t>;

// One netlink message: its length field, type and a body of zeros.
Bytes Message(uint32_t length, uint16_t type, size_t bodyBytes) {
    Bytes out(16 + bodyBytes, 0);
    std::memcpy(out.data(), &length, 4);
    std::memcpy(out.data() + 4, &type, 2);
    return out;
}

Bytes Join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(KGwInterfaceWatch, DatagramChecks) {
    struct Case {
        const char* what;
        Bytes data;
        bool change;
    } cases[] = {
        {"new address", Message(16, RTM_NEWADDR, 0), true},
        {"deleted address", Message(20, RTM_DELADDR, 4), true},
        {"link change only", Message(16, RTM_NEWLINK, 0), false},
        {"shorter than a header", Bytes(15, 0), false},
        {"first length beyond the datagram", Message(40, RTM_NEWADDR, 4), false},
        {"first length below a header", Message(8, RTM_NEWADDR, 0), false},
        // 18 bytes round up to 20: the second message starts aligned.
        {"aligned second message", Join(Message(18, RTM_NEWLINK, 4), Message(16, RTM_NEWADDR, 0)),
         true},
        {"second message cut short", Join(Message(16, RTM_NEWLINK, 0), Message(32, RTM_NEWADDR, 0)),
         false},
        {"15 bytes left end the walk", Join(Message(16, RTM_NEWLINK, 0), Bytes(15, 0)), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KGwInterfaceWatch::HasAddressChange(c.data.data(), c.data.size()), c.change)
            << c.what;
}

// Counts reconfigurations and lets a test wait for the next one.
struct KCounter {
    void operator()() {
        std::lock_guard<std::mutex> hold(lock);
        ++count;
        changed.notify_all();
    }
    bool WaitFor(int n) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(10), [&] { return count >= n; });
    }
    int Count() {
        std::lock_guard<std::mutex> hold(lock);
        return count;
    }
    std::mutex lock;
    std::condition_variable changed;
    int count = 0;
};

// Datagrams handed over by the test; an empty queue times out like the
// socket's receive time-out, so the watch sees Stop.
class KFakeSource : public KGwInterfaceWatch::Source {
public:
    struct Shared {
        std::mutex lock;
        std::condition_variable moved;
        std::deque<std::pair<Bytes, size_t>> queue;
        int receives = 0;
        int receivesAtTake = 0;  // the receive call that took the last datagram
        bool closed = false;
        bool failOpen = false;
    };
    explicit KFakeSource(std::shared_ptr<Shared> s) : shared(std::move(s)) {}
    bool Open() override { return !shared->failOpen; }
    long Receive(uint8_t* buffer, size_t size, size_t& senderLength) override {
        std::unique_lock<std::mutex> hold(shared->lock);
        ++shared->receives;
        shared->moved.notify_all();
        if (!shared->moved.wait_for(hold, std::chrono::milliseconds(50),
                                    [&] { return !shared->queue.empty(); })) {
            errno = EAGAIN;
            return -1;
        }
        auto [data, sender] = shared->queue.front();
        shared->queue.pop_front();
        shared->receivesAtTake = shared->receives;
        std::memcpy(buffer, data.data(), std::min(size, data.size()));
        senderLength = sender;
        return long(data.size());
    }
    void Close() override {
        std::lock_guard<std::mutex> hold(shared->lock);
        shared->closed = true;
        shared->moved.notify_all();
    }
    std::shared_ptr<Shared> shared;

    static void Push(Shared& s, Bytes data, size_t sender = sizeof(sockaddr_nl)) {
        std::lock_guard<std::mutex> hold(s.lock);
        s.queue.emplace_back(std::move(data), sender);
        s.moved.notify_all();
    }
    // Waits until every queued datagram was taken and handled: the watch
    // asked for the next one, or closed its source.
    static bool AwaitConsumed(Shared& s) {
        std::unique_lock<std::mutex> hold(s.lock);
        return s.moved.wait_for(hold, std::chrono::seconds(10), [&] {
            return s.queue.empty() && (s.closed || s.receives > s.receivesAtTake);
        });
    }
};

class KGwWatchTest : public ::testing::Test {
protected:
    void TearDown() override { watch.Stop(); }
    rozozi::KVirtualClock clock;
    KCounter counter;
    KGwInterfaceWatch watch{[this] { counter(); }};
    std::shared_ptr<KFakeSource::Shared> shared = std::make_shared<KFakeSource::Shared>();
};

TEST_F(KGwWatchTest, ABurstOfChangesGivesOneReconfigurationAfterTheFirst) {
    ASSERT_TRUE(watch.Start(std::make_unique<KFakeSource>(shared), &clock));
    KFakeSource::Push(*shared, Message(16, RTM_NEWADDR, 0));
    ASSERT_TRUE(KFakeSource::AwaitConsumed(*shared));
    ASSERT_TRUE(clock.AwaitWaiters(1, 10000));
    clock.Advance(2000);
    KFakeSource::Push(*shared, Message(16, RTM_DELADDR, 0));
    ASSERT_TRUE(KFakeSource::AwaitConsumed(*shared));
    clock.Advance(2999);
    ASSERT_TRUE(clock.AwaitWaiters(1, 10000));
    EXPECT_EQ(counter.Count(), 0);
    clock.Advance(1);
    ASSERT_TRUE(counter.WaitFor(1));
    ASSERT_TRUE(clock.AwaitWaiters(1, 10000));
    clock.Advance(10000);
    ASSERT_TRUE(clock.AwaitWaiters(1, 10000));
    EXPECT_EQ(counter.Count(), 1);
    // A later change starts a burst of its own.
    watch.OnAddressChange();
    clock.Advance(5000);
    ASSERT_TRUE(counter.WaitFor(2));
}

TEST_F(KGwWatchTest, AForeignSenderLengthEndsTheWatch) {
    KLogMark mark;
    ASSERT_TRUE(watch.Start(std::make_unique<KFakeSource>(shared), &clock));
    KFakeSource::Push(*shared, Message(16, RTM_NEWADDR, 0), 8);
    ASSERT_TRUE(KFakeSource::AwaitConsumed(*shared));
    EXPECT_TRUE(shared->closed);
    EXPECT_EQ(mark.Count("Error in AF_NETLINK polling sender address length"), 1u);
    clock.Advance(10000);
    ASSERT_TRUE(clock.AwaitWaiters(1, 10000));
    EXPECT_EQ(counter.Count(), 0);
    // It can be started again.
    auto again = std::make_shared<KFakeSource::Shared>();
    ASSERT_TRUE(watch.Start(std::make_unique<KFakeSource>(again), &clock));
    EXPECT_TRUE(watch.Running());
}

TEST_F(KGwWatchTest, TheKernelSocketOpensAndItsThreadsEndAtStop) {
    ASSERT_TRUE(watch.Start(KGwInterfaceWatch::NetlinkSource(), &clock));
    watch.Stop();  // the receive time-out lets the poll see the flag
    EXPECT_FALSE(watch.Running());
}

// Tells the test when the stack is started.
struct KSignallingStack : KRecordingStack {
    int Init() override {
        int result = KRecordingStack::Init();
        started();
        return result;
    }
    KCounter started;
};

TEST_F(KGwManagerTest, AnAddressChangeStartsTheStackThatHadNoAddress) {
    KSignallingStack signalling;
    manager.SetSipStack(&signalling);
    rozozi::KVirtualClock clock;
    KInterfaceWatchEnd end(manager, &stack);
    auto shared = std::make_shared<KFakeSource::Shared>();
    manager.StartInterfaceChange(std::make_unique<KFakeSource>(shared), &clock);
    EXPECT_TRUE(manager.InterfaceChangePollingStarted());
    manager.SetAddressSource([](std::list<voip::KGwInterfaceAddress>& list) {
        list.push_back(Address("192.0.2.10"));
        return true;
    });
    KLogMark mark;
    KFakeSource::Push(*shared, Message(16, RTM_NEWADDR, 0));
    ASSERT_TRUE(KFakeSource::AwaitConsumed(*shared));
    ASSERT_TRUE(clock.AwaitWaiters(1, 10000));
    clock.Advance(5000);
    ASSERT_TRUE(signalling.started.WaitFor(1));
    manager.StopInterfaceChange();  // joins the reconfiguration under way
    EXPECT_FALSE(manager.InterfaceChangePollingStarted());
    EXPECT_EQ(mark.Count("IP address table changed"), 1u);
    EXPECT_TRUE(manager.Initialized);
    EXPECT_EQ(signalling.Operations(), std::vector<std::string>{"Init"});
}

}  // namespace
}  // namespace gwtest
