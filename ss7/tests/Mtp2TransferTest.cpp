#include <gtest/gtest.h>

#include "ROzozi/KBaseException.h"
#include "vx9results.h"
#include "ss7/mtp2/ReceptionControl.h"
#include "ss7/mtp2/LinkStateControl.h"
#include "ss7/mtp2/SignalUnitErrorRateMonitor.h"
#include "ss7/mtp2/TransmissionControl.h"
#include "KSs7TestLogging.h"
#include "KSs7TestSupport.h"

using namespace ss7test;

namespace {

int SendMsu(KMtp2Bench& b, Bytes payload) {
    SS7_DATA data;
    data.operation = SS7OP_MESSAGE_FOR_TRANSMISSION;
    data.source = SS7_MODULE_MTP3;
    data.destination = SS7_MODULE_MTP2;
    data.object = 0;
    data.data = payload.data();
    data.length = unsigned(payload.size());
    return b.stack.SendCommand(data);
}

// Sends the next unit as the transmission thread would, and returns it.
Bytes Next(KMtp2Bench& b) {
    b.link().TransmissionRequest();
    return b.LastSent();
}

}  // namespace

TEST(Mtp2Transfer, MsuIsSentWithItsHeaderAndAcknowledged) {
    KMtp2Bench b;
    b.BringIntoService();
    const Bytes payload = Payload(20, 1);
    ASSERT_EQ(SendMsu(b, payload), ksSuccess);
    EXPECT_EQ(Next(b), Msu(127, 1, 0, 1, payload));
    EXPECT_TRUE(b.link().TimerRunning(T7));
    EXPECT_EQ(b.link().txc()->Unacknowledged(), 1);
    // A BSN equal to FSNF - 1 acknowledges nothing.
    b.Receive(Fisu(127, 1, 127, 1));
    EXPECT_EQ(b.link().txc()->Unacknowledged(), 1);
    b.Receive(Fisu(0, 1, 127, 1));
    EXPECT_EQ(b.link().txc()->Unacknowledged(), 0);
    EXPECT_FALSE(b.link().TimerRunning(T7));
    EXPECT_EQ(Next(b), Fisu(127, 1, 0, 1));
}

// The bench's transmission thread sleeps for the whole test; on a line that
// is not paced, queued MSUs still leave at once, each in turn.
TEST(Mtp2Transfer, OnAnUnpacedLineQueuedMsusLeaveWithoutWaitingForTheInterval) {
    KMtp2Bench b;
    b.BringIntoService();
    b.link().SetUnpacedLine(true);
    const Bytes first = Payload(20, 1), second = Payload(9, 2);
    ASSERT_EQ(SendMsu(b, first), ksSuccess);
    ASSERT_EQ(SendMsu(b, second), ksSuccess);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (b.Sent().size() < 2 && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    std::vector<Bytes> msus;
    for (const Bytes& unit : b.Sent())
        if (unit.size() > 3)
            msus.push_back(unit);
    ASSERT_EQ(msus.size(), 2u);
    EXPECT_EQ(FsnOf(msus[0]), 0);
    EXPECT_EQ(Bytes(msus[0].begin() + 3, msus[0].end()), first);
    EXPECT_EQ(FsnOf(msus[1]), 1);
    EXPECT_EQ(Bytes(msus[1].begin() + 3, msus[1].end()), second);
    EXPECT_EQ(b.link().txc()->QueuedMessages(), 0u);
}

// A link built while the links have no transmission threads of their own
// sends a queued MSU of an unpaced line only on the program's request, in
// the program's thread.
TEST(Mtp2Transfer, WithoutItsOwnThreadALinkSendsOnlyOnTheProgramsRequest) {
    struct KOwnThreadsOff {
        KOwnThreadsOff() { MTP2::SetOwnTransmissionThreads(false); }
        ~KOwnThreadsOff() { MTP2::SetOwnTransmissionThreads(true); }
    } off;
    KMtp2Bench b;
    EXPECT_FALSE(b.link().TransmissionDue());
    b.BringIntoService();
    b.link().SetUnpacedLine(true);
    const Bytes payload = Payload(20, 1);
    ASSERT_EQ(SendMsu(b, payload), ksSuccess);
    EXPECT_EQ(b.Sent(), std::vector<Bytes>{});
    EXPECT_EQ(b.link().txc()->QueuedMessages(), 1u);
    b.link().ThreadRequest();
    EXPECT_EQ(b.Sent(), std::vector<Bytes>{Msu(127, 1, 0, 1, payload)});
    EXPECT_EQ(b.link().txc()->QueuedMessages(), 0u);
}

// The 128th waits for room in the retransmission buffer, and leaves as soon
// as an acknowledgement makes it, not at the next interval.
TEST(Mtp2Transfer, OnAnUnpacedLineTheMsuPastAFullBufferLeavesOnTheAcknowledgement) {
    KMtp2Bench b;
    b.BringIntoService();
    b.link().SetUnpacedLine(true);
    auto msus = [&] {
        std::vector<Bytes> sent;
        for (const Bytes& unit : b.Sent())
            if (unit.size() > 3)
                sent.push_back(unit);
        return sent;
    };
    auto waitForMsus = [&](size_t n) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (msus().size() < n && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        return msus().size();
    };
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(SendMsu(b, Payload(5, uint8_t(i))), ksSuccess);
    ASSERT_EQ(waitForMsus(127), 127u);
    EXPECT_EQ(b.link().txc()->QueuedMessages(), 1u);
    b.Receive(Fisu(0, 1, 127, 1));  // acknowledges FSN 0
    ASSERT_EQ(waitForMsus(128), 128u);
    EXPECT_EQ(FsnOf(msus().back()), 127);
    EXPECT_EQ(msus().back()[4], 127 + 1);  // payload seed of the 128th
}

TEST(Mtp2Transfer, MsuOfLengthOutsideQ703LimitsIsRefused) {
    struct Case {
        size_t length;
        int result;
    } cases[] = {{0, ksInvalidParams},   {2, ksInvalidParams},  {3, ksSuccess},
                 {62, ksSuccess},        {63, ksSuccess},       {273, ksSuccess},
                 {274, ksInvalidParams}, {600, ksInvalidParams}};
    KMtp2Bench b;
    b.BringIntoService();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        b.ClearSent();
        Bytes payload = c.length ? Payload(c.length, 3) : Bytes();
        ASSERT_EQ(SendMsu(b, payload), c.result);
        Bytes unit = Next(b);
        if (c.result != ksSuccess) {
            EXPECT_EQ(unit.size(), 3u);  // a FISU: nothing was queued
            continue;
        }
        ASSERT_EQ(unit.size(), c.length + 3);
        EXPECT_EQ(unit[2], c.length >= 63 ? 63 : c.length);
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), unit.begin() + 3));
        b.Receive(Fisu(FsnOf(unit), 1, 127, 1));
    }
}

