// The shared library as the main library uses it: loaded by path, bound by
// name, with its own copy of the common runtime.
#include <gtest/gtest.h>


#include "KIsdnHarness.h"
#include "ROzozi/TimerManager.h"

using namespace isdntest;

namespace {
KIsdnApi LoadLibrary() {
    return KIsdnApi::Library(PRISTK_LIBRARY);
}
}  // namespace

TEST(IsdnLibrary, NullCallbackTableGivesFiveAndKeepsThePreviousTable) {
    KIsdnHarness isdn(LoadLibrary());
    ASSERT_EQ(isdn.Start(), 1);
    EXPECT_EQ(isdn.api.RegisterInterfaceCallbacks(nullptr), kIsdnInvalidParameter);
    // The harness's table is still the one called.
    ASSERT_EQ(isdn.EnableLink(7, ivUser), 1);
    auto nai = isdn.activateRequests.Wait(kPatienceMs);
    ASSERT_TRUE(nai.has_value());
    EXPECT_EQ(*nai, 7u);
}

TEST(IsdnLibrary, MessageInitSetsOnlyRequestTypes) {
    KIsdnApi api = LoadLibrary();
    struct Case {
        uint8_t type;
        bool taken;
    };
    for (const Case c : {Case{144, false}, Case{145, true}, Case{150, true}, Case{156, true},
                         Case{157, false}, Case{129, false}}) {
        Q931ServerMsg request;
        request.msgType = 99;
        request.callId = 11;
        request.nai = 12;
        api.MessageInit(&request, c.type, 42, 3);
        if (c.taken) {
            EXPECT_EQ(request.msgType, c.type);
            EXPECT_EQ(request.callId, 42);
            EXPECT_EQ(request.nai, 3);
        } else {
            EXPECT_EQ(request.msgType, 99) << int(c.type);
            EXPECT_EQ(request.callId, 11) << int(c.type);
            EXPECT_EQ(request.nai, 12) << int(c.type);
        }
    }
    EXPECT_EQ(api.MessageInit(nullptr, 145, 1, 1), 0);
}

// A refused frame is logged with its first 20 octets and freed (the leak
// checker would report it otherwise).
TEST(IsdnLibrary, FrameOfAnInvalidNaiIsLoggedAndFreed) {
    KIsdnHarness isdn(LoadLibrary());
    ASSERT_EQ(isdn.Start(), 1);
    struct Case {
        int nai;
        std::vector<uint8_t> frame;
        std::string line;
    };
    std::vector<uint8_t> longFrame(25);
    for (size_t i = 0; i < longFrame.size(); ++i)
        longFrame[i] = static_cast<uint8_t>(i);
    const Case cases[] = {
        {256,
         {0x00, 0x01, 0x7F},
         "phyDataInd: Invalid nai( 256 ). Frame of size 3, ignoring: 00 01 7F\n"},
        {1000, longFrame,
         "phyDataInd: Invalid nai( 1000 ). Frame of size 25, ignoring: 00 01 02 03 04 05 06 07 08 "
         "09 0A 0B 0C 0D 0E 0F 10 11 12 13...\n"},
        {-1, {0x02}, "phyDataInd: Invalid nai( 4294967295 ). Frame of size 1, ignoring: 02\n"},
    };
    for (const Case& c : cases) {
        isdn.FeedFrame(c.nai, c.frame);
        EXPECT_TRUE(isdn.LogHas(c.line)) << c.line << isdn.IsdnLog();
    }
}

TEST(IsdnLibrary, FunctionsTakingANaiRefuseOneOutOfRange) {
    KIsdnHarness isdn(LoadLibrary());
    ASSERT_EQ(isdn.Start(), 1);
    ISDNInterfaceConfig config;
    isdn.api.SetConfig(256, &config);
    isdn.api.SetDDRDigitCount(-1, 4);
    EXPECT_EQ(isdn.api.IsLinkUp(256), 0);
    EXPECT_EQ(isdn.api.IsRemoteFree(300), 0);
    EXPECT_EQ(isdn.api.LinkConfigure(256, 0, 0, ivUser), 0);
    EXPECT_EQ(isdn.api.CreateCall(-5), -1);
    for (int nai : {256, -1, 300, -5})
        EXPECT_TRUE(isdn.LogHas("Invalid nai number (nai=" + std::to_string(nai) + ")")) << nai;
    // In range, an unconfigured interface is simply not up.
    EXPECT_EQ(isdn.api.IsLinkUp(255), 0);
    EXPECT_EQ(isdn.api.IsRemoteFree(255), 1);
    EXPECT_EQ(isdn.api.IsLocalFree(0), 1);
}

TEST(IsdnLibrary, ShutdownOfAnIdleStackStopsItsThreadsWithinTheirWait) {
    KIsdnHarness isdn(LoadLibrary());
    ASSERT_EQ(isdn.Start(), 1);
    // The stop bounds its own wait for the call thread and the timers, and
    // says so when one of them outlasts it.
    isdn.Stop();
    EXPECT_FALSE(isdn.LogHas("Failed to stop"));
}

// The library's timer service is its own: starting the stack neither needs
// nor starts again the program's, which stays stopped.
TEST(IsdnLibrary, RunsOnItsOwnCopyOfTheRuntime) {
    ASSERT_NE(TimerManager::instance(), nullptr);
    ASSERT_TRUE(TimerManager::start());
    ASSERT_TRUE(TimerManager::stop());
    {
        KIsdnHarness isdn(LoadLibrary());
        EXPECT_EQ(isdn.Start(), 1);
        EXPECT_FALSE(isdn.LogHas("failed to start TimerManager"));
        EXPECT_NE(isdn.api.Init, &kIsdnInit);
        int data = 0;
        EXPECT_EQ(TimerManager::instance()->startTimer(10, &data, [](void*) {}),
                  TimerManager::INVALID_TIMER_ID);
    }
    // The program's service serves the cases after this one.
    EXPECT_TRUE(TimerManager::start());
}
