// MFC register signalling of the host-run R2 channel, scripted: the test
// plays the far register tone by tone (a signal's start, then its end).

#include <gtest/gtest.h>

#include "VX9/E1/tests/KSoftR2TestSupport.h"

using namespace r2test;
using State = KSoftR2Channel::LineStates;

namespace {

// Event code of a single received digit; its addInfo holds the digit as a character, so signal 10
// arrives as '0'.
constexpr int kDialedDigit = 16;

// Every exchange is compelled: one side holds its tone until the other answers, then both fall
// silent in turn. The helpers return the tones as "M" and the signal number, with "M0" for
// silence, so a complete step normally reads as an answer followed by "M0".
class KSoftR2Register : public KSoftR2Fixture {
protected:
    // An incoming seizure on channel 0: acknowledged, MFC on.
    void Seize() {
        // The order is checked as well: the seizure is acknowledged on the line bits before the
        // MFC receiver is switched on.
        Line("0001");
        ASSERT_EQ(Take(), (Sent{"L1101", "mode1"}));
        ASSERT_EQ(Codes(), std::vector<int>{kceSeizureStart});
    }
    // A forward signal: what the register answered when it started and when
    // it ended.
    Sent Forward(uint8_t signal) {
        // Take is called after the start and again after the end of the tone, and the two results
        // are joined in that order.
        Mfc(signal);
        Sent answer = Take();
        Mfc(0);
        for (std::string& s : Take())
            answer.push_back(s);
        return answer;
    }
    // Outgoing call of channel 0, seizure acknowledged, first digit on.
    void Dial(const std::string& params) {
        // The tone of the first digit is thrown away with the rest. After dialling 12, the first
        // backward A-1 therefore yields "M0" and then "M2", the second digit.
        ASSERT_EQ(MakeCall(params), ksSuccess);
        Line("1101");
        Events();
        Take();
    }
    // A backward signal: what the outgoing register sent at its start and
    // at its end.
    Sent Backward(uint8_t signal) { return Forward(signal); }
};

TEST_F(KSoftR2Register, BrazilIncomingRegisterAsksTheIdentityAfterTheFirstDigitAndOffersTheCall) {
    Seize();
    EXPECT_EQ(Forward(1), (Sent{"M5", "M0"})) << "first digit: A-5, category please";
    EXPECT_EQ(Forward(1), (Sent{"M5", "M0"})) << "category: A-5, identity please";
    EXPECT_EQ(Forward(5), (Sent{"M5", "M0"})) << "identity digit: A-5, next";
    EXPECT_EQ(Forward(10), (Sent{"M5", "M0"}));
    EXPECT_EQ(Forward(15), (Sent{"M1", "M0"})) << "end of identity: A-1, next digit";
    EXPECT_EQ(Forward(2), (Sent{"M1", "M0"}));
    EXPECT_EQ(Forward(3), (Sent{"M1", "M0"}));
    EXPECT_EQ(Forward(4), (Sent{"M3", "M0"})) << "fourth digit: A-3, end of number";
    EXPECT_EQ(Codes(), std::vector<int>{});

    // With the fourth digit the number is complete, but the call is offered only now, when the
    // category has arrived. Signal 10 was the digit 0, so the identity 5, 10 reads "50".
    Mfc(1);  // the category after A-3
    const auto offered = Events();
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].code, kceNewCall);
    EXPECT_EQ(offered[0].addInfo, 1);
    EXPECT_EQ(offered[0].params, "dest_addr=\"1234\" orig_addr=\"50\" r2_categ_a=1");
    EXPECT_EQ(Take(), (Sent{"M1"})) << "the default group-B condition B-1 at once";

    Mfc(0);
    EXPECT_EQ(Take(), (Sent{"M0"}));
    // The register stays on for 100 ms after the last tone has ended; switching to ring-back
    // earlier would cut into the exchange.
    Advance(99);
    EXPECT_EQ(Take(), Sent{});
    Advance(1);
    EXPECT_EQ(Take(), (Sent{"mode0", "cadence 1000,4000"})) << "B-1 is free: ring-back";

    ASSERT_EQ(Channel(0).Connect(nullptr), ksSuccess);
    EXPECT_EQ(Take(), (Sent{"L0101"}));
    EXPECT_EQ(Codes(), std::vector<int>{kceConnect});

    EXPECT_EQ(Disconnect("r2_type=\"force\""), ksSuccess);
    EXPECT_EQ(Take(), (Sent{"L0001"})) << "forced release, 81";
    EXPECT_EQ(Channel(0).GetLineState(), State::Releasing);
    EXPECT_EQ(Codes(), std::vector<int>{}) << "free only once the far end is idle";
    Line("1001");
    EXPECT_EQ(Codes(), std::vector<int>{kceChannelFree});
    EXPECT_EQ(Channel(0).GetLineState(), State::Idle);
}

