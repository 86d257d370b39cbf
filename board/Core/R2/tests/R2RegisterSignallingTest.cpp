// The register signalling of a board R2 channel: the compelled MFC cycles
// of the incoming and the outgoing register in the country variants, the
// group B signals, congestion, the number's limits and the cadences played
// to the caller.
#include <gtest/gtest.h>

#include "board/Core/R2/tests/KR2TestSupport.h"

namespace board::test {
namespace {

using namespace KRiviz;

// One compelled cycle: the other side's signal and what the channel
// answers with (0: nothing).
struct Cycle {
    uint32_t in;
    uint32_t out;
};

class R2RegisterSignallingTest : public KR2Test {
protected:
    static constexpr uint32_t In = 3;  // the incoming calls' channel

    void Country(int32_t variant) {
        ApplyProfile(0, [&](KRemoteR2Profile& p) { p.MfcPatternCountry = variant; });
    }
    void SeizedIncomingCall() {
        BringUp(In);
        Remote(In, Seize);
        port.Forget();
    }
    // The caller's forward signals, each on and then off; the channel's
    // backward signals as they start (the silences that end them left out).
    Strings RunIncoming(const std::vector<uint32_t>& forward) {
        Strings answers;
        for (uint32_t signal : forward) {
            manager->MfcDetected(In, signal);
            for (const std::string& a : Actions("mfc"))
                answers.push_back(a);
            manager->MfcDetected(In, 0);
            for (const std::string& a : Actions("mfc"))
                if (a != "3 back 0")
                    answers.push_back(a + " at the end");
        }
        return answers;
    }
    static Strings Backward(const std::vector<uint32_t>& signals) {
        Strings texts;
        for (uint32_t s : signals)
            texts.push_back("3 back " + std::to_string(s));
        return texts;
    }
    // An outgoing call on channel 0, acknowledged: the first forward signal.
    Strings SeizedOutgoingCall(const char* b, const char* a, uint8_t category) {
        BringUp(0);
        MakeCall(0, b, a, category);
        Remote(0, Busy11);
        Strings first = Actions("mfc");
        Events();
        return first;
    }
    // The called side's backward signals, each on and then off; the
    // forward signals the channel sends, as they start.
    Strings RunOutgoing(const std::vector<uint32_t>& backward) {
        Strings sent;
        for (uint32_t signal : backward) {
            manager->MfcDetected(0, signal);
            for (const std::string& a : Actions("mfc"))
                if (a != "0 fwd 0")
                    sent.push_back(a + " at the start");
            manager->MfcDetected(0, 0);
            for (const std::string& a : Actions("mfc"))
                sent.push_back(a);
        }
        return sent;
    }
};

TEST_F(R2RegisterSignallingTest, AnIncomingCallCollectsTheNumbersInEachVariant) {
    // B-number 1234, identity asked after digit 1: the category, A digits
    // 5 and 6 with the end of identification, then digits 2 to 4 and the
    // group II category.
    const std::vector<uint32_t> caller = {1, 2, 5, 6, 15, 2, 3, 4, 1};
    const struct {
        int32_t variant;
        std::vector<uint32_t> answers;
    } cases[] = {
        {0, {5, 5, 5, 5, 1, 1, 1, 3}},
        {1, {6, 1, 1, 1, 1, 1, 1, 3}},
        {2, {5, 5, 5, 5, 1, 1, 1, 3}},
        {5, {5, 5, 9, 9, 1, 1, 1, 3}},
    };
    for (const auto& c : cases) {
        Country(c.variant);
        SeizedIncomingCall();
        EXPECT_EQ(RunIncoming(caller), Backward(c.answers)) << c.variant;
        EXPECT_EQ(Events(), Strings{"NEW_CALL 0/3 cat=1 B=1234 A=56"}) << c.variant;
        EXPECT_EQ(Channel(In).Register(), R2Channel::RegNewCall);
        RemoteClears(In);
    }
}

TEST_F(R2RegisterSignallingTest, WithoutADigitCountEveryDigitIsReportedAndTheTimerEndsTheNumber) {
    ApplyProfile(0, [](KRemoteR2Profile& p) {
        p.IncomingDigitsCount = 0;
        p.IdentityRequestPosition = 9;
        p.ForwardMfcReceptionTimeout = 1000;
    });
    SeizedIncomingCall();
    EXPECT_EQ(RunIncoming({7, 10}), Backward({1, 1}));
    EXPECT_EQ(Events(), (Strings{"DIALED_DIGIT 0/3 7", "DIALED_DIGIT 0/3 0"}));
    Elapse(1025);
    EXPECT_EQ(Actions("mfc"), Strings{"3 back 3"}) << "A-3 as a pulse";
    Elapse(150);
    EXPECT_EQ(Actions("mfc"), Strings{"3 back 0"});
    EXPECT_EQ(RunIncoming({1}), Strings{});
    EXPECT_EQ(Events(), Strings{"NEW_CALL 0/3 cat=1 B=70 A="});
}

TEST_F(R2RegisterSignallingTest, TheNumberStaysWithinTwentyDigits) {
    ApplyProfile(0, [](KRemoteR2Profile& p) {
        p.IncomingDigitsCount = 0;
        p.IdentityRequestPosition = 30;
    });
    SeizedIncomingCall();
    std::vector<uint32_t> digits(25, 8);
    RunIncoming(digits);
    Strings events = Events();
    EXPECT_EQ(events.size(), 20u) << "digits beyond 20 are not taken";
    Channel(In).SendEndOfNumber();
    Elapse(200);
    RunIncoming({1});
    EXPECT_EQ(Events(), Strings{"NEW_CALL 0/3 cat=1 B=" + std::string(20, '8') + " A="});

    // The host's call with a longer number never seizes the line.
    BringUp(0);
    MakeCall(0, "123456789012345678901", "", 1);
    EXPECT_EQ(Actions("cas"), Strings{});
    EXPECT_EQ(Events(), Strings{"SEIZE_RESULT 0/0 ok=0 reason=0"});
    EXPECT_EQ(Channel(0).State(), R2Channel::Idle);
    MakeCall(0, "12345678901234567890", "", 1);
    EXPECT_EQ(Actions("cas"), Strings{"0/0 0001"}) << "20 digits are fine";
}

TEST_F(R2RegisterSignallingTest, AnOutgoingCallSendsTheNumbersOnRequest) {
    // Digit 1 sent on the acknowledgement; A-5 asks for the category, A-5
    // for the A digits, A-1 for the next B digits, A-3 for the group II
    // category.
    EXPECT_EQ(SeizedOutgoingCall("1234", "56", 2), Strings{"0 fwd 1"});
    EXPECT_EQ(Events(), Strings{});
    EXPECT_EQ(RunOutgoing({5, 5, 5, 5, 1, 1, 1, 3}),
              (Strings{"0 fwd 2", "0 fwd 5", "0 fwd 6", "0 fwd 15", "0 fwd 2", "0 fwd 3", "0 fwd 4",
                       "0 fwd 2"}));
    EXPECT_EQ(Channel(0).Register(), R2Channel::RegGroupB);
    // B-1: free in variant 0.
    manager->MfcDetected(0, 1);
    EXPECT_EQ(Events(), Strings{"CALL_SUCCESS 0/0 1"});
    manager->MfcDetected(0, 0);
    EXPECT_EQ(Actions("detect"), Strings{"0 none"}) << "the register has finished";
    manager->MfcDetected(0, 5);
    EXPECT_EQ(Actions("mfc"), Strings{}) << "signals after the end are ignored";
}

TEST_F(R2RegisterSignallingTest, RepeatRequestsStepBackWithinTheNumber) {
    SeizedOutgoingCall("1234", "", 1);
    EXPECT_EQ(RunOutgoing({1, 1, 9, 7, 8, 8}),
              (Strings{"0 fwd 2", "0 fwd 3", "0 fwd 2", "0 fwd 1", "0 fwd 1", "0 fwd 1"}));
}

TEST_F(R2RegisterSignallingTest, TheGroupBSignalMeansFreeOrNotByVariant) {
    const struct {
        int32_t variant;
        uint32_t b;
        const char* event;
    } cases[] = {
        {0, 5, "CALL_SUCCESS 0/0 5"}, {1, 5, "CALL_SUCCESS 0/0 5"}, {2, 5, "CALL_FAIL 0/0 5"},
        {3, 5, "CALL_FAIL 0/0 5"},    {4, 5, "CALL_FAIL 0/0 5"},    {5, 5, "CALL_FAIL 0/0 5"},
        {0, 1, "CALL_SUCCESS 0/0 1"}, {2, 1, "CALL_FAIL 0/0 1"},    {5, 9, "CALL_SUCCESS 0/0 9"},
        {2, 6, "CALL_SUCCESS 0/0 6"}, {0, 4, "CALL_FAIL 0/0 4"},
    };
    for (const auto& c : cases) {
        Country(c.variant);
        SeizedOutgoingCall("1", "", 1);
        RunOutgoing({3});
        manager->MfcDetected(0, c.b);
        EXPECT_EQ(Events(), Strings{c.event}) << c.variant << " B-" << c.b;
        const bool free = std::string(c.event).rfind("CALL_SUCCESS", 0) == 0;
        EXPECT_EQ(Channel(0).State(), free ? R2Channel::Seized : R2Channel::Releasing)
            << c.variant << " B-" << c.b;
        EXPECT_EQ(Channel(0).TimerRunning(R2Channel::SlConnect), free);
        Command(Cmd::R2_DISCONNECT, 0, rozozi::kstring("release"));
        RemoteClears(0);
    }
}

TEST_F(R2RegisterSignallingTest, AnExhaustedNumberWithoutEndSignalWaitsThenFails) {
    ApplyProfile(0, [](KRemoteR2Profile& p) {
        p.DestEoNStandard = 0;
        p.ForwardMfcSendingTimeout = 3000;
    });
    SeizedOutgoingCall("1", "", 1);
    EXPECT_EQ(RunOutgoing({1}), Strings{}) << "nothing more to send";
    Elapse(2950);
    EXPECT_EQ(Events(), Strings{});
    Elapse(75);
    EXPECT_EQ(Events(), Strings{"CHANNEL_FAIL 0/0 5"});
    EXPECT_EQ(Channel(0).State(), R2Channel::Failed);

    // With the end-of-number standard the register sends I-15 instead.
    ApplyProfile(0, [](KRemoteR2Profile& p) { p.DestEoNStandard = 1; });
    Elapse(2100);
    SeizedOutgoingCall("1", "", 1);
    EXPECT_EQ(RunOutgoing({1}), Strings{"0 fwd 15"});
}

TEST_F(R2RegisterSignallingTest, WithoutTheHostsGroupBSignalTheCallerGetsCongestion) {
    SeizedIncomingCall();
    RunIncoming({1, 2, 15, 2, 3, 4, 1});
    EXPECT_EQ(Events(), Strings{"NEW_CALL 0/3 cat=1 B=1234 A="});
    Elapse(6950);
    EXPECT_EQ(Actions("mfc"), Strings{});
    Elapse(75);
    EXPECT_EQ(Actions("mfc"), Strings{"3 back 4"}) << "A-4 at once: nothing being sent";
    Elapse(150);
    EXPECT_EQ(Actions("mfc"), Strings{"3 back 0"});
    RemoteClears(In);

    // The caller's signal still on when the timer expires: silence first,
    // A-4 after the 1000 ms congestion timer.
    SeizedIncomingCall();
    manager->MfcDetected(In, 1);
    EXPECT_EQ(Actions("mfc"), Strings{"3 back 5"});
    Elapse(7000);
    EXPECT_EQ(Actions("mfc"), Strings{"3 back 0"});
    Elapse(975);
    EXPECT_EQ(Actions("mfc"), Strings{});
    Elapse(50);
    EXPECT_EQ(Actions("mfc"), Strings{"3 back 4"});
}

TEST_F(R2RegisterSignallingTest, TheHostsGroupBSignalPicksTheCadenceAfterTheCategoryEnds) {
    const struct {
        uint8_t b;
        const char* cadence;
    } cases[] = {
        {1, "3 1000/4000"},
        {4, "3 250/250"},
        {3, "3 750/250/250/250"},
        {2, "3 250/250"},
    };
    ApplyProfile(0, [](KRemoteR2Profile& p) { p.DisconnectConfirmationTime = 3000; });
    for (const auto& c : cases) {
        SeizedIncomingCall();
        RunIncoming({1, 2, 15, 2, 3, 4});
        manager->MfcDetected(In, 1);  // the group II category, still on
        EXPECT_EQ(Actions("mfc"), Strings{});
        Command(Cmd::R2_CONNECT, In);
        Command(Cmd::R2_RINGBACK, In, rozozi::KPlainData<uint8_t>(c.b));
        EXPECT_EQ(Actions("mfc"), Strings{"3 back " + std::to_string(c.b)});
        manager->MfcDetected(In, 0);
        EXPECT_EQ(Actions("cadence"), Strings{}) << int(c.b);
        Elapse(125);
        EXPECT_EQ(Actions("cadence"), Strings{c.cadence}) << int(c.b);
        // The host answered meanwhile: the answer follows the register.
        EXPECT_EQ(Channel(In).State(), R2Channel::Answered) << int(c.b);
        Elapse(3000);
        // A busy called party (B-4) releases the call after the disconnect
        // confirmation time.
        EXPECT_EQ(Channel(In).State(), c.b == 4 ? R2Channel::Releasing : R2Channel::Answered)
            << int(c.b);
        RemoteClears(In);
    }
}

}  // namespace
}  // namespace board::test

namespace board::test {
namespace {

TEST_F(R2RegisterSignallingTest, TheMfcLogTellsDirectionGroupAndSide) {
    Channel(In).SetSignalingLog(true);
    KLogger::OverwriteOption(klsR2, klR2Signaling);
    SeizedIncomingCall();
    manager->MfcDetected(In, 1);  // digit 1: group I received
    manager->MfcDetected(In, 0);
    manager->MfcDetected(In, 2);  // the category asked for: group II received
    Strings logs;
    for (const auto& e : port.TakeEvents())
        if (e.code == KRiviz::Evt::R2_MFC_LOG)
            logs.push_back(EventText(e));
    KLogger::ReleaseOverwrittenOption(klsR2);
    // Incoming side (11), received (bit 4), group II and B (bit 5): once
    // the category is asked for, what is received counts as group II.
    EXPECT_EQ(logs, (Strings{"MFC_LOG 0/3 d1", "MFC_LOG 0/3 c5", "MFC_LOG 0/3 f0", "MFC_LOG 0/3 f2",
                             "MFC_LOG 0/3 c5"}));
}

}  // namespace
}  // namespace board::test
