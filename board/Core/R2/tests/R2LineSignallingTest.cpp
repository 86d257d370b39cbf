// The line signalling of a board R2 channel: the send guard on the tick,
// seizures, billing pulses, blocking, the host's disconnect modes and the
// way out of the state after a reset, on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>

#include "board/Core/R2/tests/KR2TestSupport.h"

namespace board::test {
namespace {

using namespace KRiviz;

// Both helpers hand over a quiet channel: 150 ms outlasts the send guard, so the test's next line
// signal leaves at once, and port.Forget() drops what the set-up recorded. They return void
// because a fatal ASSERT needs that, and a failed one leaves only the helper, not the test calling
// it.
class R2LineSignallingTest : public KR2Test {
protected:
    // An outgoing call on channel 0 seized and acknowledged, then answered.
    void AnsweredOutgoingCall() {
        BringUp(0);
        MakeCall(0, "1234", "", 1);
        Remote(0, Busy11);
        Remote(0, Answer);
        ASSERT_EQ(Channel(0).State(), R2Channel::Answered);
        Elapse(150);
        port.Forget();
    }
    // An incoming call on channel 3 seized (the register phase).
    void SeizedIncomingCall() {
        BringUp(3);
        Remote(3, Seize);
        ASSERT_EQ(Channel(3).State(), R2Channel::Seized);
        Elapse(150);
        port.Forget();
    }
};

// Actions("cas") hands out the recorded line signals and clears them, so each check sees just what
// was sent since the one before. The release at 0 ms is still held at 25 ms and is out by 125 ms.
TEST_F(R2LineSignallingTest, LineSignalsAreSpacedByTwoTicksAndTheLastPendingOneWins) {
    BringUp(0);
    MakeCall(0, "1", "", 1);
    EXPECT_EQ(Actions("cas"), Strings{"0/0 0001"}) << "the first at once";
    Command(Cmd::R2_DISCONNECT, 0, rozozi::kstring("release"));
    EXPECT_EQ(Actions("cas"), Strings{}) << "the second waits";
    Elapse(25);
    EXPECT_EQ(Actions("cas"), Strings{}) << "not after one tick";
    Elapse(100);
    EXPECT_EQ(Actions("cas"), Strings{"0/0 1001"}) << "after two";
    // Shows that the pending signal is sent once and not repeated. The wait also reopens the
    // guard, without which the next seizure would not go out at once.
    Elapse(200);
    EXPECT_EQ(Actions("cas"), Strings{});

    // Idle (release), then blocking meanwhile: only the blocking goes out.
    MakeCall(0, "1", "", 1);
    EXPECT_EQ(Actions("cas"), Strings{"0/0 0001"});
    Command(Cmd::R2_DISCONNECT, 0, rozozi::kstring("release"));
    Command(Cmd::R2_LOCK, 0);
    Elapse(150);
    // The exact list matters: 1001 was waiting when the lock came, and 1101 took its place in the
    // single pending slot. Were signals queued, both would show here.
    EXPECT_EQ(Actions("cas"), Strings{"0/0 1101"});
    EXPECT_EQ(Channel(0).State(), R2Channel::Blocked);
}

TEST_F(R2LineSignallingTest, AnIncomingSeizureIsAcknowledgedUnlessThePositionIsOutgoingOnly) {
    const struct {
        int32_t direction;
        bool taken;
    } cases[] = {{KRemoteR2Profile::BothWays, true},
                 {KRemoteR2Profile::IncomingOnly, true},
                 {KRemoteR2Profile::OutgoingOnly, false}};
    for (const auto& c : cases) {
        // The rounds share one channel, so each has to leave it idle for the next; the taken cases
        // do so with the remote's Idle, which gives the host DISCONNECT and then RELEASE.
        ApplyProfile(0, [&](KRemoteR2Profile& p) { p.Channels[4] = c.direction; });
        BringUp(4);
        Remote(4, Seize);
        if (c.taken) {
            EXPECT_EQ(Channel(4).State(), R2Channel::Seized);
            EXPECT_EQ(Channel(4).Side(), R2Channel::Incoming);
            EXPECT_EQ(Events(), Strings{"SEIZURE_START 0/4"});
            // Compares every action in order, not just the line signal: detector, volume and audio
            // path are set before 1101 acknowledges the seizure, so the register is ready when the
            // caller may start sending.
            EXPECT_EQ(port.TakeActions(),
                      (Strings{"detect 4 fwd", "volume 4 0", "audio 0/4 on", "cas 0/4 1101"}));
            EXPECT_TRUE(Channel(4).TimerRunning(R2Channel::SlMfcReceive));
            Remote(4, Idle);
            EXPECT_EQ(Events(), (Strings{"DISCONNECT 0/4", "RELEASE 0/4"}));
        } else {
            EXPECT_EQ(Channel(4).State(), R2Channel::Idle);
            EXPECT_EQ(Events(), Strings{});
            // Unfiltered on purpose: a refused seizure must not touch the detector, volume or
            // audio path either, besides sending no acknowledgement.
            EXPECT_EQ(port.TakeActions(), Strings{});
        }
    }
}

TEST_F(R2LineSignallingTest, APulseOfBitAOnAnAnsweredCallIsABillingPulseAndALongChangeIsNot) {
    // The limit has to lie between the two changes tried below: 150 ms is under 200 and counts as
    // a pulse, 300 ms is over it and counts as clear-back.
    ApplyProfile(0, [](KRemoteR2Profile& p) { p.BillingPulseMaxTime = 200; });
    AnsweredOutgoingCall();
    // 150 ms of 11: a billing pulse, the call stays answered.
    Remote(0, Busy11);
    Elapse(150);
    Remote(0, Answer);
    EXPECT_EQ(Events(), Strings{"BILLING_PULSE 0/0"});
    EXPECT_EQ(Channel(0).State(), R2Channel::Answered);
    // Waits well past the 200 ms limit, so a pulse timer still running after the return to Answer
    // would show up as a late DISCONNECT.
    Elapse(500);
    EXPECT_EQ(Events(), Strings{});

    // 300 ms of 11: clear-back once, from the tick after 200 ms.
    Remote(0, Busy11);
    Elapse(150);
    // At 150 ms the change can still turn out to be a pulse, so nothing is reported yet. The event
    // comes only once the limit has passed, here seen at 300 ms.
    EXPECT_EQ(Events(), Strings{});
    Elapse(150);
    EXPECT_EQ(Events(), Strings{"DISCONNECT 0/0"});
    EXPECT_EQ(Channel(0).State(), R2Channel::ClearBack);
    Elapse(300);
    EXPECT_EQ(Events(), Strings{}) << "reaches the line machine once";
}

// The lock is only remembered while the call lasts and takes effect where the channel would
// otherwise turn idle. The host then gets its RELEASE from the unlock instead.
TEST_F(R2LineSignallingTest, ALockDuringACallBlocksTheChannelWhenTheCallEnds) {
    AnsweredOutgoingCall();
    Command(Cmd::R2_LOCK, 0);
    EXPECT_EQ(Channel(0).State(), R2Channel::Answered) << "the call goes on";
    EXPECT_EQ(Actions("cas"), Strings{});
    Command(Cmd::R2_DISCONNECT, 0, rozozi::kstring("release"));
    EXPECT_EQ(Channel(0).State(), R2Channel::Releasing);
    Elapse(150);
    Remote(0, Idle);
    Elapse(150);
    EXPECT_EQ(Channel(0).State(), R2Channel::Blocked);
    // Both signals are read together, as nothing was taken from the record since the lock. The two
    // waits of 150 ms let each one pass the guard, so neither overwrites the other.
    EXPECT_EQ(Actions("cas"), (Strings{"0/0 1001", "0/0 1101"}));
    EXPECT_EQ(Events(), Strings{}) << "blocking instead of R2_RELEASE";

    // Unlocked: released again.
    Command(Cmd::R2_UNLOCK, 0);
    EXPECT_EQ(Channel(0).State(), R2Channel::Idle);
    EXPECT_EQ(Events(), Strings{"RELEASE 0/0"});
    Elapse(150);
    EXPECT_EQ(Actions("cas"), Strings{"0/0 1001"});
}

TEST_F(R2LineSignallingTest, AClearForwardOnALockedIncomingCallBlocksAfterTheDelay) {
    SeizedIncomingCall();
    Command(Cmd::R2_LOCK, 3);
    Remote(3, Idle);
    EXPECT_EQ(Events(), Strings{"DISCONNECT 0/3"});
    // The idle signal goes out at once because the helper has already waited out the guard behind
    // the seizure acknowledgement.
    EXPECT_EQ(Actions("cas"), Strings{"0/3 1001"});
    Elapse(100);
    EXPECT_EQ(Channel(3).State(), R2Channel::Blocked);
    Elapse(150);
    EXPECT_EQ(Actions("cas"), Strings{"0/3 1101"}) << "after the send guard";
}

// The outcome depends on the state as much as on the mode: "none" gives 0001 on a seized call but
// 1101 on an answered one. Unknown text behaves like "standard". The same 1101 also serves as
// seizure acknowledgement and as blocking, so the state is checked along with the bits.
TEST_F(R2LineSignallingTest, TheHostsDisconnectModes) {
    const struct {
        const char* name;
        bool answered;  // the incoming call answered first
        const char* mode;
        const char* bits;
        int32_t state;
    } cases[] = {
        {"none while seized", false, "none", "0001", R2Channel::Releasing},
        {"none when answered", true, "none", "1101", R2Channel::ClearBack},
        {"standard when answered", true, "standard", "1101", R2Channel::ClearBack},
        {"force when answered", true, "force", "0001", R2Channel::Releasing},
        {"unknown text", true, "later", "1101", R2Channel::ClearBack},
    };
    for (const auto& c : cases) {
        SeizedIncomingCall();
        if (c.answered) {
            // The register finishes before the answer goes out.
            Command(Cmd::R2_CONNECT, 3);
            EXPECT_EQ(Actions("cas"), Strings{}) << c.name;
            // A first signal, the host's group B signal, the caller's
            // signal ends: the register finishes 100 ms later.
            manager->MfcDetected(3, 1);
            Command(Cmd::R2_RINGBACK, 3, rozozi::KPlainData<uint8_t>(1));
            manager->MfcDetected(3, 0);
            Elapse(150);
            EXPECT_EQ(Channel(3).State(), R2Channel::Answered) << c.name;
            // A second wait, for the guard behind the answer signal. Without it the disconnect
            // signal would still be pending when it is read right after the command.
            Elapse(150);
            port.Forget();
        }
        Command(Cmd::R2_DISCONNECT, 3, rozozi::kstring(c.mode));
        EXPECT_EQ(Actions("cas"), Strings{std::string("0/3 ") + c.bits}) << c.name;
        EXPECT_EQ(Channel(3).State(), c.state) << c.name;
        Remote(3, Idle);
        Elapse(150);
        EXPECT_EQ(Channel(3).State(), R2Channel::Idle) << c.name;
        port.Forget();
    }

    // Outgoing, standard: without disconnect confirmation idle and, the
    // remote being idle, released at once; with it the clear-forward waits
    // for the remote's release.
    for (int32_t confirmation : {0, 2}) {
        ApplyProfile(0, [&](KRemoteR2Profile& p) { p.DisconnectConfirmation = confirmation; });
        BringUp(0);
        MakeCall(0, "1", "", 1);
        Elapse(300);
        port.Forget();
        Command(Cmd::R2_DISCONNECT, 0, rozozi::kstring("standard"));
        EXPECT_EQ(Actions("cas"), Strings{"0/0 1001"}) << confirmation;
        if (confirmation == 0) {
            EXPECT_EQ(Channel(0).State(), R2Channel::Idle);
            EXPECT_EQ(Events(), Strings{"RELEASE 0/0"});
            continue;
        }
        EXPECT_EQ(Channel(0).State(), R2Channel::ClearForward);
        EXPECT_TRUE(Channel(0).TimerRunning(R2Channel::SlDisconnect));
        EXPECT_EQ(Events(), Strings{});
        // The remote never left idle, yet with confirmation on it takes this new report of Idle to
        // end the clear-forward and give the host its RELEASE.
        Remote(0, Idle);
        EXPECT_EQ(Channel(0).State(), R2Channel::Idle);
        EXPECT_EQ(Events(), Strings{"RELEASE 0/0"});
    }
}

// Only 1001 leads out of the failed state. 1101 keeps it with reason 3, while 0001 and 0101 keep
// it with reason 1.
TEST_F(R2LineSignallingTest, AfterAResetTheRemoteBitsDecideTheWayOut) {
    const struct {
        uint8_t bits;
        int32_t state;
        Strings events;
    } cases[] = {
        {0x9, R2Channel::Idle, {"RELEASE 0/6"}},
        {0xD, R2Channel::Failed, {"CHANNEL_FAIL 0/6 3"}},
        {0x1, R2Channel::Failed, {"CHANNEL_FAIL 0/6 1"}},
        {0x5, R2Channel::Failed, {"CHANNEL_FAIL 0/6 1"}},
    };
    for (const auto& c : cases) {
        // Enabling the link again resets channel 6 to Failed whatever the previous round left, so
        // the rounds do not depend on their order. The reset's own events are forgotten before the
        // bits arrive.
        manager->SetLinkEnabled(0, 1);
        ASSERT_EQ(Channel(6).State(), R2Channel::Failed);
        port.Forget();
        Remote(6, c.bits);
        EXPECT_EQ(Channel(6).State(), c.state) << int(c.bits);
        EXPECT_EQ(Events(), c.events) << int(c.bits);
    }
    // With the host's failure condition set nothing leaves the state.
    manager->SetLinkEnabled(0, 1);
    Command(Cmd::R2_SEND_FAIL, 6);
    Remote(6, Idle);
    EXPECT_EQ(Channel(6).State(), R2Channel::Failed);
    // No new line report follows: the Idle received while the failure condition was set has been
    // remembered, and lifting the condition acts on it at once.
    Command(Cmd::R2_REMOVE_FAIL, 6);
    EXPECT_EQ(Channel(6).State(), R2Channel::Idle);
}

TEST_F(R2LineSignallingTest, AnUnacknowledgedSeizureFailsAndRecovers) {
    BringUp(0);
    MakeCall(0, "1", "", 1);
    // Brackets the 2000 ms default of the seizure confirmation: silent at 1975 ms, failed by 2025
    // ms. The host hears of the failed seizure first and of the channel's failure second.
    Elapse(1975);
    EXPECT_EQ(Events(), Strings{});
    Elapse(50);
    EXPECT_EQ(Events(), (Strings{"SEIZE_RESULT 0/0 ok=0 reason=0", "CHANNEL_FAIL 0/0 4"}));
    EXPECT_EQ(Channel(0).State(), R2Channel::Failed);
    Elapse(2050);
    EXPECT_EQ(Channel(0).State(), R2Channel::Idle) << "the remote is idle";
    EXPECT_EQ(Events(), Strings{"RELEASE 0/0"});

    // The link coming up again meanwhile ends the seizure and its timer.
    Elapse(300);
    MakeCall(0, "1", "", 1);
    manager->LinkUp(0);
    EXPECT_EQ(Channel(0).State(), R2Channel::Idle);
    // Longer than the seizure timeout, so a timer that survived the link coming up would have
    // fired by now.
    Elapse(2500);
    // Kept in a variable because reading the events clears them and two counts are needed.
    // Counting ignores other events the link coming up may cause.
    Strings events = Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "CHANNEL_FAIL 0/0 4"), 0);
    EXPECT_EQ(std::count(events.begin(), events.end(), "SEIZE_RESULT 0/0 ok=0 reason=0"), 0);
}

}  // namespace
}  // namespace board::test