TEST_F(KSoftR2Register, MexicoAsksTheIdentityWithA6AndAnswersItsDigitsWithA1) {
    Start(KR2Setup::In(KR2Country::Mexico));
    Seize();
    EXPECT_EQ(Forward(7), (Sent{"M6", "M0"}));
    EXPECT_EQ(Forward(2), (Sent{"M1", "M0"})) << "category: A-1 asks the identity";
    EXPECT_EQ(Forward(3), (Sent{"M1", "M0"}));
    EXPECT_EQ(Forward(15), (Sent{"M1", "M0"}));
    // State 5 is where the register collects the remaining digits of the called number: the signal
    // 15 ended the identity and was not stored as a digit of it.
    EXPECT_EQ(Channel(0).GetRegisterState(), 5u);
    EXPECT_STREQ(Channel(0).GetCallingNumber(), "3");
}

// In VE A-5 asks the category and A-9 the next digit of the identity: once
// the category is in, even the first digit is asked with A-9, so that the
// category does not come again as a digit of the identity.
TEST_F(KSoftR2Register, VenezuelaAsksEveryDigitOfTheIdentityWithA9) {
    Start(KR2Setup::In(KR2Country::Venezuela));
    Seize();
    EXPECT_EQ(Forward(7), (Sent{"M5", "M0"})) << "first digit: A-5, category please";
    EXPECT_EQ(Forward(1), (Sent{"M9", "M0"})) << "category: A-9, first identity digit please";
    EXPECT_EQ(Forward(3), (Sent{"M9", "M0"}));
    EXPECT_EQ(Forward(4), (Sent{"M9", "M0"}));
    EXPECT_EQ(Forward(15), (Sent{"M1", "M0"})) << "end of identity: A-1, next digit";
    EXPECT_EQ(Channel(0).GetRegisterState(), 5u);
    EXPECT_STREQ(Channel(0).GetCallingNumber(), "34");
}

TEST_F(KSoftR2Register, WithoutAGroupBConditionTheApplicationAnswersOrCongestionIsPulsed) {
    for (bool ringBack : {false, true}) {
        SCOPED_TRACE(ringBack ? "CM_RINGBACK" : "no answer");
        // Position 9 lies beyond the four digits of the number, so the identity is never asked for
        // and the digits are all answered with A-1.
        Start(KR2Setup().Profile("{Type: R2, IdentityRequestPosition: 9}"));
        // 255 removes the default group-B condition. Without this the register would answer the
        // category with B-1 by itself and leave nothing to decide.
        ASSERT_EQ(LineCondition(128, 255), ksSuccess);
        Seize();
        for (uint8_t digit : {1, 2, 3})
            EXPECT_EQ(Forward(digit), (Sent{"M1", "M0"}));
        EXPECT_EQ(Forward(4), (Sent{"M3", "M0"}));
        Mfc(1);
        EXPECT_EQ(Codes(), std::vector<int>{kceNewCall});
        EXPECT_EQ(Take(), Sent{}) << "the application decides";
        if (ringBack) {
            // Ring-back answers with B-1 and also ends the wait: after the full 7250 ms no
            // congestion signal follows.
            EXPECT_EQ(RingBack(""), ksSuccess);
            EXPECT_EQ(Take(), (Sent{"M1"}));
            Advance(7250);
            EXPECT_EQ(Take(), Sent{});
            continue;
        }
        Advance(7249);
        EXPECT_EQ(Take(), Sent{});
        Advance(1);
        EXPECT_EQ(Take(), (Sent{"M4"})) << "congestion, pulsed";
        // A pulsed signal lasts 400 ms by the timer, whereas a compelled one ends with the far
        // end's tone.
        Advance(399);
        EXPECT_EQ(Take(), Sent{});
        Advance(1);
        EXPECT_EQ(Take(), (Sent{"M0"}));
    }
}

