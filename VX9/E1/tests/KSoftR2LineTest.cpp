// Line signalling of the host-run R2 channel, scripted: channel 0 talks to
// a far end played by the test through received bits and tone reports.

#include <gtest/gtest.h>

#include "ROzozi/KClock.h"
#include "VX9/Channels/KChannelFactory.h"
#include "VX9/E1/tests/KSoftR2TestSupport.h"

using namespace r2test;
using State = KSoftR2Channel::LineStates;

namespace {

constexpr int kSeizeSuccess = 9;
constexpr int kSeizeFail = 10;

// Line plays the received bits ABCD. Take drains what the channel sent since the last Take, and
// Events and Codes drain one common list of raised events, so a check sees just what happened
// after the previous one.
class KSoftR2Line : public KSoftR2Fixture {
protected:
    // Lets a change of the received bits settle while pulses are timed.
    void Settle(uint32_t n = 0) {
        // Ticks the channel with a time one second ahead of the clock. The clock itself does not
        // move, so timers driven by Advance keep their remaining time.
        const auto now = static_cast<uint32_t>(rozozi::KClock::Current().NowMs());
        Channel(n).SoftTickTimer(now + 1000);
    }
    // An outgoing call of channel 0 whose seizure the far end acknowledged.
    void Seized() {
        // A failed ASSERT leaves this helper but not the test that called it. The last two calls
        // throw away the seizure's own output, so a test starts with nothing pending.
        ASSERT_EQ(MakeCall("dest_addr=\"1234\""), ksSuccess);
        Line("1101");
        ASSERT_EQ(Channel(0).GetLineState(), State::Register);
        Take();
        Events();
    }
};

TEST_F(KSoftR2Line, ADigitalR2GroupOnADeviceWithoutR2OfItsOwnGetsTheHostRunChannel) {
    // typeid compares the exact dynamic type, so a class derived from KSoftR2Channel would not
    // pass.
    EXPECT_EQ(typeid(*device->Ref(0).Channel()), typeid(KSoftR2Channel));
    EXPECT_EQ(Channel(0).GetSignaling(), ksigR2Digital);
    EXPECT_EQ(Channel(0).GetLineState(), State::Idle);
    EXPECT_EQ(Channel(0).GetLogger(), &KSoftR2Channel::Logger);
}

TEST_F(KSoftR2Line, AnUnacknowledgedSeizureFailsAfter2250MsAndTheLineRecoversWhenTheFarEndIsIdle) {
    ASSERT_EQ(MakeCall("dest_addr=\"1234\" orig_addr=\"99\""), ksSuccess);
    EXPECT_EQ(Take(), (Sent{"L0001"}));
    EXPECT_EQ(Channel(0).GetLineState(), State::Seized);
    EXPECT_EQ(Channel(0).GetCurrentCallStatus(), kcsOutgoing);

    // Stops one millisecond short of the 2250 ms limit to show that nothing happens early; the
    // next millisecond raises both events, the failed seizure before the channel failure.
    Advance(2249);
    EXPECT_EQ(Codes(), std::vector<int>{});
    Advance(1);
    const auto failed = Events();
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[0].code, kSeizeFail);
    EXPECT_EQ(failed[1], (KSeen{0, kceChannelFail, 4, ""}));
    EXPECT_EQ(Take(), (Sent{"L1101", "mode0"})) << "the failure code, 109";
    EXPECT_EQ(Channel(0).GetLineState(), State::Failed);
    VX9_CHANNEL_STATUS status{};
    Channel(0).GetStatus(&status);
    EXPECT_EQ(status.AddInfo, 33u);

    // The failure lasts 2000 ms. The received bits have stayed idle throughout, so the line goes
    // straight to Idle; with a far end that is not idle it would stop in Releasing.
    Advance(1999);
    EXPECT_EQ(Codes(), std::vector<int>{});
    Advance(1);
    EXPECT_EQ(Codes(), std::vector<int>{kceChannelFree});
    EXPECT_EQ(Take().front(), "L1001");
    EXPECT_EQ(Channel(0).GetLineState(), State::Idle);
}

