// The module's clock-mode reports reach the media server 5 s later, each
// on its own timer, here in virtual time. The timer service keeps the
// virtual time it was moved to, and an earlier case of the program may have
// ended it for good: the case runs in a process of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ROzozi/KClock.h"
#include "ROzozi/TimerManager.h"
#include "VX9/RIViZ/tests/KModuleServerFixture.h"
#include "tests/support/KFreshCase.h"

namespace {

using namespace std::chrono_literals;
using modtest::KScriptedModule;
using modtest::WaitForLog;
using Evt = KRiviz::Evt::Codes;

// The clock-mode notices run on the timer service, here in virtual time.
class KRivizClockNoticeTest : public modtest::KModuleServerFixture {
protected:
    void SetUp() override {
        KModuleServerFixture::SetUp();
        module = Connected();
        saved = KRivizDevice::ClockNoticeSink;
        KRivizDevice::ClockNoticeSink = [this](const comm::KEnvelope& e) {
            connection.Client().GetChannel().Send(e);
        };
        TimerManager::instance();
        // Ahead of the process clock: the service's next pass is due at once.
        clock = new rozozi::KVirtualClock(rozozi::KClock::Current().NowMs() + 1000);
        rozozi::KClock::Install(clock);
    }
    void TearDown() override {
        // Back to the process clock, the timer service's wait woken.
        rozozi::KClock::Install(nullptr);
        clock->Advance(TimerManager::PassPeriodMs);
        KRivizDevice::ClockNoticeSink = saved;
        module.reset();
        KModuleServerFixture::TearDown();
    }
    void Pass(uint64_t ms) {
        for (uint64_t done = 0; done < ms; done += TimerManager::PassPeriodMs) {
            const uint64_t before = TimerManager::CompletedPasses();
            clock->Advance(TimerManager::PassPeriodMs);
            ASSERT_TRUE(TimerManager::WaitForPassAfter(before, 5000));
        }
    }
    void Handled() {
        const size_t before = modtest::LogCount("vx9.obx_comm", "Invalid link (link=9 max=");
        module->SendEvent(Evt::LINK_ACTIVATED, 9, 0);
        ASSERT_TRUE(WaitForLog("vx9.obx_comm", "Invalid link (link=9 max=", before + 1));
    }
    size_t Notices() { return media.Requests(KRiviz::ControlModule, 3).size(); }

    std::unique_ptr<KScriptedModule> module;
    KRivizDevice::KMediaSink saved;
    // Outlives the timer thread, so it stays reachable.
    static inline rozozi::KVirtualClock* clock = nullptr;
};

TEST_F(KRivizClockNoticeTest, EachSyncReportReachesTheMediaServerFiveSecondsLater) {
    rozozi::test::InOwnProcess([&] {
        module->SendEvent(Evt::LINE_SYNC_MODE);
        Handled();
        Pass(1000);
        module->SendEvent(Evt::LINE_SYNC_MODE);
        Handled();
        Pass(3950);
        EXPECT_EQ(Notices(), 0u);
        Pass(100);
        ASSERT_TRUE(media.WaitForEnvelope(KRiviz::ControlModule, 3, 10s));
        EXPECT_EQ(Notices(), 1u);
        Pass(900);
        EXPECT_EQ(Notices(), 1u);
        Pass(100);
        for (int tries = 0; Notices() < 2 && tries < 1000; ++tries)
            std::this_thread::sleep_for(1ms);
        const auto notices = media.Requests(KRiviz::ControlModule, 3);
        ASSERT_EQ(notices.size(), 2u);
        for (const auto& notice : notices) {
            EXPECT_EQ(notice.group, 70000u);
            EXPECT_EQ(notice.id, 6u);
            EXPECT_EQ(notice.payload.GetSize(), 0u);
        }
    });
}

}  // namespace
