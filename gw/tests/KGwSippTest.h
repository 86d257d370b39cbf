#pragma once
// The gateway on the SIP stack kit's loopback port, for the tests whose far
// end is sipp: the kit's scripted application, the gateway's events and the
// test's user agent.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "ROzozi/KContextMutex.h"
#include "gw/KGwCapture.h"
#include "gw/KGwUserApplicationCallback.h"
#include "gw/tests/KGwEventScript.h"
#include "gw/tests/KGwTestSupport.h"
#include "sipkit/tests/KScriptedSipApplication.h"
#include "sipkit/tests/KSippHarness.h"

namespace gwtest {

// The gateway's entry for the kit's session-control messages, counting each
// one it has handled, so that a test waits for what a message brings about
// (a call removed once the kit's release is handled) on the messages
// themselves.
class KGwHandledMessages {
public:
    static constexpr auto kWait = std::chrono::seconds(10);

    static int Entry(message* msg) {
        const int result = KGwUserApplicationCallback(msg);
        std::lock_guard<std::mutex> guard(lock);
        ++handled;
        changed.notify_all();
        return result;
    }
    // Waits until done holds, checked under the manager's lock at once and
    // after each message handled; false when it still does not after kWait.
    static bool WaitUntil(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + kWait;
        for (;;) {
            // Neither lock is held while the other is taken: the gateway
            // holds its own while it handles a message.
            const uint64_t seen = Handled();
            {
                rozozi::KContextMutex hold(voip::KGwManager::Instance()->ManagerLock);
                if (done())
                    return true;
            }
            std::unique_lock<std::mutex> guard(lock);
            if (!changed.wait_until(guard, until, [&] { return handled != seen; })) {
                guard.unlock();
                rozozi::KContextMutex hold(voip::KGwManager::Instance()->ManagerLock);
                return done();
            }
        }
    }

private:
    static uint64_t Handled() {
        std::lock_guard<std::mutex> guard(lock);
        return handled;
    }
    static inline std::mutex lock;
    static inline std::condition_variable changed;
    static inline uint64_t handled = 0;
};

class KGwSippTest : public KGwManagerTest {
protected:
    // Skipped without sipp. A test's SetUp goes on only when this one got
    // through: `if (!OnTheKit()) return;`.
    bool OnTheKit() {
        StartOnTheKit();
        return !IsSkipped() && !HasFatalFailure();
    }
    // RTP on 127.0.0.1, ports 10000 to 10100.
    void AddLoopbackRtp() {
        voip::KGwRtpAddress rtp;
        rtp.Address = "127.0.0.1";
        rtp.MinRtp = rtp.NextPort = 10000, rtp.MaxRtp = 10100;
        manager.RtpAddresses.push_back(rtp);
    }

    // The kit with the gateway's capture hook, as the gateway's own stack
    // runs: a STUN answer that reaches a SIP socket goes to the gateway.
    static sipkit::KSipHooks GatewayHooks() {
        sipkit::KSipHooks hooks;
        hooks.capture = &demo_msg_capture;
        return hooks;
    }

    // The kit's session-control messages go to the gateway, counted for
    // Released().
    void ForwardToGateway() { app.Forward(&KGwHandledMessages::Entry); }
    // The call is gone from its user agent and its channel is free again,
    // once the kit's release was handled (bounded by 10 s).
    void Released(uint32_t channel = 0) {
        EXPECT_TRUE(KGwHandledMessages::WaitUntil([&] { return userAgent->CallsCount() == 0; }))
            << "the call stayed with its user agent";
        rozozi::KContextMutex hold(manager.ManagerLock);
        EXPECT_TRUE(manager.GetChannel(channel)->Free);
        EXPECT_EQ(manager.GetChannel(channel)->Call, nullptr);
    }

    sipkit::test::KScriptedSipApplication app{GatewayHooks()};
    KGwEventScript events;
    voip::KGwUserAgent* userAgent = nullptr;

private:
    void StartOnTheKit() {
        if (!sipkit::test::KSipp::Available())
            GTEST_SKIP() << "sipp is not installed";
        KGwManagerTest::SetUp();
        ASSERT_TRUE(app.Started());
        ASSERT_EQ(app.ConfigureLoopback(), sipkit::kResultDone);
        manager.SetSipStack(nullptr);  // the stack kit's port
    }
};

}  // namespace gwtest