TEST_F(KSoftR2Register, ASignalThatFitsNoIncomingStateGivesCongestion) {
    Seize();
    EXPECT_EQ(Forward(1), (Sent{"M5", "M0"}));
    EXPECT_EQ(Forward(1), (Sent{"M5", "M0"}));
    Mfc(11);  // not an identity digit, not its end
    EXPECT_EQ(Take(), (Sent{"M4"}));
    // The far tone 11 is still on, so it is the 400 ms of the pulse that end the answer here.
    Advance(400);
    EXPECT_EQ(Take(), (Sent{"M0"}));
}

TEST_F(KSoftR2Register, BrazilRefusesACollectCallWithTheConfiguredSignalAndPlaysBusy) {
    Start(KR2Setup()
              .Profile("{Type: R2, IdentityRequestPosition: 9}")
              .Features("  DropCollectCalls:\n    '*.*': {AutoBlock: yes, BlockResponse: 'Busy'}\n"));
    Channel(0).SetChannelResources(Channel(0).GetGroup()->GetConfig());
    Seize();
    for (uint8_t digit : {1, 2, 3})
        Forward(digit);
    EXPECT_EQ(Forward(4), (Sent{"M3", "M0"}));
    // The configured response 'Busy' translates to group-B signal 2, which replaces the default
    // B-1. Busy tone follows in the cadence 250,250 instead of the ring-back cadence.
    Mfc(8);  // category 8: a collect call
    EXPECT_EQ(Take(), (Sent{"M2"})) << "group-B 2 refuses it";
    Mfc(0);
    Advance(100);
    EXPECT_EQ(Take(), (Sent{"M0", "mode0", "cadence 250,250"}));
    // The command reports success although it has no effect, as the caller has already been given
    // the refusal.
    EXPECT_EQ(RingBack(""), ksSuccess);
    EXPECT_EQ(Take(), Sent{}) << "nothing goes out after a refusal";
}

TEST_F(KSoftR2Register, WithoutEndOfNumberSignalTheOutgoingRegisterWaitsForA3ThenSendsTheCategory) {
    Dial("dest_addr=\"12\" orig_addr=\"34\"");
    EXPECT_EQ(Backward(1), (Sent{"M0", "M2"}));
    EXPECT_EQ(Backward(1), (Sent{"M0"})) << "number exhausted, DestEoNStandard 0 sends nothing";
    Advance(15000);
    EXPECT_EQ(Codes(), std::vector<int>{});
    EXPECT_EQ(Backward(3), (Sent{"M0", "M1"})) << "A-3: the category";
    // Brings the total to 16000 ms, past the 15250 ms end-of-number wait. A timer still running
    // after A-3 would have failed the call here.
    Advance(1000);
    EXPECT_EQ(Codes(), std::vector<int>{}) << "the end-of-number wait is over";
    EXPECT_EQ(Channel(0).GetRegisterState(), 9u);
}

