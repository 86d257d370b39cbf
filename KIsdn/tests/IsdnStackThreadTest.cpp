// The stack thread of the linked-in stack: routing, deletion of every record,
// and the end of the thread on an escaped exception.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "KIsdn/System/IsdnMsgQueue.h"
#include "KIsdn/System/KIsdnThread.h"
#include "KIsdnHarness.h"
#include "KStackProbe.h"

using namespace isdntest;

namespace {
std::atomic<int> gDeleted{0};

class KCountedEvent : public IsdnEvent {
public:
    using IsdnEvent::IsdnEvent;
    ~KCountedEvent() override { ++gDeleted; }
};
}  // namespace

TEST(IsdnStackThread, RecordsGoToTheirModuleAndAreDeleted) {
    KIsdnHarness isdn(KIsdnApi::Linked());
    ASSERT_EQ(isdn.Start(), 1);
    KStackProbe probe;
    IsdnQueue_post<KCountedEvent>(1, 190, imPhysical, imLapd);
    IsdnQueue_post<KCountedEvent>(2, 191, imUser, imQ931);
    IsdnQueue_post<KCountedEvent>(3, 192, imLinkManager, imPhysical);
    IsdnQueue_post<KCountedEvent>(4, 193, imLinkManager, 9);
    ASSERT_TRUE(probe.Drain(kPatienceMs));
    auto routed = probe.Taken();
    ASSERT_EQ(routed.size(), 2u);
    EXPECT_EQ(routed[0].type, 190);
    EXPECT_EQ(routed[0].destination, imLapd);
    EXPECT_EQ(routed[1].type, 191);
    EXPECT_EQ(routed[1].destination, imQ931);
    EXPECT_EQ(gDeleted, 4);
    EXPECT_TRUE(isdn.LogHas("Invalid destination module: 3"));
    EXPECT_TRUE(isdn.LogHas("Invalid destination module: 9"));
}

TEST(IsdnStackThread, RequestsAreStampedAndQueuedToQ931) {
    KIsdnHarness isdn(KIsdnApi::Linked());
    ASSERT_EQ(isdn.Start(), 1);
    KStackProbe probe;
    auto* request = new Q931DiscReq;
    request->cause = new Q931Cause(16);
    request->cause->next = new Q931Cause(31);
    EXPECT_EQ(isdn.Request(request, 5, 2), 1);
    ASSERT_TRUE(probe.Drain(kPatienceMs));
    auto routed = probe.Taken();
    ASSERT_EQ(routed.size(), 1u);
    EXPECT_EQ(routed[0].destination, imQ931);
    EXPECT_EQ(routed[0].source, imUser);
    EXPECT_EQ(routed[0].type, Q931_DISC_REQ);
    EXPECT_EQ(routed[0].nai, 2);
    EXPECT_EQ(isdn.api.ServerEntry(nullptr), 0);
}

// Without a thread of its own the stack runs nothing by itself: the caller
// routes the queued records, and those they queue in turn, in its thread.
TEST(IsdnStackThread, WithoutItsOwnThreadTheCallerRoutesTheQueue) {
    struct KOwnThreadOff {
        KOwnThreadOff() { IsdnThread_setOwnThread(false); }
        ~KOwnThreadOff() { IsdnThread_setOwnThread(true); }
    } off;
    KIsdnHarness isdn(KIsdnApi::Linked());
    ASSERT_EQ(isdn.Start(), 1);
    EXPECT_FALSE(IsdnMgr_threadRunning());
    KStackProbe probe;
    // Q.931 stands in to queue a record for LAPD in its turn.
    struct KRestoreQ931 {
        IsdnModuleEntry previous;
        ~KRestoreQ931() { IsdnThread_setEntry(imQ931, previous); }
    } restore{IsdnThread_setEntry(imQ931, [](IsdnEvent& record) {
        IsdnQueue_post<KCountedEvent>(record.nai, 194, imQ931, imLapd);
    })};
    gDeleted = 0;
    IsdnQueue_post<KCountedEvent>(1, 190, imPhysical, imLapd);
    IsdnQueue_post<KCountedEvent>(2, 191, imUser, imQ931);
    IsdnQueue_post<KCountedEvent>(3, 192, imLinkManager, 9);
    EXPECT_EQ(probe.Taken(), std::vector<KRouted>{});
    EXPECT_EQ(IsdnThread_serveQueued(), 4u);
    EXPECT_EQ(probe.Taken(),
              (std::vector<KRouted>{{imLapd, 190, 1, imPhysical}, {imLapd, 194, 2, imQ931}}));
    EXPECT_EQ(gDeleted, 4);
    EXPECT_EQ(IsdnThread_serveQueued(), 0u);
    isdn.Stop();
    EXPECT_FALSE(isdn.LogHas("Failed to stop call thread"));
}

// A record queued after the stack stopped is deleted, not kept.
TEST(IsdnStackThread, NothingIsQueuedOnceTheStackIsDown) {
    KIsdnHarness isdn(KIsdnApi::Linked());
    ASSERT_EQ(isdn.Start(), 1);
    isdn.Stop();
    gDeleted = 0;
    EXPECT_FALSE(IsdnQueue_post<KCountedEvent>(1, 190, imPhysical, imLapd));
    EXPECT_EQ(gDeleted, 1);
}

// An exception that escapes a layer ends the stack thread, never the
// process; every configured interface is reported lost to the user.
class IsdnStackThreadFailure : public ::testing::TestWithParam<bool> {};

TEST_P(IsdnStackThreadFailure, EndsTheThreadAndTellsTheUser) {
    const bool standard = GetParam();
    KIsdnHarness isdn(KIsdnApi::Linked());
    ASSERT_EQ(isdn.Start(), 1);
    ASSERT_EQ(isdn.EnableLink(4, ivUser), 1);
    ASSERT_EQ(isdn.EnableLink(9, ivNetwork), 1);
    static bool throwStandard;
    throwStandard = standard;
    // LAPD's own handler is back for the cases after this one.
    struct KRestoreLapd {
        IsdnModuleEntry previous;
        ~KRestoreLapd() { IsdnThread_setEntry(imLapd, previous); }
    } restore{IsdnThread_setEntry(imLapd, [](IsdnEvent&) {
        if (throwStandard)
            throw std::runtime_error("table broken");
        throw 42;
    })};
    IsdnQueue_post<IsdnEvent>(4, 190, imPhysical, imLapd);
    for (int nai : {4, 9}) {
        auto lost = isdn.management.Wait(kPatienceMs);
        ASSERT_TRUE(lost.has_value());
        EXPECT_EQ(lost->type, ISDN_DL_LOST);
        EXPECT_EQ(lost->nai, nai);
        EXPECT_EQ(lost->source, imQ931);
    }
    const char* line = standard
                           ? "Unrecoverable error on ISDN call thread, exiting... (table broken)"
                           : "Unrecoverable error on ISDN call thread, exiting...";
    EXPECT_TRUE(isdn.LogHas(line));
    // The thread that ended on the error is not waited for in vain: the
    // stop's own bounded wait would say so.
    isdn.Stop();
    EXPECT_FALSE(isdn.LogHas("Failed to stop call thread"));
}

INSTANTIATE_TEST_SUITE_P(Exceptions, IsdnStackThreadFailure, ::testing::Bool());