TEST_F(KSoftR2Line, MakeCallRefusesBadNumbersAndCategoriesAndChangesNothing) {
    const struct {
        const char* params;
        int result;
    } cases[] = {
        {"orig_addr=\"1\"", ksInvalidParams},
        {"dest_addr=\"123456789012345678901\"", ksInvalidParams},
        {"dest_addr=\"12a4\"", ksInvalidParams},
        {"dest_addr=\"1234\" orig_addr=\"1-2\"", ksInvalidParams},
        {"dest_addr=\"1234\" r2_categ_a=\"16\"", ksInvalidParams},
        {"dest_addr=\"1234\" r2_categ_a=\"0\"", ksInvalidParams},
    };
    // A refused call must leave no trace. The events are checked once after the loop, which works
    // because nothing inside it drains them.
    for (const auto& c : cases) {
        EXPECT_EQ(MakeCall(c.params), c.result) << c.params;
        EXPECT_EQ(Take(), Sent{}) << c.params;
        EXPECT_EQ(Channel(0).GetLineState(), State::Idle) << c.params;
    }
    EXPECT_EQ(Codes(), std::vector<int>{});
    // The upper limits that are still accepted: 20 digits, where 21 were refused, and category 15,
    // where 16 was. The call then occupies the line, so the next one finds it busy.
    EXPECT_EQ(MakeCall("dest_addr=\"12345678901234567890\" r2_categ_a=\"15\""), ksSuccess);
    EXPECT_EQ(Channel(0).GetCallerCategory(), 15);
    EXPECT_EQ(MakeCall("dest_addr=\"1\""), ksBusy);
}

TEST_F(KSoftR2Line, ChannelDirectionsOfTheProfileHoldForCallsAndSeizures) {
    Start(KR2Setup().Profile("{Type: R2, Channels: {'0': 1, '1': 2}}"));
    // The call is accepted as a command and the refusal arrives as events: with direction 1 the
    // line takes incoming calls alone, and the channel is reported free again after the failed
    // seizure.
    EXPECT_EQ(MakeCall("dest_addr=\"1234\""), ksSuccess);
    const auto refused = Events();
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].code, kSeizeFail);
    EXPECT_EQ(refused[0].addInfo, 2);
    EXPECT_EQ(refused[1].code, kceChannelFree);
    EXPECT_EQ(Take(), Sent{}) << "an incoming-only line never seizes";

    Line("0001", 1);
    EXPECT_EQ(Take(1), Sent{}) << "an outgoing-only line ignores a seizure";
    EXPECT_EQ(Channel(1).GetLineState(), State::Idle);
    EXPECT_EQ(Codes(), std::vector<int>{});
}

TEST_F(KSoftR2Line, AnAnsweredOutgoingCallCountsPulsesClearsBackIsAnsweredAgainAndIsReleased) {
    Seized();
    Line("0101");
    EXPECT_EQ(Codes(), std::vector<int>{kceConnect});
    EXPECT_EQ(Channel(0).GetLineState(), State::Answered);
    EXPECT_EQ(Take(), (Sent{"mode0"})) << "MFC off once answered";

    // A metering pulse on bit A returns before the billing-pulse time.
    Line("1101");
    // The change to 1101 and back counts as a pulse because no settling lies between the two. The
    // same 1101 followed by Settle is taken as the far end hanging up.
    Line("0101");
    EXPECT_EQ(Codes(), std::vector<int>{kceBillingPulse});

    Line("1101");
    Settle();
    EXPECT_EQ(Codes(), std::vector<int>{kceDisconnect});
    EXPECT_EQ(Channel(0).GetLineState(), State::ClearBack);
    Line("0101");
    Settle();
    EXPECT_EQ(Codes(), std::vector<int>{kceConnect}) << "re-answer";
    EXPECT_EQ(Channel(0).GetLineState(), State::Answered);
    Take();

    // Locking during a call changes the reported state to Blocked but sends nothing, as a blocking
    // code would disturb the connection that is still up.
    EXPECT_EQ(Channel(0).Lock(16), ksSuccess);
    EXPECT_EQ(Take(), Sent{}) << "no blocking code on a busy line";
    EXPECT_EQ(Channel(0).GetLineState(), State::Blocked);

    EXPECT_EQ(Disconnect(""), ksSuccess);
    EXPECT_EQ(Take().front(), "L1001") << "without disconnect confirmation, idle at once";
    EXPECT_EQ(Channel(0).GetLineState(), State::Releasing);
    EXPECT_FALSE(Channel(0).IsTimerArmed(KSoftR2Channel::slDisconnect));
    // The channel is free again once the far end shows idle too; until then it waits in Releasing,
    // although its own idle code is already out.
    Line("1001");
    EXPECT_EQ(Codes(), (std::vector<int>{kceChannelFree}));
    EXPECT_EQ(Channel(0).GetLineState(), State::Idle);
}

TEST_F(KSoftR2Line, WithDisconnectConfirmationTheClearForwardWaitsForTheFarEndsIdle) {
    Start(KR2Setup().System("  DisconnectConfirmation: Outgoing\n"));
    Seized();
    Line("0101");
    Events();
    Take();
    EXPECT_EQ(Disconnect("r2_type=\"standard\""), ksSuccess);
    EXPECT_EQ(Take(), (Sent{"L1001"})) << "clear-forward, 57";
    // Unlike the release without confirmation, the line stays in ClearForward and reports no free
    // channel until the received idle has settled.
    EXPECT_EQ(Channel(0).GetLineState(), State::ClearForward);
    Line("1001");
    Settle();
    EXPECT_EQ(Codes(), std::vector<int>{kceChannelFree});
    EXPECT_EQ(Channel(0).GetLineState(), State::Idle);
}