TEST(Mtp2Transfer, The128thMsuWaitsWhileFisusFlow) {
    KMtp2Bench b;
    b.BringIntoService();
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(SendMsu(b, Payload(5, uint8_t(i))), ksSuccess);
    for (int i = 0; i < 127; ++i)
        ASSERT_EQ(FsnOf(Next(b)), i);
    EXPECT_TRUE(b.link().txc()->RetransmissionBufferFull());
    EXPECT_EQ(b.link().txc()->QueuedMessages(), 1u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Next(b), Fisu(127, 1, 126, 1));
    b.Receive(Fisu(0, 1, 127, 1));  // acknowledges FSN 0
    EXPECT_FALSE(b.link().txc()->RetransmissionBufferFull());
    Bytes unit = Next(b);
    EXPECT_EQ(FsnOf(unit), 127);
    EXPECT_EQ(unit[4], 127 + 1);  // payload seed of the 128th
}

TEST(Mtp2Transfer, NegativeAcknowledgementRetransmitsOldestFirst) {
    KMtp2Bench b;
    b.BringIntoService();
    for (int i = 0; i < 4; ++i)
        SendMsu(b, Payload(4, uint8_t(10 * i)));
    for (int i = 0; i < 3; ++i)
        Next(b);
    // The remote end received nothing and inverts its BIB.
    b.Receive(Fisu(127, 0, 127, 1));
    std::vector<int> fsns;
    for (int i = 0; i < 4; ++i) {
        Bytes unit = Next(b);
        EXPECT_EQ(FibOf(unit), 0);
        fsns.push_back(FsnOf(unit));
    }
    EXPECT_EQ(fsns, (std::vector<int>{0, 1, 2, 3}));
}

