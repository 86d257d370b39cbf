#pragma once
// The gateway on the SIP stack kit's loopback port, for the tests whose far
// end is sipp: the kit's scripted application, the gateway's events and the
// test's user agent.

#include <gtest/gtest.h>

#include "gw/KGwCapture.h"
#include "gw/tests/KGwEventScript.h"
#include "gw/tests/KGwTestSupport.h"
#include "sipkit/tests/KScriptedSipApplication.h"
#include "sipkit/tests/KSippHarness.h"

namespace gwtest {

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
