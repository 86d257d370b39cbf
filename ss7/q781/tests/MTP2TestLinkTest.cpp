#include <gtest/gtest.h>

#include "vx9results.h"
#include "ss7/SS7Primitives.h"
#include "ss7/q781/ReceptionControlTest.h"
#include "ss7/q781/TransmissionControlTest.h"
#include "KQ781TestSupport.h"

using namespace q781test;

namespace {

// A test link on link a's configuration, its blocks started.
struct TestLinkBench : KQ781Bench {
    explicit TestLinkBench(const std::string& keys = "") : KQ781Bench(keys) {
        link = std::make_unique<MTP2Test>(Configuration(), "a", 0, &stack);
        link->SetMtp3(&level3);
        // The thread's first request comes at once; after it the thread
        // sleeps for the whole test.
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (link->TransmissionDue() && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        link->Start_Prepare();
    }
    ~TestLinkBench() { link.reset(); }
    // The trace lines of link a in the test link's log.
    static int Traced(const std::string& text) { return CountIn("ss7_test", text); }

    KLevel3Recorder level3;
    std::unique_ptr<MTP2Test> link;
};

}  // namespace

TEST(Q781TestLink, TraceWritesAUnitOnlyWhenItDiffersFromTheLastOfItsDirection) {
    TestLinkBench b;
    const std::string fisu = "a| SU <- BSN=005|BIB=1|FSN=009|FIB=0|LI=00 FISU     | ";
    const std::string sin = "a| SU <- BSN=005|BIB=1|FSN=009|FIB=0|LI=02 LSSU= SIN| ";
    const std::string sie = "a| SU <- BSN=005|BIB=1|FSN=009|FIB=0|LI=02 LSSU= SIE| ";
    const int fisusBefore = b.Traced(fisu), sinsBefore = b.Traced(sin), siesBefore = b.Traced(sie);
    for (int i = 0; i < 3; ++i)
        b.Receive(*b.link, Fisu(5, 1, 9, 0));
    EXPECT_EQ(b.Traced(fisu), fisusBefore + 1);
    // An LSSU after a FISU of the same header, and a change of status.
    b.Receive(*b.link, Bytes{0x85, 0x09, 2, SIN, 0});
    b.Receive(*b.link, Bytes{0x85, 0x09, 2, SIN, 0});
    b.Receive(*b.link, Bytes{0x85, 0x09, 2, SIE, 0});
    EXPECT_EQ(b.Traced(sin), sinsBefore + 1);
    EXPECT_EQ(b.Traced(sie), siesBefore + 1);
    // The sent direction has a memory of its own.
    b.link->txc().Send(SIOS);
    EXPECT_EQ(b.capture.Sent(), (std::vector<Bytes>{{0xFF, 0xFF, 2, SIOS, 0}}));
    EXPECT_GE(b.Traced("a| SU -> BSN=127|BIB=1|FSN=127|FIB=1|LI=02 LSSU=SIOS| "), 1);
}

TEST(Q781TestLink, PassiveLinkTracesOnlyWhatItSends) {
    TestLinkBench b(", Passive: true");
    const std::string received = "a| SU <- BSN=033|BIB=0|FSN=044|FIB=0|LI=00";
    b.Receive(*b.link, Fisu(33, 0, 44, 0));
    EXPECT_EQ(b.Traced(received), 0);
    b.link->txc().SendFISU_Now();
    EXPECT_GE(b.Traced("a| SU -> BSN=127|BIB=1|FSN=127|FIB=1|LI=00 FISU"), 1);
}

TEST(Q781TestLink, IndicationsToLevel3) {
    TestLinkBench b;
    const uint8_t data[25] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8,
                              0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1,
                              0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8};
    EXPECT_EQ(b.link->SendToMTP3(SS7OP_IN_SERVICE), 0);
    EXPECT_EQ(b.link->SendToMTP3(SS7OP_RECEIVED_MESSAGE, data, 4), 0);
    EXPECT_EQ(b.level3.Indications(), (std::vector<int>{18, 19}));
    EXPECT_EQ(b.link->SendToMTP3(SS7OP_MTP_TRANSFER_IND, data, sizeof data), ksNotFound);
    const auto warnings = LinesWith("ss7_test", "SendToMTP3 invalid msg: 20: ");
    ASSERT_FALSE(warnings.empty());
    EXPECT_NE(warnings.back().find("invalid msg: 20: A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3"),
              std::string::npos);
    EXPECT_EQ(warnings.back().find("B4"), std::string::npos);
    b.link->SetMtp3(nullptr);
    const int lines = CountIn("ss7_test", "SendToMTP3 invalid msg");
    EXPECT_EQ(b.link->SendToMTP3(SS7OP_MTP_TRANSFER_IND, data, 4), ksFail);
    EXPECT_EQ(b.link->SendToMTP3(SS7OP_IN_SERVICE), ksFail);
    EXPECT_EQ(CountIn("ss7_test", "SendToMTP3 invalid msg"), lines);
}

