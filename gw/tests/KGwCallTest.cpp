// Gateway calls: unique ids, the call registry, call timers on the timer
// service driven by a virtual clock.

#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "ROzozi/KClock.h"
#include "ROzozi/KContextMutex.h"
#include "ROzozi/TimerManager.h"
#include "gw/tests/KGwTestSupport.h"

namespace gwtest {
namespace {

using voip::KGwCall;
using voip::KGwCmdId;

TEST(KGwCallIds, UniqueIdsWrapToZeroAfterTheLargestPositive) {
    KGwCall::SetNextUniqueCallId(2147483646);
    EXPECT_EQ(KGwCall::GetNextUniqueCallId(), 2147483646u);
    EXPECT_EQ(KGwCall::GetNextUniqueCallId(), 2147483647u);
    EXPECT_EQ(KGwCall::GetNextUniqueCallId(), 0u);
    EXPECT_EQ(KGwCall::GetNextUniqueCallId(), 1u);
}

class KGwCallTimers : public KGwManagerTest {
protected:
    void SetUp() override {
        KGwManagerTest::SetUp();
        // Virtual time for this case only: the timer service starts again on
        // it, as its passes are timed on the clock it started with. The clocks
        // outlive the cases: a thread may still be leaving a wait on one.
        static std::vector<std::unique_ptr<rozozi::KVirtualClock>> clocks;
        clocks.push_back(std::make_unique<rozozi::KVirtualClock>(1000));
        clock = clocks.back().get();
        timerClock.emplace(*clock);
        ASSERT_TRUE(timerClock->Started());
        manager.HostAddresses = {Address("192.0.2.1")};
        manager.Configure();
        userAgent = manager.GetUserAgent(0);
        call = userAgent->AddCall(userAgent->GetFirstProfile(), 0xFFFF);
    }
    // Moves time on and waits for the timer thread's pass over it.
    void Pass(uint64_t ms) {
        const uint64_t before = TimerManager::CompletedPasses();
        clock->Advance(ms);
        ASSERT_TRUE(TimerManager::WaitForPassAfter(before, 5000));
        const uint64_t next = TimerManager::CompletedPasses();
        clock->Advance(TimerManager::PassPeriodMs);
        ASSERT_TRUE(TimerManager::WaitForPassAfter(next, 5000));
    }

    void TearDown() override {
        KGwManagerTest::TearDown();
        timerClock.reset();
    }