TEST_F(KSoftR2Register, TheEndOfNumberWaitFailsTheCallWhenNoBackwardSignalComes) {
    Dial("dest_addr=\"1\"");
    EXPECT_EQ(Backward(1), (Sent{"M0"}));
    // The wait is 15250 ms: silent one millisecond before, then a channel failure with addInfo 5,
    // the value used for register timeouts.
    Advance(15249);
    EXPECT_EQ(Codes(), std::vector<int>{});
    Advance(1);
    EXPECT_EQ(Events(), (std::vector<KSeen>{{0, kceChannelFail, 5, ""}}));
    EXPECT_EQ(Take().front(), "L1101");
}

TEST_F(KSoftR2Register, TheOutgoingRegisterActsOnGroupBByCountry) {
    // The same signal can mean opposite things: B-1 completes the call in Brazil but fails it in
    // Argentina, where B-6 is the success. The event carries the signal as received, not its
    // generic meaning.
    const struct {
        uint32_t country;
        uint8_t signal;
        int event;
        int counter;  // statistics counter incremented, -1 none
    } cases[] = {
        {KR2Country::Brazil, 2, kceCallFail, 7},   {KR2Country::Brazil, 4, kceCallFail, 13},
        {KR2Country::Brazil, 1, kceCallSuccess, -1}, {KR2Country::Argentina, 6, kceCallSuccess, -1},
        {KR2Country::Argentina, 1, kceCallFail, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(KR2Country::MfcCountryToString(c.country)) + " B-" +
                     std::to_string(c.signal));
        Start(KR2Setup::In(c.country));
        Dial("dest_addr=\"1\"");
        // A-3 moves the register to group B and makes it send the caller's category, so the signal
        // that follows is read as the state of the called line.
        EXPECT_EQ(Backward(3), (Sent{"M0", "M" + std::to_string(Channel(0).GetCallerCategory())}));
        Mfc(c.signal);
        EXPECT_EQ(Events(), (std::vector<KSeen>{{0, c.event, c.signal, ""}}));
        if (c.counter >= 0) {
            EXPECT_EQ(Channel(0).GetStatistic(c.counter), 1u);
            EXPECT_EQ(Take(), (Sent{"M0", "L1001", "mode0"})) << "the line goes idle";
            continue;
        }
        EXPECT_EQ(Take(), (Sent{"M0"}));
        if (c.event == kceCallFail)
            continue;
        Mfc(0);
        EXPECT_EQ(Take(), (Sent{"mode0"})) << "the exchange is over";
        // The called party has 90250 ms to answer. When they run out, the register exchange is
        // long over and the line is cleared forward.
        Advance(90249);
        EXPECT_EQ(Codes(), std::vector<int>{});
        Advance(1);
        EXPECT_EQ(Codes(), std::vector<int>{kceNoAnswer});
        EXPECT_EQ(Take(), (Sent{"L1001"})) << "clear-forward, 57";
        EXPECT_EQ(Channel(0).GetLineState(), State::ClearForward);
    }
}

TEST_F(KSoftR2Register, A6CompletesTheCallInArgentinaWithoutGroupB) {
    Start(KR2Setup::In(KR2Country::Argentina));
    Dial("dest_addr=\"1\"");
    // No category goes out in between: after A-6 there is just silence, and the line waits for the
    // answer bits with its register switched off.
    Mfc(6);
    EXPECT_EQ(Take(), (Sent{"M0"}));
    Mfc(0);
    EXPECT_EQ(Events(), (std::vector<KSeen>{{0, kceCallSuccess, 6, ""}}));
    EXPECT_EQ(Take(), (Sent{"M0", "mode0"}));
    Line("0101");
    EXPECT_EQ(Codes(), std::vector<int>{kceConnect});
}

