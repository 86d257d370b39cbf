// The link manager and the stack thread, on the stack linked into the test
// with LAPD and the Q.931 side stood in for by a probe.
#include <gtest/gtest.h>

#include <functional>

#include "KIsdn/Q931/Q931Call.h"
#include "KIsdn/Q931/Q931Mgr.h"
#include "KIsdn/System/IsdnMgr.h"
#include "KIsdnHarness.h"
#include "KStackProbe.h"

using namespace isdntest;

namespace {
// Each test starts with the stack running and interface 3 enabled as the user side. Members are
// destroyed in reverse order, so the probe goes before the stack it listens to.
class IsdnLinkManager : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(isdn.Start(), 1);
        ASSERT_EQ(isdn.EnableLink(kNai, ivUser, {}, 2, 1), 1);
    }
    // Waits until the stack thread has routed what is queued, then takes the records, so each call
    // returns only those since the last one. The check is an EXPECT because an ASSERT can't be
    // used in a function that returns a value.
    std::vector<KRouted> Routed() {
        EXPECT_TRUE(probe.Drain(kPatienceMs));
        return probe.Taken();
    }
    int State() { return IsdnMgr_slot(kNai).state; }

    static constexpr int kNai = 3;
    KIsdnHarness isdn{KIsdnApi::Linked()};
    KStackProbe probe;
};

// The fields are destination, type, interface and source. The 3 must equal the fixture's kNai,
// which is out of reach here.
KRouted ToLapd(uint8_t type, uint8_t source = imLinkManager) {
    return {imLapd, type, 3, source};
}
KRouted ToQ931(uint8_t type, uint8_t source = imLinkManager) {
    return {imQ931, type, 3, source};
}
}  // namespace

TEST_F(IsdnLinkManager, EnablingCallsTheUserOnceAndOnlyFromDisabled) {
    // This request comes from the enabling in SetUp. Once it is taken the queue is empty, so the
    // size check below would show a second one.
    auto nai = isdn.activateRequests.Wait(kPatienceMs);
    ASSERT_TRUE(nai.has_value());
    EXPECT_EQ(*nai, uint32_t(kNai));
    EXPECT_EQ(State(), lsEnabled);
    EXPECT_EQ(isdn.api.LinkEnabledInd(kNai), 0);
    EXPECT_TRUE(isdn.LogHas("|D2 L1| Link already enabled"));
    EXPECT_EQ(isdn.activateRequests.Size(), 0u);
    EXPECT_EQ(isdn.api.LinkEnabledInd(9), 0);  // not configured
    EXPECT_TRUE(isdn.LogHas("Invalid nai number (nai=9)"));
}

TEST_F(IsdnLinkManager, LinkIndicationsMoveTheSlotAndReachLapdAndQ931) {
    struct Step {
        const char* name;
        std::function<void()> run;
        int state;
        std::vector<KRouted> routed;
    };
    // The order matters: each step starts in the state the one before it left. The probe takes
    // LAPD's place and answers nothing, so the test itself calls IsdnMgr_establishConf,
    // IsdnMgr_releaseInd and IsdnMgr_disabledInd. Requests alone don't move the slot: after the
    // deactivate request it stays lsEnabled until IsdnMgr_disabledInd, and the last activate
    // request leaves it lsDisabled.
    const Step steps[] = {
        {"physical up",
         [&] { isdn.api.LinkActivateInd(kNai); },
         lsActivating,
         {ToLapd(LAPD_ESTABLISH_REQ)}},
        {"physical up again while establishing",
         [&] { isdn.api.LinkActivateInd(kNai); },
         lsActivating,
         {}},
        {"established",
         [] { IsdnMgr_establishConf(kNai); },
         lsEstablished,
         {ToQ931(ISDN_DL_ESTABLISHED, imLapd)}},
        {"physical up again while established",
         [&] { isdn.api.LinkActivateInd(kNai); },
         lsEstablished,
         {}},
        {"peer re-established",
         [] { IsdnMgr_establishInd(kNai); },
         lsEstablished,
         {ToQ931(ISDN_DL_ESTABLISHED, imLapd)}},
        {"released",
         [] { IsdnMgr_releaseInd(kNai); },
         lsReleased,
         {ToQ931(ISDN_DL_RELEASED, imLapd)}},
        {"physical up while the data link is released",
         [&] { isdn.api.LinkActivateInd(kNai); },
         lsActivating,
         {ToLapd(LAPD_ESTABLISH_REQ)}},
        {"physical down",
         [&] { isdn.api.LinkDeactivateInd(kNai); },
         lsEnabled,
         {ToLapd(LAPD_PHY_LINK_DOWN), ToQ931(ISDN_DL_RELEASED)}},
        {"deactivate request",
         [&] { isdn.api.LinkDeactivateReq(kNai); },
         lsEnabled,
         {ToLapd(LAPD_DISABLE_REQ)}},
        {"activate request while enabled", [&] { isdn.api.LinkActivateReq(kNai); }, lsEnabled, {}},
        {"disabled",
         [] { IsdnMgr_disabledInd(kNai); },
         lsDisabled,
         {ToQ931(ISDN_DL_RELEASED, imLapd)}},
        {"deactivate request while disabled",
         [&] { isdn.api.LinkDeactivateReq(kNai); },
         lsDisabled,
         {}},
        {"activate request while disabled",
         [&] { isdn.api.LinkActivateReq(kNai); },
         lsDisabled,
         {ToLapd(LAPD_ESTABLISH_REQ)}},
    };
    for (const Step& step : steps) {
        step.run();
        EXPECT_EQ(State(), step.state) << step.name;
        // Compares the whole list, so an extra record or another order fails too. An empty list
        // means that the step must queue nothing for either layer.
        EXPECT_EQ(Routed(), step.routed) << step.name;
    }
    EXPECT_TRUE(isdn.LogHas("|D2 L1| Already disabled..."));
}

