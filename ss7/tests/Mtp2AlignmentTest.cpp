#include <gtest/gtest.h>

#include "ss7/mtp2/AlignmentErrorRateMonitor.h"
#include "ss7/mtp2/InitialAlignmentControl.h"
#include "ss7/mtp2/LinkStateControl.h"
#include "ss7/mtp2/ReceptionControl.h"
#include "ss7/mtp2/TransmissionControl.h"
#include "KSs7TestLogging.h"
#include "KSs7TestSupport.h"

using namespace ss7test;

namespace {

LinkStateControl::State LscState(KMtp2Bench& b) {
    return b.link().lsc()->GetState();
}
InitialAlignmentControl::State IacState(KMtp2Bench& b) {
    return b.link().iac()->GetState();
}

// Brings the link to Proving against a remote end sending SIOS then status.
void ToProving(KMtp2Bench& b, int status = SIN) {
    b.link().Start();
    b.Receive(Lssu(127, 1, 127, 1, SIOS));
    b.Receive(Lssu(127, 1, 127, 1, status));
    b.Receive(Lssu(127, 1, 127, 1, status));
    ASSERT_EQ(IacState(b), InitialAlignmentControl::Proving);
}

}  // namespace

TEST(Mtp2Alignment, StartSendsSiosFirstAndWaitsForTheRemoteEnd) {
    KMtp2Bench b;
    EXPECT_TRUE(b.Sent().empty());  // nothing before the first Start
    b.link().Start();
    ASSERT_FALSE(b.Sent().empty());
    EXPECT_EQ(b.Sent().front(), (Bytes{0xFF, 0xFF, 0x02, 0x03, 0x00}));
    EXPECT_EQ(LscState(b), LinkStateControl::InitialAlignment);
    EXPECT_EQ(IacState(b), InitialAlignmentControl::Idle);  // start pending
    EXPECT_TRUE(b.link().TimerRunning(T2));
}

TEST(Mtp2Alignment, NormalAlignmentReachesInServiceAndTellsLevel3) {
    KMtp2Bench b;
    b.link().Start();
    b.Receive(Lssu(127, 1, 127, 1, SIOS));
    EXPECT_EQ(StatusOf(b.LastSent()), SIO);
    EXPECT_EQ(IacState(b), InitialAlignmentControl::NotAligned);
    b.Receive(Lssu(127, 1, 127, 1, SIO));
    EXPECT_EQ(StatusOf(b.LastSent()), SIN);
    EXPECT_EQ(IacState(b), InitialAlignmentControl::Aligned);
    b.Receive(Lssu(127, 1, 127, 1, SIN));
    EXPECT_EQ(IacState(b), InitialAlignmentControl::Proving);
    EXPECT_EQ(b.timers.Duration(b.link().TimerHandle(T4)), 8200u);
    ASSERT_TRUE(b.Expire(T4));
    EXPECT_EQ(LscState(b), LinkStateControl::AlignedReady);
    EXPECT_EQ(b.LastSent(), Fisu(127, 1, 127, 1));
    EXPECT_TRUE(b.link().TimerRunning(T1));
    b.Receive(Fisu(127, 1, 127, 1));
    EXPECT_EQ(LscState(b), LinkStateControl::InService);
    EXPECT_FALSE(b.link().TimerRunning(T1));
    EXPECT_EQ(b.level3.Indications(), std::vector<int>{18});
    EXPECT_EQ(CountLines("Link State: Initial Alignment -> Aligned Ready"), 1);
    EXPECT_EQ(CountLines("Link State: Aligned Ready -> In Service"), 1);
}

// The proving period and the error threshold follow the emergency state of
// both ends.
TEST(Mtp2Alignment, ProvingPeriodAndThresholdFollowEmergency) {
    struct Case {
        bool localEmergency;
        int remoteStatus;
        unsigned t4;
        int ti;
    } cases[] = {
        {false, SIN, 8200, 4},
        {false, SIE, 500, 1},
        {true, SIN, 500, 1},
        {true, SIE, 500, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.localEmergency << " " << c.remoteStatus);
        KMtp2Bench b;
        if (c.localEmergency)
            b.link().Emergency();
        b.link().Start();
        b.Receive(Lssu(127, 1, 127, 1, SIOS));
        b.Receive(Lssu(127, 1, 127, 1, c.remoteStatus));
        EXPECT_EQ(StatusOf(b.LastSent()), c.localEmergency ? SIE : SIN);
        b.Receive(Lssu(127, 1, 127, 1, c.remoteStatus));
        ASSERT_EQ(IacState(b), InitialAlignmentControl::Proving);
        EXPECT_EQ(b.timers.Duration(b.link().TimerHandle(T4)), c.t4);
        EXPECT_EQ(b.link().aerm()->GetTi(), c.ti);
    }
}