TEST_F(KSoftR2Register, ANewToneWhileTheEndOfABackwardToneIsAwaitedFailsTheCall) {
    Dial("dest_addr=\"12\"");
    Mfc(1);
    EXPECT_EQ(Take(), (Sent{"M0"}));
    // Signal 5 starts without a silence after signal 1. The register has stopped its own tone and
    // expects just that silence, so the exchange is out of step and cannot go on.
    Mfc(5);
    EXPECT_EQ(Events(), (std::vector<KSeen>{{0, kceChannelFail, 2, ""}}));
    EXPECT_EQ(Take().front(), "L1101") << "the failure code, 109";
    EXPECT_EQ(Channel(0).GetLineState(), State::Failed);
    // The received bits are still 1101, so after the 2000 ms the line waits in Releasing and does
    // not become Idle.
    Advance(2000);
    EXPECT_EQ(Channel(0).GetLineState(), State::Releasing) << "recovered, far end not idle";
}

TEST_F(KSoftR2Register, ABackwardSignalThatNeverEndsTimesOut) {
    Dial("dest_addr=\"12\"");
    Mfc(1);
    Take();
    // The limit for a tone that does not end is 20250 ms, and its expiry is reported with addInfo
    // 5 like the other register timeouts.
    Advance(20249);
    EXPECT_EQ(Codes(), std::vector<int>{});
    Advance(1);
    EXPECT_EQ(Events(), (std::vector<KSeen>{{0, kceChannelFail, 5, ""}}));
    Advance(2000);
    EXPECT_EQ(Channel(0).GetLineState(), State::Releasing);
}

}  // namespace

namespace {

TEST_F(KSoftR2Register, WithoutADigitCountEachDigitIsReportedAndSilenceEndsTheNumber) {
    Start(KR2Setup()
              .Profile("{Type: R2, IdentityRequestPosition: 9}")
              .System("  IncomingDigitsCount: {'*.*': 0}\n"));
    Seize();
    EXPECT_EQ(Forward(4), (Sent{"M1", "M0"}));
    EXPECT_EQ(Forward(10), (Sent{"M1", "M0"}));
    EXPECT_EQ(Events(), (std::vector<KSeen>{{0, kDialedDigit, '4', ""}, {0, kDialedDigit, '0', ""}}));
    // Counted from the last digit, 7250 ms of silence end the number. The A-3 has no tone to
    // answer at that moment and is therefore pulsed for 400 ms.
    Advance(7249);
    EXPECT_EQ(Take(), Sent{});
    Advance(1);
    EXPECT_EQ(Take(), (Sent{"M3"})) << "a pulsed A-3 ends the number";
    Advance(400);
    EXPECT_EQ(Take(), (Sent{"M0"}));
    Mfc(1);
    const auto offered = Events();
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].params, "dest_addr=\"40\" orig_addr=\"\" r2_categ_a=1");
    EXPECT_EQ(Take(), (Sent{"M1"}));
}

TEST_F(KSoftR2Register, TheApplicationEndsTheNumberWithEndOfNumber) {
    Start(KR2Setup()
              .Profile("{Type: R2, IdentityRequestPosition: 9}")
              .System("  IncomingDigitsCount: {'*.*': 0}\n"));
    Seize();
    // The digit's tone is left on and its A-1 is thrown away, so the "M3" below comes from the
    // EndOfNumber command alone. State 8 then awaits the category.
    Mfc(7);
    Take();
    ASSERT_EQ(Channel(0).EndOfNumber(), ksSuccess);
    EXPECT_EQ(Take(), (Sent{"M3"}));
    EXPECT_EQ(Channel(0).GetRegisterState(), 8u);
}

TEST_F(KSoftR2Register, TheCallingNumberOfAnOutgoingCallStartsWithTheCentralOfficePrefix) {
    Start(KR2Setup().System("  CentralOfficePrefix: {'*.*': '0'}\n"));
    ASSERT_EQ(MakeCall("dest_addr=\"1\" orig_addr=\"12\""), ksSuccess);
    // The prefix '0' goes before the given 12 and makes "012"; the dialled number stays as it was
    // given.
    EXPECT_STREQ(Channel(0).GetCallingNumber(), "012");
    EXPECT_STREQ(Channel(0).GetDialledNumber(), "1");
}

}  // namespace