TEST_F(KSoftR2Line, ReceivedCodesOutsideTheProtocolFailOrIdleTheLineAsQ422Says) {
    // The expected state also steers the setup: the outgoing row that ends in Idle gets its
    // acknowledgement first and so receives 1001 in Register, while the other outgoing row
    // receives 0101 still in Seized.
    const struct {
        const char* name;
        bool outgoing;  // else an incoming call in Register
        const char* code;
        State state;
        std::vector<int> events;
        Sent sent;
    } cases[] = {
        {"answer before the acknowledgement", true, "0101", State::Failed, {kceChannelFail}, {"L1001", "mode0"}},
        {"far end idle during the register", true, "1001", State::Idle, {kceChannelFree}, {"L1001"}},
        {"answer signal seen by the incoming end", false, "0101", State::Failed, {kceChannelFail}, {"L1001", "mode0"}},
        {"blocking seen by the incoming end", false, "1101", State::Failed, {kceChannelFail}, {"L1001", "mode0"}},
    };
    for (const auto& c : cases) {
        // A fresh start for each row, since a failed line would otherwise carry its state and
        // running timers into the next one.
        Start({});
        if (c.outgoing) {
            ASSERT_EQ(MakeCall("dest_addr=\"1\""), ksSuccess);
            if (c.state == State::Idle)
                Line("1101");
        } else {
            Line("0001");
        }
        Take();
        Events();
        Line(c.code);
        EXPECT_EQ(Channel(0).GetLineState(), c.state) << c.name;
        const auto events = Events();
        ASSERT_EQ(events.size(), c.events.size()) << c.name;
        for (size_t i = 0; i < events.size(); ++i)
            EXPECT_EQ(events[i].code, c.events[i]) << c.name;
        if (!events.empty() && events[0].code == kceChannelFail) {
            EXPECT_EQ(events[0].addInfo, 4) << c.name;
        }
        Sent sent = Take();
        // Compares just the first codes sent and leaves what follows open. The minimum matters:
        // resizing to a larger size would add empty strings in place of missing codes.
        sent.resize(std::min(sent.size(), c.sent.size()));
        EXPECT_EQ(sent, c.sent) << c.name;
    }
}

TEST_F(KSoftR2Line, BlockingByEitherEndAndItsRelease) {
    ASSERT_EQ(Channel(0).Lock(16), ksSuccess);
    EXPECT_EQ(Take(), (Sent{"L1101"})) << "blocking, 125";
    EXPECT_EQ(MakeCall("dest_addr=\"1\""), ksLocked);
    EXPECT_EQ(Channel(0).Unlock(17), ksSuccess);
    EXPECT_EQ(Take().front(), "L1001");
    // A single event since the start: neither the lock nor the refused call raised one of its own.
    EXPECT_EQ(Codes(), std::vector<int>{kceChannelFree});

    // Blocking by the far end is a channel failure with addInfo 3, whereas a local lock raises no
    // event. While it lasts, a local lock is refused as well, so the two kinds do not overlap.
    Line("1101");
    EXPECT_EQ(Events(), (std::vector<KSeen>{{0, kceChannelFail, 3, ""}}));
    EXPECT_EQ(Channel(0).GetLineState(), State::Blocked);
    VX9_CHANNEL_STATUS status{};
    Channel(0).GetStatus(&status);
    EXPECT_EQ(status.AddInfo, 81u);
    EXPECT_EQ(Channel(0).Lock(18), ksInvalidState);
    Line("1001");
    EXPECT_EQ(Codes(), std::vector<int>{kceChannelFree}) << "exactly one";
    EXPECT_EQ(Channel(0).GetLineState(), State::Idle);

    EXPECT_EQ(Channel(0).Lock(18), ksSuccess);
    EXPECT_EQ(MakeCall("dest_addr=\"1\""), ksLocked);
    EXPECT_EQ(Channel(0).Unlock(19), ksSuccess);
    EXPECT_EQ(MakeCall("dest_addr=\"1\""), ksSuccess);
}