TEST(Q781TestLink, RestartingATimerStopsItFirst) {
    TestLinkBench b;
    b.link->StartTimer(T7);
    b.link->StartTimer(T7);
    const auto lines = LinesWith("ss7_test", "a| ");
    const int stop = LineIndex(lines, "StopTimer    T7");
    ASSERT_GE(stop, 0);
    EXPECT_GT(LineIndex(lines, "StartTimer   T7 (1000ms)", stop), stop);
    EXPECT_EQ(b.timers.Pending(), 1u);
    // T7 expiry is a link failure: SIOS, level 3 told, reception stopped.
    ASSERT_EQ(b.FireAll(1000), 1);
    EXPECT_EQ(b.level3.Indications(), std::vector<int>{15});
    EXPECT_FALSE(b.link->rc().IsStarted());
    EXPECT_EQ(b.link->txc().StoredStatus(), SIOS);
}

TEST(Q781TestLink, OneUnitPerLineFreeAndOnlyWhileStarted) {
    TestLinkBench b;
    b.link->txc().Send(SIO);
    b.link->TransmissionRequest();
    b.link->TransmissionRequest();
    EXPECT_EQ(b.capture.Sent().size(), 1u);
    b.link->CanTransmit();
    b.link->TransmissionRequest();
    EXPECT_EQ(b.capture.Sent().size(), 2u);
    EXPECT_GE(CountIn("ss7_test", "a| Send (SIO)"), 1);
    b.link->txc().Stop();
    b.link->CanTransmit();
    b.link->TransmissionRequest();
    EXPECT_EQ(b.capture.Sent().size(), 2u);
}

TEST(Q781TestLink, StatusFieldFollowsLssuLengthAndImmediateUnits) {
    TestLinkBench b(", LssuLength: 1");
    b.link->txc().Send(SIN);
    b.link->txc().SendNow(0, 0, true);
    b.link->txc().SendNow(7, 7, true);
    b.link->txc().SendNow(6, 0, false);
    b.link->txc().SendMSU_Now("AABBCCDDEEFF");
    Bytes msu = {0xFF, 0xFF, 12};
    for (char c : std::string("AABBCCDDEEFF"))
        msu.push_back(uint8_t(c));
    EXPECT_EQ(b.capture.Sent(), (std::vector<Bytes>{{0xFF, 0xFF, 1, SIN},
                                                    {0xFF, 0xFF, 0},
                                                    {0xFF, 0xFF, 2, 7, 7},
                                                    {0xFF, 0xFF, 1, 6},
                                                    msu}));
}

TEST(Q781TestLink, ReceivedHeaderIsKeptAndLinkQueriesAreNotAvailable) {
    TestLinkBench b;
    b.Receive(*b.link, Bytes{0x05, 0x8A, 2, SIO, 0});
    EXPECT_EQ(b.link->vars.BSNR, 5);
    EXPECT_EQ(b.link->vars.BIBR, 0);
    EXPECT_EQ(b.link->vars.FSNR, 10);
    EXPECT_EQ(b.link->vars.FIBR, 1);
    char answer[16] = "untouched";
    EXPECT_EQ(b.link->QueryLink("device", answer, sizeof answer), ksNotAvailable);
    EXPECT_STREQ(answer, "untouched");
    b.link->FlushBuffers();
    EXPECT_GE(CountIn("ss7_test", "FlushBuffers called in invalid stt: Out Of Service"), 1);
}