TEST(Mtp2Transfer, RemoteBusySupervision) {
    KMtp2Bench empty;
    empty.BringIntoService();
    empty.Receive(Lssu(127, 1, 127, 1, SIB));
    EXPECT_TRUE(empty.link().txc()->RemoteBusy());
    EXPECT_FALSE(empty.link().TimerRunning(T6));
    EXPECT_FALSE(empty.link().TimerRunning(T7));

    KMtp2Bench busy;
    busy.BringIntoService();
    SendMsu(busy, Payload(4, 0));
    Next(busy);
    busy.Receive(Lssu(127, 1, 127, 1, SIB));
    EXPECT_TRUE(busy.link().TimerRunning(T6));
    EXPECT_TRUE(busy.link().TimerRunning(T7));
    ASSERT_TRUE(busy.Expire(T6));
    EXPECT_EQ(busy.link().lsc()->GetState(), LinkStateControl::OutOfService);
    EXPECT_EQ(busy.level3.Indications(), std::vector<int>{15});
    EXPECT_FALSE(busy.link().txc()->RemoteBusy());
}

TEST(Mtp2Transfer, T7ExpiryFailsTheLink) {
    KMtp2Bench b;
    b.BringIntoService();
    SendMsu(b, Payload(4, 0));
    Next(b);
    ASSERT_TRUE(b.Expire(T7));
    EXPECT_EQ(b.link().lsc()->GetState(), LinkStateControl::OutOfService);
    EXPECT_EQ(StatusOf(b.LastSent()), SIOS);
}

TEST(Mtp2Reception, InSequenceMsusReachLevel3) {
    KMtp2Bench b;
    b.BringIntoService();
    b.Receive(Msu(127, 1, 0, 1, Payload(10, 1)));
    b.Receive(Msu(127, 1, 0, 1, Payload(10, 1)));  // repeated: dropped
    b.Receive(Msu(127, 1, 1, 1, Payload(12, 2)));
    EXPECT_EQ(b.level3.Messages(), (std::vector<Bytes>{Payload(10, 1), Payload(12, 2)}));
    // The acknowledgement goes back in the BSN.
    EXPECT_EQ(BsnOf(Next(b)), 1);
}

TEST(Mtp2Reception, LostMsuIsAskedForOnceAndDeliveredInOrder) {
    KMtp2Bench b;
    b.BringIntoService();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const int fsn = 2 * round;
        const int oldFib = round == 0 ? 1 : 0;
        const int newFib = 1 - oldFib;
        b.Receive(Msu(127, 1, fsn + 1, oldFib, Payload(5, 2)));  // FSN = FSNX + 1
        EXPECT_EQ(BibOf(Next(b)), newFib);                       // negative acknowledgement
        b.Receive(Msu(127, 1, fsn + 1, oldFib, Payload(5, 2)));  // old FIB: not accepted
        EXPECT_EQ(BibOf(Next(b)), newFib);                       // no second inversion
        b.Receive(Msu(127, 1, fsn, newFib, Payload(5, 1)));      // the retransmission
        b.Receive(Msu(127, 1, fsn + 1, newFib, Payload(5, 2)));
        EXPECT_EQ(b.level3.Count(19), 2 * (round + 1));
    }
    EXPECT_EQ(b.link().lsc()->GetState(), LinkStateControl::InService);
}