TEST_F(KSoftR2Line, CommandsInTheWrongStateOrWithBadParametersAreRefused) {
    Line("0001");
    ASSERT_EQ(Channel(0).GetLineState(), State::Register);
    Take();
    EXPECT_EQ(Channel(0).Lock(16), ksInvalidState);
    EXPECT_EQ(Disconnect("r2_type=\"sideways\""), ksInvalidParams);
    EXPECT_EQ(Channel(0).SendFail(20), ksInvalidState);
    EXPECT_EQ(Channel(0).SendFail(23), ksInvalidParams);
    EXPECT_EQ(RingBack("r2_cond_b=\"16\""), ksInvalidParams);
    EXPECT_EQ(LineCondition(128, 16), ksInvalidParams);
    EXPECT_EQ(LineCondition(129, 255), ksInvalidParams) << "no tone to send";
    EXPECT_EQ(LineCondition(129, 0), ksInvalidParams) << "no tone to send";
    EXPECT_EQ(LineCondition(130, 16), ksInvalidParams);
    // One check covers all the refusals above: anything a refused command had sent would still be
    // waiting here.
    EXPECT_EQ(Take(), Sent{});
    EXPECT_EQ(Channel(0).GetLineState(), State::Register);
    EXPECT_EQ(LineCondition(130, 5), ksSuccess);
    EXPECT_EQ(Channel(0).GetCallerCategory(), 5);

    // A second device whose channel is not an R2 one. The command handlers are static and take
    // whatever channel they are given, so they have to check its kind themselves. The parameter 1
    // is within range, which leaves the kind of channel as the reason for the refusal.
    e1test::KE1LineDevice other(cable, kSerial + 1);
    other.AddGroup(ksigInactive, 1);
    char byte = 1;
    VX9_COMMAND command{0, 130, &byte};
    EXPECT_EQ(KSoftR2Channel::CmdSetCallerCategory(other.Ref(0), &command), ksNotAvailable);
    command.Code = 128;
    EXPECT_EQ(KSoftR2Channel::CmdSendLineCond(other.Ref(0), &command), ksNotAvailable);
}

TEST_F(KSoftR2Line, SendFailHoldsTheFailureCodeUntilStopped) {
    EXPECT_EQ(Channel(0).SendFail(20), ksSuccess);
    EXPECT_EQ(Take(), (Sent{"L1101", "mode0"}));
    EXPECT_EQ(Events(), (std::vector<KSeen>{{0, kceChannelFail, 2, ""}}));
    // A second start is refused while the failure code is on the line; 21 is the stop that belongs
    // to 20.
    EXPECT_EQ(Channel(0).SendFail(20), ksInvalidState);
    EXPECT_EQ(Channel(0).SendFail(21), ksSuccess);
    EXPECT_EQ(Take().front(), "L1001");
    EXPECT_EQ(Codes(), std::vector<int>{kceChannelFree});
}

// The addInfo of the failure tells its cause: 1 for the lost link, against 2 for SendFail, 3 for a
// far end that blocks and 4 for a breach of the line protocol.
TEST_F(KSoftR2Line, LinkLossFailsTheLineAndLinkUpFreesIt) {
    int32_t cause = 1;
    Channel(0).OnPhysicalFail(cause);
    EXPECT_EQ(Events(), (std::vector<KSeen>{{0, kceChannelFail, 1, ""}}));
    EXPECT_EQ(Channel(0).GetLineState(), State::Failed);
    Channel(0).OnPhysicalOk();
    EXPECT_EQ(Codes(), std::vector<int>{kceChannelFree});
    EXPECT_EQ(Channel(0).GetLineState(), State::Idle);
}

TEST_F(KSoftR2Line, CollectCallResponsesTranslateToGroupBSignals) {
    const struct {
        const char* text;
        // A text without a signal of its own, such as "later", falls back to 2, the same answer as
        // for busy.
        int signal;
    } cases[] = {{"", 2}, {"BUSY", 2}, {"invalid number", 7}, {"Out of Service", 8}, {"later", 2}};
    for (const auto& c : cases)
        EXPECT_EQ(Channel(0).TranslateBlockCollectCallResponse(c.text), c.signal) << c.text;
}

// The timer service may hand out an expiry that a stop no longer reaches
// (its thread took it a moment before): the stale expiry must not act.
TEST_F(KSoftR2Line, AnExpiryThatLostTheRaceWithItsStopDoesNothing) {
    ASSERT_EQ(MakeCall("dest_addr=\"1\""), ksSuccess);
    timers.late = true;
    Line("1101");  // the acknowledgement stops the seize timer, too late
    timers.late = false;
    Events();
    // Runs up to the moment the seizure would have timed out. Had the stale expiry acted, the line
    // would be Failed with two events raised, as for a seizure without acknowledgement.
    Advance(2250);
    EXPECT_EQ(Codes(), std::vector<int>{});
    EXPECT_EQ(Channel(0).GetLineState(), State::Register);
}

}  // namespace