TEST_F(IsdnLinkManager, LinkUpOnlyWhenEstablished) {
    EXPECT_EQ(isdn.api.IsLinkUp(kNai), 0);
    // The confirmation is accepted straight from lsEnabled, without a physical activation first.
    // The second one is only logged, and the link stays up until the release.
    IsdnMgr_establishConf(kNai);
    EXPECT_EQ(isdn.api.IsLinkUp(kNai), 1);
    IsdnMgr_establishConf(kNai);
    EXPECT_TRUE(isdn.LogHas("|D2 L1| Establishing an already established link?"));
    IsdnMgr_releaseInd(kNai);
    EXPECT_EQ(isdn.api.IsLinkUp(kNai), 0);
}

TEST_F(IsdnLinkManager, RemoteAndHostFreeFlags) {
    EXPECT_EQ(isdn.api.IsRemoteFree(kNai), 1);
    IsdnMgr_setRemoteFree(kNai, false);
    EXPECT_EQ(isdn.api.IsRemoteFree(kNai), 0);
    IsdnMgr_setRemoteFree(kNai, true);
    EXPECT_EQ(isdn.api.IsRemoteFree(kNai), 1);
    // The host flag is asked for without an interface, whereas the remote flag is kept under its
    // nai.
    EXPECT_TRUE(IsdnMgr_isHostFree());
    isdn.api.HostBusyInd(0);
    EXPECT_FALSE(IsdnMgr_isHostFree());
    isdn.api.HostFreeInd(0);
    EXPECT_TRUE(IsdnMgr_isHostFree());
}

TEST_F(IsdnLinkManager, OperationsOnAnUnknownNaiOnlyLog) {
    struct Case {
        std::function<void()> run;
        const char* line;
    };
    // Interface 8 was never configured, and 300 and -2 try numbers far above and below it.
    // IsdnMgr_ifIsPriNetwork also has to answer, and says false.
    const Case cases[] = {
        {[&] { isdn.api.LinkActivateInd(8); }, "Activate indication in invalid link (nai=8)"},
        {[&] { isdn.api.LinkDeactivateInd(8); }, "Deactivation indication in invalid link (nai=8)"},
        {[&] { isdn.api.LinkActivateReq(8); }, "Can't activate invalid link (nai=8)"},
        {[&] { isdn.api.LinkDeactivateReq(300); }, "Can't deactivate invalid link (nai=300)"},
        {[] { IsdnMgr_establishConf(8); }, "Can't establish invalid link (nai=8)"},
        {[] { IsdnMgr_releaseInd(8); }, "Can't release invalid link (nai=8)"},
        {[] { IsdnMgr_disabledInd(-2); }, "Can't disable invalid link (nai=-2)"},
        {[] { EXPECT_FALSE(IsdnMgr_ifIsPriNetwork(8)); },
         "IsdnMgr_ifIsPriNetwork: can't find link (nai=8)"},
    };
    for (const Case& c : cases) {
        c.run();
        EXPECT_TRUE(isdn.LogHas(c.line)) << c.line;
    }
    // Checked once after all cases: none of them may have queued a record for LAPD or Q.931.
    EXPECT_EQ(Routed(), std::vector<KRouted>{});
}

TEST_F(IsdnLinkManager, VariantQueriesAndNames) {
    struct Case {
        int variant;
        bool network, passive;
        const char* name;
    };
    // 7 is none of the three named variants. It is still accepted, counts as neither network nor
    // passive, and is named by its number in hex.
    for (const Case c :
         {Case{ivUser, false, false, "Endpoint"}, Case{ivNetwork, true, false, "Network"},
          Case{ivPassive, false, true, "Passive"}, Case{7, false, false, "0x07"}}) {
        ASSERT_EQ(isdn.api.LinkConfigure(kNai, 2, 1, c.variant), 1);
        EXPECT_EQ(IsdnMgr_ifIsPriNetwork(kNai), c.network) << c.variant;
        EXPECT_EQ(IsdnMgr_ifIsPassive(kNai), c.passive) << c.variant;
        EXPECT_STREQ(IsdnVariantName(c.variant), c.name);
        EXPECT_TRUE(isdn.LogHas(std::string("|D2 L1| Reconfiguring link as ") + c.name)) << c.name;
    }
}

