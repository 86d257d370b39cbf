#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ss7/q781/MTP2_TestCases.h"
#include "ss7/q781/ReceptionControlTest.h"
#include "ss7/q781/TransmissionControlTest.h"
#include "KQ781TestSupport.h"

using namespace q781test;

namespace {

// One test case of the sequence on the bench, driven unit by unit from the
// test: the link under test is b, which is never started, and time is the
// program's virtual clock.
struct CaseBench : KQ781Bench {
    explicit CaseBench(const std::string& test) {
        testCase = CreateQ781TestCase(test, Configuration(), "a", 0, &stack, nullptr);
        // The thread's first request comes at once; after it the thread
        // sleeps for the whole test.
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (testCase->TransmissionDue() && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        testCase->StartTest();
    }
    ~CaseBench() { testCase.reset(); }

    void Lssu(int status) { Receive(*testCase, ss7test::Lssu(127, 1, 127, 1, status)); }
    void Fisu() { Receive(*testCase, ss7test::Fisu(127, 1, 127, 1)); }
    // Moves the tick on; the timers of the bench fire only by hand.
    static void Wait(unsigned ms) { Clock().Advance(ms); }
    config::MTP2TestResult Result() { return testCase->Result(); }
    // The reason of the last failure written for this test.
    std::string LastFailure() {
        const auto lines =
            LinesWith("ss7_q781", "| " + testCase->TestName() + " |Test Fail = Fail ");
        if (lines.empty())
            return "";
        const std::string& line = lines.back();
        return line.substr(line.find("Test Fail = Fail ") + 17);
    }

    std::unique_ptr<MTP2_TestCase> testCase;
};

}  // namespace

TEST(Q781TestCases, EveryTestOfTheSequenceExists) {
    KQ781Bench b;
    for (const Q781TestEntry& entry : kQ781Sequence) {
        auto testCase =
            CreateQ781TestCase(entry.name, b.Configuration(), "a", 0, &b.stack, nullptr);
        ASSERT_TRUE(testCase) << entry.name;
        EXPECT_EQ(testCase->TestName(), entry.name);
        EXPECT_EQ(testCase->Result(), config::kTestNotStarted);
    }
    EXPECT_FALSE(CreateQ781TestCase("1.8", b.Configuration(), "a", 0, &b.stack, nullptr));
}

TEST(Q781TestCases, SequenceArithmeticSelfCheckGivesItsVerdictAtStart) {
    CaseBench b("0.0 - uint7");
    EXPECT_EQ(b.Result(), config::kTestSuccess);
    EXPECT_TRUE(b.testCase->Completion().Wait(0));
}

TEST(Q781TestCases, OutOfServiceLinkSendsSiosWithInitialSequenceValues) {
    struct Case {
        Bytes unit;
        config::MTP2TestResult result;
        const char* reason;
    } cases[] = {
        {{0xFF, 0xFF, 2, SIOS, 0}, config::kTestSuccess, ""},
        {{0x85, 0xFF, 2, SIOS, 0}, config::kTestFail, "(BSN == 127) should be true: received BSN"},
        {{0xFF, 0x7F, 2, SIOS, 0}, config::kTestFail, "(FIB == 1) should be true: received FIB"},
        {{0xFF, 0xFF, 2, SIO, 0}, config::kTestFail, "recvSIO"},
    };
    for (const Case& c : cases) {
        CaseBench b("1.1");
        b.Receive(*b.testCase, c.unit);
        EXPECT_EQ(b.Result(), c.result);
        if (c.result == config::kTestFail) {
            EXPECT_EQ(b.LastFailure(), c.reason);
        }
    }
}

// The windows of 1.2 (T2) and 1.3 (T3) at and beyond their edges.
TEST(Q781TestCases, TimeoutWindowsOfT2AndT3) {
    struct Case {
        const char* test;
        unsigned ms;
        bool passes;
    } cases[] = {
        {"1.2", 4500, true}, {"1.2", 165000, true}, {"1.2", 4499, false}, {"1.2", 165001, false},
        {"1.3", 900, true},  {"1.3", 1650, true},   {"1.3", 899, false},  {"1.3", 1651, false},
    };
    for (const Case& c : cases) {
        CaseBench b(c.test);
        b.Lssu(SIOS);
        b.Lssu(SIO);
        if (std::string(c.test) == "1.3")
            b.Lssu(SIN);
        b.Wait(c.ms);
        b.Lssu(SIOS);
        EXPECT_EQ(b.Result(), c.passes ? config::kTestSuccess : config::kTestFail)
            << c.test << " " << c.ms;
        if (!c.passes && std::string(c.test) == "1.2") {
            EXPECT_EQ(b.LastFailure(), "SIOS with timeout = " + std::to_string(c.ms) +
                                           "ms (should be > 5s && < 150s");
        }
    }
}

TEST(Q781TestCases, NormalProvingThenT1BothJudged) {
    struct Case {
        unsigned t4, t1;
        bool passes;
    } cases[] = {{8200, 45000, true}, {8200, 35999, false}, {10451, 45000, false}};
    for (const Case& c : cases) {
        CaseBench b("1.4");
        b.Lssu(SIOS);
        b.Lssu(SIO);
        EXPECT_EQ(b.testCase->txc().StoredStatus(), SIO);
        b.Lssu(SIN);
        EXPECT_EQ(b.testCase->txc().StoredStatus(), SIN);
        b.Wait(c.t4);
        b.Fisu();
        b.Wait(c.t1);
        b.Lssu(SIOS);
        EXPECT_EQ(b.Result(), c.passes ? config::kTestSuccess : config::kTestFail);
        if (!c.passes) {
            EXPECT_EQ(b.LastFailure(), "SIOS timeout, t1 = " + std::to_string(c.t1) +
                                           "ms (40s < T1 < 50s) , t4 = " + std::to_string(c.t4) +
                                           "ms (7.5s < T4n < 9.5s)");
        }
    }
}

// Repeated units of one kind reach the script once: a link that keeps
// sending SIOS moves 1.2 on by one step only.
TEST(Q781TestCases, RepeatedUnitsAreReportedOnce) {
    CaseBench b("1.2");
    for (int i = 0; i < 5; ++i)
        b.Lssu(SIOS);
    EXPECT_EQ(b.Result(), config::kTestNotCompleted);
    b.Lssu(SIO);
    b.Lssu(SIO);
    EXPECT_EQ(b.Result(), config::kTestNotCompleted);
    // The first FISU after the start is not reported; any later one is.
    b.Fisu();
    EXPECT_EQ(b.Result(), config::kTestFail);
    EXPECT_EQ(b.LastFailure(), "recvFISU on state 3");
}

TEST(Q781TestCases, LssuWithinTheInServiceWaitFails) {
    for (const char* test : {"1.5", "1.6", "1.35"}) {
        CaseBench b(test);
        b.Lssu(SIOS);
        b.Lssu(SIO);
        b.Lssu(SIN);
        b.Fisu();
        EXPECT_EQ(b.timers.Pending(), 1u) << test;
        b.Lssu(SIOS);
        EXPECT_EQ(b.Result(), config::kTestFail) << test;
        EXPECT_EQ(b.LastFailure(), "recvSIOS on state 5") << test;
        // The verdict stopped the test case and with it its timer.
        EXPECT_EQ(b.timers.Pending(), 0u) << test;
    }
}

TEST(Q781TestCases, InServiceWaitSucceedsAtItsTimeout) {
    for (const char* test : {"1.5", "1.35"}) {
        CaseBench b(test);
        b.Lssu(SIOS);
        b.Lssu(SIO);
        b.Lssu(SIN);
        b.Fisu();
        ASSERT_EQ(b.FireAll(2000), 1) << test;
        EXPECT_EQ(b.Result(), config::kTestSuccess) << test;
    }
}

// 1.7: the timer after SIN sends one SIO and goes back to SIN; the FISU
// then comes after a proving period.
TEST(Q781TestCases, SioDuringProvingRestartsTheProvingPeriod) {
    CaseBench b("1.7");
    b.Lssu(SIOS);
    b.Lssu(SIO);
    b.Lssu(SIN);
    b.capture.Clear();
    b.testCase->CanTransmit();
    ASSERT_EQ(b.FireAll(200), 1);
    ASSERT_FALSE(b.capture.Sent().empty());
    EXPECT_EQ(StatusOf(b.capture.Sent().front()), SIO);
    EXPECT_EQ(b.testCase->txc().StoredStatus(), SIN);
    b.Wait(8200);
    b.Fisu();
    EXPECT_EQ(b.Result(), config::kTestSuccess);
}

// A verdict once given holds: a later failure leaves Success and only
// releases the completion again.
TEST(Q781TestCases, FirstVerdictHolds) {
    CaseBench b("1.32");
    b.Lssu(SIOS);
    b.Lssu(SIO);
    b.Lssu(SIN);
    ASSERT_EQ(b.FireAll(1000), 1);
    b.Lssu(SIOS);
    ASSERT_EQ(b.Result(), config::kTestSuccess);
    EXPECT_TRUE(b.testCase->Completion().Wait(0));
    const int failures = CountIn("ss7_q781", "| 1.32 |Test Fail = ");
    b.testCase->SetFail("late");
    EXPECT_EQ(b.Result(), config::kTestSuccess);
    EXPECT_TRUE(b.testCase->Completion().Wait(0));
    EXPECT_EQ(CountIn("ss7_q781", "| 1.32 |Test Fail = "), failures);
    // The stopped test link hands nothing more to the script.
    b.Lssu(SIO);
    EXPECT_EQ(b.Result(), config::kTestSuccess);
}

// 2.1 puts every extraneous unit on the line at once, in order, then an
// MSU, before it stops and restarts the link under test.
TEST(Q781TestCases, ExtraneousUnitsOfTest21) {
    CaseBench b("2.1");
    b.capture.Clear();
    b.Lssu(SIOS);
    Bytes msu = {0xFF, 0xFF, 12};
    for (char c : std::string("AABBCCDDEEFF"))
        msu.push_back(uint8_t(c));
    EXPECT_EQ(b.capture.Sent(), (std::vector<Bytes>{{0xFF, 0xFF, 2, 3, 0},
                                                    {0xFF, 0xFF, 0},
                                                    {0xFF, 0xFF, 2, 1, 0},
                                                    {0xFF, 0xFF, 2, 2, 0},
                                                    {0xFF, 0xFF, 2, 4, 0},
                                                    {0xFF, 0xFF, 2, 5, 0},
                                                    {0xFF, 0xFF, 1, 6},
                                                    {0xFF, 0xFF, 2, 7, 7},
                                                    msu}));
    ASSERT_EQ(b.FireAll(200), 1);
    b.Lssu(SIO);
    b.Lssu(SIN);
    b.Fisu();
    EXPECT_EQ(b.Result(), config::kTestSuccess);
}

// A test case destroyed with a script timer pending cancels it.
TEST(Q781TestCases, ScriptTimerDoesNotOutliveItsTestCase) {
    CaseBench b("2.4");
    b.Lssu(SIOS);
    EXPECT_EQ(b.timers.Pending(), 1u);
    b.testCase.reset();
    EXPECT_EQ(b.timers.Pending(), 0u);
}

TEST(Q781TestCases, EmergencyProvingWindow) {
    struct Case {
        unsigned ms;
        bool passes;
    } cases[] = {{320, true}, {720, true}, {319, false}, {721, false}};
    for (const Case& c : cases) {
        CaseBench b("1.22");
        b.Lssu(SIOS);
        EXPECT_EQ(b.testCase->txc().StoredStatus(), SIO);
        b.Lssu(SIO);
        EXPECT_EQ(b.testCase->txc().StoredStatus(), SIE);
        b.Lssu(SIN);
        b.Wait(c.ms);
        b.Fisu();
        EXPECT_EQ(b.Result(), c.passes ? config::kTestSuccess : config::kTestFail) << c.ms;
        if (!c.passes) {
            EXPECT_EQ(b.LastFailure(),
                      "FISU received, timeout " + std::to_string(c.ms) + "ms (T4e) invalid!");
        }
    }
}

// A timer expiry fails 1.33 and 1.34 in any step; a script without a timer
// of its own ignores it.
TEST(Q781TestCases, TimerExpiryOutsideTheScript) {
    struct Case {
        const char* test;
        config::MTP2TestResult result;
        const char* reason;
    } cases[] = {
        {"1.33", config::kTestFail, "Timeout on state 1"},
        {"1.34", config::kTestFail, "Timeout on state 1"},
        {"1.2", config::kTestNotCompleted, ""},
        {"1.22", config::kTestNotCompleted, ""},
    };
    for (const Case& c : cases) {
        CaseBench b(c.test);
        MTP2_TestCase::MyTimerCallback(b.testCase.get());
        EXPECT_EQ(b.Result(), c.result) << c.test;
        if (c.result == config::kTestFail) {
            EXPECT_EQ(b.LastFailure(), c.reason) << c.test;
        }
    }
}