TEST(Mtp2Alignment, FourErrorsAbortProvingAndTheFifthAbortGivesUp) {
    KMtp2Bench b;
    ToProving(b);
    for (int abort = 1; abort <= 4; ++abort) {
        for (int e = 0; e < 4; ++e)
            b.link().SignalUnitInError();
        EXPECT_EQ(b.link().iac()->GetCp(), abort);
        EXPECT_TRUE(b.link().iac()->GetFurtherProving());
        EXPECT_EQ(b.link().aerm()->GetState(), AlignmentErrorRateMonitor::Idle);
        // The next correct unit starts a new proving period from Ca = 0.
        b.Receive(Lssu(127, 1, 127, 1, SIN));
        EXPECT_FALSE(b.link().iac()->GetFurtherProving());
        EXPECT_EQ(b.link().aerm()->GetState(), AlignmentErrorRateMonitor::Monitoring);
        EXPECT_EQ(b.link().aerm()->GetCa(), 0);
    }
    EXPECT_EQ(CountLines("AbortProving received: State(Proving)"), 4);
    EXPECT_TRUE(b.level3.Indications().empty());
    for (int e = 0; e < 4; ++e)
        b.link().SignalUnitInError();
    EXPECT_EQ(IacState(b), InitialAlignmentControl::Idle);
    EXPECT_EQ(LscState(b), LinkStateControl::OutOfService);
    EXPECT_EQ(b.level3.Indications(), std::vector<int>{15});
    EXPECT_EQ(StatusOf(b.LastSent()), SIOS);
    EXPECT_FALSE(b.link().TimerRunning(T4));
}

TEST(Mtp2Alignment, OneErrorAbortsEmergencyProving) {
    KMtp2Bench b;
    ToProving(b, SIE);
    b.link().SignalUnitInError();
    EXPECT_EQ(b.link().iac()->GetCp(), 1);
}

// Each supervision timer of the alignment ends it as not possible.
TEST(Mtp2Alignment, AlignmentTimersEndInOutOfService) {
    struct Case {
        const char* name;
        int remoteUnits;  // SIOS, then SIO, given before the timer
        tagmtp2_timer timer;
    } cases[] = {
        {"T2 without SIO or SIOS", 0, T2},
        {"T2 in Not Aligned", 1, T2},
        {"T3 in Aligned", 2, T3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KMtp2Bench b;
        b.link().Start();
        if (c.remoteUnits >= 1)
            b.Receive(Lssu(127, 1, 127, 1, SIOS));
        if (c.remoteUnits >= 2)
            b.Receive(Lssu(127, 1, 127, 1, SIO));
        ASSERT_TRUE(b.Expire(c.timer));
        EXPECT_EQ(LscState(b), LinkStateControl::OutOfService);
        EXPECT_EQ(b.level3.Indications(), std::vector<int>{15});
        EXPECT_EQ(StatusOf(b.LastSent()), SIOS);
    }
}

TEST(Mtp2Alignment, T1ExpiryInAlignedReadyTakesTheLinkOutOfService) {
    KMtp2Bench b;
    ToProving(b);
    b.Expire(T4);
    ASSERT_EQ(LscState(b), LinkStateControl::AlignedReady);
    ASSERT_TRUE(b.Expire(T1));
    EXPECT_EQ(LscState(b), LinkStateControl::OutOfService);
    EXPECT_EQ(b.level3.Indications(), std::vector<int>{15});
}

TEST(Mtp2Alignment, StatusIndicationsInAlignedReady) {
    KMtp2Bench sin;
    ToProving(sin);
    sin.Expire(T4);
    sin.Receive(Lssu(127, 1, 127, 1, SIN));
    EXPECT_EQ(LscState(sin), LinkStateControl::AlignedReady);

    KMtp2Bench sio;
    ToProving(sio);
    sio.Expire(T4);
    sio.Receive(Lssu(127, 1, 127, 1, SIO));
    EXPECT_EQ(LscState(sio), LinkStateControl::OutOfService);
    EXPECT_EQ(sio.level3.Indications(), std::vector<int>{15});
}

TEST(Mtp2Alignment, StartInServiceIsRefusedAndLogged) {
    KMtp2Bench b;
    b.BringIntoService();
    b.link().Start();
    EXPECT_EQ(LscState(b), LinkStateControl::InService);
    EXPECT_EQ(CountLines("Start received in invalid state(In Service)"), 1);
    EXPECT_TRUE(b.Sent().empty());
}

TEST(Mtp2Alignment, SipoInServiceGivesOneOutageIndicationAndFisus) {
    KMtp2Bench b;
    b.BringIntoService();
    b.Receive(Lssu(127, 1, 127, 1, SIPO));
    EXPECT_EQ(LscState(b), LinkStateControl::ProcessorOutage);
    EXPECT_EQ(b.level3.Indications(), std::vector<int>{16});
    EXPECT_TRUE(b.link().txc()->InFisuMode());
    EXPECT_EQ(b.LastSent().size(), 3u);
}

TEST(Mtp2Alignment, StopSendsSiosWithoutTellingLevel3) {
    KMtp2Bench b;
    b.BringIntoService();
    b.link().Stop();
    EXPECT_EQ(LscState(b), LinkStateControl::OutOfService);
    EXPECT_EQ(StatusOf(b.LastSent()), SIOS);
    EXPECT_TRUE(b.level3.Indications().empty());
    EXPECT_EQ(CountLines("Link State: In Service -> Out Of Service"), 1);
}

TEST(Mtp2Alignment, RestartingATimerStopsItFirst) {
    KMtp2Bench b;
    b.link().Start();
    unsigned first = b.link().TimerHandle(T2);
    b.Receive(Lssu(127, 1, 127, 1, SIOS));  // restarts T2
    EXPECT_NE(b.link().TimerHandle(T2), first);
    EXPECT_FALSE(b.timers.Fire(first));  // the first one is gone
    EXPECT_GE(CountLines("StopTimer    T2"), 1);
}