// A call of the interface that is not idle, as call control leaves it.
int ActiveCall(KIsdnHarness& isdn, int nai) {
    const int id = isdn.api.CreateCall(nai);
    // Sets the state directly, so no Q.931 messages have to be exchanged first. CreateCall must
    // have succeeded, since the looked-up pointer is used unchecked.
    Q931Mgr_lookupCall(id)->state = csU10Active;
    return id;
}

// Counterpart of the next test: with an unchanged variant the slot stays enabled, nothing is
// routed and the user hears nothing.
TEST_F(IsdnLinkManager, ReconfiguringWithTheSameVariantKeepsTheCalls) {
    const int active = ActiveCall(isdn, kNai);
    ASSERT_EQ(isdn.api.LinkConfigure(kNai, 2, 1, ivUser), 1);
    EXPECT_EQ(Routed(), std::vector<KRouted>{});
    EXPECT_EQ(isdn.indications.Size(), 0u);
    EXPECT_NE(Q931Mgr_lookupCall(active), nullptr);
    EXPECT_EQ(State(), lsEnabled);
}

TEST_F(IsdnLinkManager, ReconfiguringWithAnotherVariantReleasesTheBusyCalls) {
    // Three calls tell the rule apart: an idle one on this interface, an active one on it and an
    // active one on the next interface. Only the second may be released.
    const int idle = isdn.api.CreateCall(kNai);
    const int active = ActiveCall(isdn, kNai);
    const int other = ActiveCall(isdn, kNai + 1);
    ASSERT_EQ(isdn.api.LinkConfigure(kNai, 2, 1, ivNetwork), 1);
    EXPECT_EQ(State(), lsDisabled);
    auto released = isdn.indications.Wait(kPatienceMs);
    ASSERT_TRUE(released.has_value());
    EXPECT_EQ(released->type, Q931_RELEASE_IND);
    EXPECT_EQ(released->callId, active);
    EXPECT_EQ(released->nai, kNai);
    EXPECT_EQ(released->causes, std::vector<uint8_t>{kCauseLinkReconfigured});
    EXPECT_EQ(released->source, imQ931);
    EXPECT_EQ(released->destination, imUser);
    // Lets the queued work finish first, so that the empty queue checked next really means no
    // second release is coming.
    EXPECT_TRUE(probe.Drain(kPatienceMs));
    EXPECT_EQ(isdn.indications.Size(), 0u);
    EXPECT_EQ(Q931Mgr_lookupCall(active), nullptr);
    EXPECT_NE(Q931Mgr_lookupCall(idle), nullptr);
    EXPECT_NE(Q931Mgr_lookupCall(other), nullptr);
    // Enabled again under the new variant.
    EXPECT_EQ(isdn.api.LinkEnabledInd(kNai), 1);
}

TEST_F(IsdnLinkManager, CallIdsAreNeverReusedAndRunOut) {
    const int first = isdn.api.CreateCall(kNai);
    // Dropping the call frees its slot but not its number. If first were 1, the loop would get 2
    // and upwards, never 1 again.
    Q931Mgr_dropCall(first, false, false, 0);
    EXPECT_EQ(Q931Mgr_lookupCall(first), nullptr);
    int last = first;
    // With the first call gone, all kIsdnMaxCalls slots are free and the loop fills each of them,
    // so the next CreateCall finds none and answers -1.
    for (int n = 0; n < kIsdnMaxCalls; ++n) {
        const int id = isdn.api.CreateCall(kNai);
        ASSERT_EQ(id, last + 1);
        last = id;
    }
    EXPECT_EQ(isdn.api.CreateCall(kNai), -1);
    EXPECT_TRUE(isdn.LogHas("Q931Manager: Could not find a free slot in CallList (8192 slots)"));
}

TEST_F(IsdnLinkManager, UnknownCallIdIsReleasedWithCause130) {
    // No call was created in this test, so 77 is unknown. Besides returning null, the lookup tells
    // the user that the call is released, and does so before it returns, which is why the wait
    // below can be zero.
    EXPECT_EQ(Q931Mgr_findCall(77), nullptr);
    auto released = isdn.indications.Wait(0);
    ASSERT_TRUE(released.has_value());
    EXPECT_EQ(released->type, Q931_RELEASE_IND);
    EXPECT_EQ(released->callId, 77);
    EXPECT_EQ(released->causes, std::vector<uint8_t>{kCauseUnknownCallId});
    EXPECT_TRUE(isdn.LogHas("Call not found CallId=77"));
}