TEST(Mtp2Reception, LengthIndicatorCases) {
    struct Case {
        const char* name;
        Bytes unit;
        int delivered;  // octets delivered to level 3, or -1 for none
        int status;     // status taken, or -1
    } cases[] = {
        {"LI 63 with 70 octets", Msu(127, 1, 0, 1, Payload(70, 1)), 70, -1},
        {"LI 63 with 2 octets", Bytes{0xFF, 0x80, 63, SIPO, 0}, -1, SIPO},
        {"LI 20 with 5 octets", Bytes{0xFF, 0x80, 20, 0x85, 1, 2, 3, 4}, -1, -1},
        {"status 6 is spare", Lssu(127, 1, 127, 1, 6), -1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KMtp2Bench b;
        b.BringIntoService();
        b.Receive(c.unit);
        auto messages = b.level3.Messages();
        if (c.delivered < 0) {
            EXPECT_TRUE(messages.empty());
        } else {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(int(messages[0].size()), c.delivered);
        }
        if (c.status >= 0) {
            EXPECT_EQ(b.link().rc()->GetLastStatus(), c.status);
        }
    }
}

TEST(Mtp2Reception, LengthIndicatorBeyondTheUnitCountsAsAnError) {
    KMtp2Bench b;
    b.BringIntoService();
    b.Receive(Bytes{0xFF, 0x80, 20, 0x85, 1, 2, 3, 4});
    EXPECT_EQ(b.link().suerm()->GetCs(), 1);
}

TEST(Mtp2Reception, ShortUnitRaisesInvalidSuToTheSender) {
    KMtp2Bench b;
    b.BringIntoService();
    for (size_t length : {0u, 1u, 2u}) {
        SS7_DATA data;
        data.operation = SS7OP_SIGNAL_UNIT;
        data.source = SS7_MODULE_PHYSICAL;
        data.destination = SS7_MODULE_MTP2;
        data.data = length ? Handover(Bytes(length, 0x7F)) : nullptr;
        data.length = unsigned(length);
        try {
            b.stack.SendCommand(data);
            ADD_FAILURE() << "no exception for " << length;
        } catch (const KBaseException& e) {
            EXPECT_STREQ(e.what(), "Invalid SU");
        }
    }
}

TEST(Mtp2Reception, TwoAbnormalBsnsFailTheLink) {
    KMtp2Bench b;
    b.BringIntoService();
    SendMsu(b, Payload(4, 0));
    Next(b);  // FSN 0 outstanding: valid BSNs are 127 and 0
    b.Receive(Fisu(50, 1, 127, 1));
    EXPECT_EQ(b.link().lsc()->GetState(), LinkStateControl::InService);
    b.Receive(Fisu(51, 1, 127, 1));
    EXPECT_EQ(b.link().lsc()->GetState(), LinkStateControl::OutOfService);
}

TEST(Mtp2Reception, SignalUnitErrorRateMonitorCountsLeakily) {
    KMtp2Bench b;
    b.BringIntoService();
    for (int i = 0; i < 63; ++i)
        b.link().SignalUnitInError();
    for (int i = 0; i < 256; ++i)
        b.Receive(Fisu(127, 1, 127, 1));
    EXPECT_EQ(b.link().suerm()->GetCs(), 62);
    b.link().SignalUnitInError();
    EXPECT_EQ(b.link().lsc()->GetState(), LinkStateControl::InService);
    b.link().SignalUnitInError();
    EXPECT_EQ(b.link().lsc()->GetState(), LinkStateControl::OutOfService);

    KMtp2Bench fails;
    fails.BringIntoService();
    for (int i = 0; i < 63; ++i)
        fails.link().SignalUnitInError();
    EXPECT_EQ(fails.link().lsc()->GetState(), LinkStateControl::InService);
    fails.link().SignalUnitInError();
    EXPECT_EQ(fails.link().lsc()->GetState(), LinkStateControl::OutOfService);
    EXPECT_EQ(StatusOf(fails.LastSent()), SIOS);
    EXPECT_EQ(fails.level3.Indications(), std::vector<int>{15});
    EXPECT_EQ(CountLines("Link State: In Service -> Out Of Service"), 2);
}

TEST(Mtp2Reception, PassiveLinkOnlyListens) {
    KMtp2Bench b(", Passive: true");
    EXPECT_EQ(b.link().lsc(), nullptr);
    EXPECT_EQ(b.link().txc(), nullptr);
    b.link().Start();
    b.link().SignalUnitInError();
    for (int fsn : {5, 5, 90, 2})
        b.Receive(Msu(127, 1, fsn, 1, Payload(6, uint8_t(fsn))));
    b.Receive(Lssu(127, 1, 127, 1, SIOS));
    b.Receive(Fisu(127, 1, 127, 1));
    EXPECT_EQ(b.level3.Count(19), 4);
    EXPECT_EQ(b.level3.Indications().size(), 4u);
    EXPECT_TRUE(b.Sent().empty());
}

TEST(Mtp2Reception, RepeatedUnitsAreLoggedOnceAndStatusChangesAlways) {
    KMtp2Bench b;
    b.BringIntoService();
    const int before = CountLines("SU <- BSN=127|BIB=1|FSN=127|FIB=1|LI=00 FISU");
    for (int i = 0; i < 10; ++i)
        b.Receive(Fisu(127, 1, 127, 1));
    b.Receive(Msu(127, 1, 0, 1, Payload(3, 9)));
    for (int i = 0; i < 10; ++i)
        b.Receive(Fisu(127, 1, 127, 1));
    EXPECT_EQ(CountLines("SU <- BSN=127|BIB=1|FSN=127|FIB=1|LI=00 FISU     | "), before + 1);
    EXPECT_EQ(CountLines("SU <- BSN=127|BIB=1|FSN=000|FIB=1|LI=03 MSU      | FF 80 03 85 0A 0B"),
              1);
    const int sipo = CountLines("LSSU=SIPO");
    b.Receive(Lssu(127, 1, 127, 1, SIPO));
    b.Receive(Lssu(127, 1, 127, 1, SIPO));
    b.Receive(Lssu(127, 1, 127, 1, SIB));
    EXPECT_EQ(CountLines("LSSU=SIPO"), sipo + 1);
    EXPECT_EQ(CountLines("LI=02 LSSU= SIB| "), 1);
}