    std::optional<KTimerServiceClock> timerClock;
    rozozi::KVirtualClock* clock = nullptr;
    voip::KGwUserAgent* userAgent = nullptr;
    KGwCall* call = nullptr;
};

TEST_F(KGwCallTimers, TheSdpAnswerTimeoutRefusesThroughTheCommandFrame) {
    Ready();
    manager.GetChannel(1)->SetCall(call);
    std::vector<int> accepted;
    manager.SetCommandHandler(KGwCmdId::SDP_UPDATED_RESPONSE, [&](comm::KEnvelope& envelope) {
        rozozi::KPlainData<uint8_t> accept(1);
        envelope.GetPayload(accept);
        accepted.push_back(envelope.id * 10 + accept.value);
        return 0;
    });
    KLogMark mark;
    call->StartTimer(voip::CALL_TIMER_WAIT_SDP_UPDATED_RESPONSE);
    std::string started =
        "StartTimer (timer=2 [60000ms], callid=" + std::to_string(call->UniqueCallId) + ")";
    EXPECT_EQ(mark.Count(started), 1u);
    Pass(59000);
    EXPECT_TRUE(accepted.empty());
    Pass(1000);
    EXPECT_EQ(accepted, std::vector<int>{10});  // channel 1, accept 0
    EXPECT_EQ(mark.Count("CALL_TIMER_WAIT_SDP_UPDATED_RESPONSE callback (callid=" +
                         std::to_string(call->UniqueCallId) + ")"),
              1u);
    EXPECT_EQ(call->Timers[voip::CALL_TIMER_WAIT_SDP_UPDATED_RESPONSE], 0u);
}

TEST_F(KGwCallTimers, TransferTimersHandTheCallToTheSipApplication) {
    call->StartTimer(voip::CALL_TIMER_CLOSE_AFTER_TRANSFER);
    call->StartTimer(voip::CALL_TIMER_RESET_CHANNEL);
    call->StartTimer(voip::CALL_TIMER_WAIT_TRANSFER_ACCEPT);
    call->State = voip::CALL_STATE_OUTGOING_CONNECTED;
    Pass(1500);
    Pass(3500);
    Pass(25000);
    EXPECT_EQ(stack.Operations(),
              (std::vector<std::string>{"RemoveProfile", "AddProfile", "CallTransferProcess 0",
                                        "CallTransferProcess 3", "CallTransferProcess 1"}));
    EXPECT_EQ(stack.entries[2].state, voip::CALL_STATE_OUTGOING_CONNECTED);
}

TEST_F(KGwCallTimers, ATimerOfARemovedCallOnlyLogs) {
    // The record of a timer that outlives its call, as the timer thread hands it over.
    uint32_t id = call->UniqueCallId;
    call->StartTimer(voip::CALL_TIMER_RESET_CHANNEL);
    call->Timers[voip::CALL_TIMER_RESET_CHANNEL] = 0;  // the destructor does not stop it
    userAgent->RemoveCall(call);
    EXPECT_EQ(manager.GetCallByUniqueCallId(id), nullptr);
    KLogMark mark;
    Pass(5000);
    EXPECT_EQ(
        mark.Count("TimerCallback - Invalid callid (timer=3, callid=" + std::to_string(id) + ")"),
        1u);
    EXPECT_EQ(mark.Count("TimerCallback (timer"), 0u);
    // Only the registration of Configure: the removal that precedes it and the profile.
    EXPECT_EQ(stack.entries.size(), 2u);
}

// A timer stopped while its callback already waits for the manager lock
// never acts, and the timer of the same kind started then stays the call's:
// it runs and can be stopped.
TEST_F(KGwCallTimers, AStoppedTimerWhoseCallbackWaitsForTheLockNeverActs) {
    constexpr auto kind = voip::CALL_TIMER_RESET_CHANNEL;
    call->StartTimer(kind);
    const size_t armed = TimerManager::ArmedTimers();
    const uint64_t pass = TimerManager::CompletedPasses();
    KLogMark mark;
    {
        rozozi::KContextMutex hold(manager.ManagerLock);
        clock->Advance(5000 + TimerManager::PassPeriodMs);
        // The timer thread takes the callback, which then waits for the lock.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (TimerManager::ArmedTimers() == armed && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        ASSERT_EQ(TimerManager::ArmedTimers(), armed - 1);
        call->StopTimer(kind);
        call->StartTimer(kind);
    }
    ASSERT_TRUE(TimerManager::WaitForPassAfter(pass, 5000));
    EXPECT_EQ(mark.Count("TimerCallback (timer=3"), 0u);
    EXPECT_EQ(mark.Count("TimerCallback - Stopped timer (timer=3, callid=" +
                         std::to_string(call->UniqueCallId)),
              1u);
    ASSERT_NE(call->Timers[kind], 0u);
    EXPECT_EQ(TimerManager::ArmedTimers(), armed);
    call->StopTimer(kind);
    EXPECT_EQ(TimerManager::ArmedTimers(), armed - 1);
}

TEST_F(KGwCallTimers, DestroyingACallStopsItsTimers) {
    call->StartTimer(voip::CALL_TIMER_WAIT_TRANSFER_ACCEPT);
    call->StartTimer(voip::CALL_TIMER_WAIT_TRANSFER_ACCEPT);  // restarted, not doubled
    size_t armed = TimerManager::ArmedTimers();
    userAgent->RemoveCall(call);
    EXPECT_EQ(TimerManager::ArmedTimers(), armed - 1);
    KLogMark mark;
    Pass(30000);
    EXPECT_EQ(mark.Count("TimerCallback"), 0u);
}

}  // namespace
}  // namespace gwtest
