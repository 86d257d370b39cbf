// The ISUP manager: circuits by point codes and CIC, MTP pause and resume of
// the circuit groups on the message thread, and reloads that never leave a
// queued record with a freed circuit.
#include "KIsupTestSupport.h"
#include "ss7/isup/procedures/CircuitSupervisionControl.h"

using namespace isuptest;
using ss7test::CountLines;

namespace {

class ISUPManagerTest : public KIsupFixture {
protected:
    ISUPManagerTest() { Group("G1").ccActivated = true; }
    ISUPCircuitGroup& g1 = Group("G1");
};

TEST_F(ISUPManagerTest, PauseTellsTheApplicationAndItsTimerCleansTheGroup) {
    Circuit(3).callDirection = ISUPCircuit::kIncomingCall;
    ASSERT_EQ(Primitive(SS7OP_MTP_PAUSE, pointB), 0);
    ASSERT_TRUE(Settle());
    // Both groups go to B; only G1's link is enabled.
    EXPECT_EQ(Lines("g0-0| ReceiveMTPPause"), 1);
    EXPECT_EQ(Lines("g0-1| ReceiveMTPPause"), 1);
    EXPECT_FALSE(Group("G2").TimerRunning(isupcgPause));
    auto delivered = application.Taken();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].object, 0u);
    EXPECT_EQ(delivered[0].type, SS7Message::CGB);
    EXPECT_EQ(delivered[0].range, 255);
    EXPECT_NE(delivered[0].thread, std::this_thread::get_id());  // the message thread
    EXPECT_EQ(delivered[0].status[14], 1);
    EXPECT_EQ(delivered[0].status[15], 0);  // timeslot 16
    EXPECT_EQ(Query("isup.circuitGroup.G1.MTPResumed"), "false");

    const unsigned pause = g1.TimerHandle(isupcgPause);
    EXPECT_EQ(timers->Duration(pause), 60000u);
    EXPECT_EQ(Lines("g0-0| StartTimer   Pause (60000ms)"), 1);
    ASSERT_TRUE(Fire(pause));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Lines("g0-0| TimerExpired Pause"), 1);
    EXPECT_EQ(Lines("g0-0| TPauseExpired"), 1);
    delivered = application.Taken();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1].type, SS7Message::CGB);
    EXPECT_EQ(delivered[1].range, 254);
    EXPECT_EQ(Circuit(3).callDirection, ISUPCircuit::kNoCall);
}

TEST_F(ISUPManagerTest, ResumeStopsThePauseAndUnblocksOnlyWhenTheLinkIsActive) {
    ASSERT_EQ(Primitive(SS7OP_MTP_PAUSE, pointB), 0);
    ASSERT_TRUE(Settle());
    const unsigned pause = g1.TimerHandle(isupcgPause);
    Circuit(2).GetTimers()->StartTimer(isupT18);
    ASSERT_EQ(Primitive(SS7OP_MTP_RESUME, pointB), 0);
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(Fire(pause));
    EXPECT_FALSE(Circuit(2).GetTimers()->IsRunning(isupT18));
    EXPECT_EQ(Query("isup.circuitGroup.G1.MTPResumed"), "true");
    // Link enabled but not active: every usable circuit stays blocked.
    EXPECT_TRUE(Circuit(2).GetCSC()->hlb.IsLocallyHBlocked());
    EXPECT_TRUE(g1.TimerRunning(isupcgResume));

    g1.linkActivated = true;
    const unsigned firstResume = g1.TimerHandle(isupcgResume);
    ASSERT_EQ(Primitive(SS7OP_MTP_RESUME, pointB), 0);
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(Circuit(2).GetCSC()->hlb.IsLocallyHBlocked());
    EXPECT_TRUE(Circuit(15).GetCSC()->hlb.IsLocallyHBlocked());  // timeslot 16
    // The second resume stopped the first timer before it started its own.
    EXPECT_FALSE(Fire(firstResume));
    EXPECT_EQ(timers->Duration(g1.TimerHandle(isupcgResume)), g1.TimerDuration(isupcgResume));
    ASSERT_TRUE(Fire(g1.TimerHandle(isupcgResume)));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Lines("g0-0| ReceiveMTPResume"), 1);
    EXPECT_EQ(Lines("0x00 | QueryReq received: State(Idle)"), 1);  // the CQM
}

TEST_F(ISUPManagerTest, PauseWithoutAnEnabledLinkOnlyLogs) {
    g1.ccActivated = false;
    ASSERT_EQ(Primitive(SS7OP_MTP_PAUSE, pointB), 0);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Lines("g0-0| ReceiveMTPPause"), 1);
    EXPECT_FALSE(g1.TimerRunning(isupcgPause));
    EXPECT_TRUE(application.Taken().empty());
    // Another destination and MTP status change nothing.
    ASSERT_EQ(Primitive(SS7OP_MTP_RESUME, KPointCode{"C", 3, 3, 3}), 0);
    ASSERT_EQ(Primitive(SS7OP_MTP_STATUS, pointB), 0);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Query("isup.circuitGroup.G1.MTPResumed"), "false");
    EXPECT_EQ(timers->Pending(), 0u);
}

TEST_F(ISUPManagerTest, AGroupExpiryStoppedWhileQueuedIsDropped) {
    ASSERT_EQ(Primitive(SS7OP_MTP_PAUSE, pointB), 0);
    ASSERT_TRUE(Settle());
    {
        // The message thread is held off while the expiry waits for it and
        // the timer is stopped.
        rozozi::KWriterMutex writer(stack.Lock());
        ASSERT_TRUE(Fire(g1.TimerHandle(isupcgPause)));
        g1.StopTimer(isupcgPause);
    }
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Lines("g0-0| TimerExpired Pause"), 0);
    EXPECT_EQ(Lines("g0-0| TPauseExpired"), 0);
    EXPECT_EQ(application.Taken().size(), 1u);
}

class ISUPPassiveTest : public KIsupFixture {
protected:
    ISUPPassiveTest()
        : KIsupFixture(GroupsOf("    - P: {Origin: B, Destination: A, Address: 127.0.0.1, "
                                "Device: 1, Link: 0, BaseCIC: 1, Passive: true, "
                                "TimeslotMap: 0xFFFEFFFE}\n"
                                "    - Q: {Origin: A, Destination: B, Address: 127.0.0.1, "
                                "Device: 1, Link: 1, BaseCIC: 1, TimeslotMap: 0xFFFEFFFE}\n")) {}
};

TEST_F(ISUPPassiveTest, PassiveGroupsMatchBothDirectionsAndOnlyFollowTheDestination) {
    const KPointCode a{"", 1, 2, 3};
    const KPointCode b{"", 2, 100, 5};
    ISUPCircuit* passive = &Circuit(4);
    ISUPCircuit* active = &Circuit(35);
    EXPECT_EQ(manager.GetCircuit(a, 5, true, b), passive);
    EXPECT_EQ(manager.GetCircuit(b, 5, true, a), passive);
    EXPECT_EQ(manager.GetCircuit(b, 5, false, a), active);
    EXPECT_EQ(manager.GetCircuit(a, 5, false, b), nullptr);
    EXPECT_EQ(manager.GetCircuit(b, 40, false, a), nullptr);

    Group("P").ccActivated = Group("P").linkActivated = true;
    ASSERT_EQ(Primitive(SS7OP_MTP_RESUME, a), 0);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Query("isup.circuitGroup.P.MTPResumed"), "true");
    EXPECT_EQ(Query("isup.circuitGroup.P.passive"), "true");
    EXPECT_FALSE(Group("P").TimerRunning(isupcgResume));
    EXPECT_FALSE(passive->GetCSC()->hlb.IsLocallyHBlocked());
    EXPECT_EQ(timers->Pending(), 0u);
}

// Both groups on other timeslots: a reload rebuilds them.
std::string Retimed(std::string yaml) {
    for (size_t at = 0; (at = yaml.find("0xFFFEFFFE", at)) != std::string::npos;)
        yaml.replace(at, 10, "0x7FFEFFFE");
    return yaml;
}

TEST_F(ISUPManagerTest, AReloadDropsWhatWasQueuedForTheOldCircuits) {
    auto changed = ss7test::Section(Retimed(kTwoGroups));
    Circuit(1).GetTimers()->StartTimer(isupT7);
    Circuit(1).callDirection = ISUPCircuit::kOutgoingCall;
    const unsigned t7 = Circuit(1).GetTimers()->Handle(isupT7);
    g1.linkActivated = true;
    {
        // Held off the message thread: an expiry, a resume and a message of
        // the application side wait for it while the stack reloads.
        rozozi::KWriterMutex writer(stack.Lock());
        ASSERT_TRUE(Fire(t7));
        SS7_DATA resume;
        resume.operation = SS7OP_MTP_RESUME;
        resume.data = const_cast<KPointCode*>(&pointB);
        manager.ReceivePrimitive(resume);
        ISUPMessage blo(SS7Message::BLO, Circuit(5));
        manager.SendMessage(SS7_MODULE_ISUP, 5, &blo);
        Circuit(2).GetTimers()->StartTimer(isupT12);
        manager.LoadConfigs(*changed);
    }
    manager.Reloaded();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Lines("Message 0x13 for CID[5] queued before a reload, dropped"), 1);
    EXPECT_EQ(Lines("Timer expiry for CID[1] queued before a reload, dropped"), 1);
    EXPECT_EQ(Lines("T7Expired received"), 0);
    EXPECT_EQ(Transfers(SS7Message::BLO), 0);  // the dropped BLO blocked nothing
    EXPECT_FALSE(Group("G1").TimerRunning(isupcgResume));
    // The old circuits' timers went with them.
    EXPECT_EQ(timers->Pending(), 0u);
    EXPECT_EQ(Query("isup.circuitGroup.G1.cic.1.cid"), "0");
    // What comes after the reload is handled.
    Circuit(1).GetTimers()->StartTimer(isupT7);
    Circuit(1).callDirection = ISUPCircuit::kOutgoingCall;
    ASSERT_TRUE(Fire(Circuit(1).GetTimers()->Handle(isupT7)));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Lines("0x01 | T7Expired received: State(Idle)"), 1);
}

// A reload applies what changed: an unchanged group keeps its circuits,
// their calls and what was queued for them; a changed one is rebuilt on
// identifiers no kept circuit uses; a removed or replaced one releases its
// calls towards the application as at the pause timer's expiry, and a
// rebuilt group of an enabled link towards an available destination
// resumes as at its start.
TEST_F(ISUPManagerTest, AReloadKeepsTheUnchangedGroupsWithTheirCallsAndRebuildsTheOthers) {
    Group("G2").ccActivated = true;
    ASSERT_EQ(Primitive(SS7OP_MTP_RESUME, pointB), 0);
    ASSERT_TRUE(Settle());
    ISUPCircuit* kept = &Circuit(3);
    kept->callDirection = ISUPCircuit::kIncomingCall;
    Circuit(34).callDirection = ISUPCircuit::kIncomingCall;
    ISUPCircuitGroup* g2 = &Group("G2");
    // What the application was given since the last look.
    size_t seen = application.Taken().size();
    auto fresh = [&] {
        auto all = application.Taken();
        std::vector<Delivered> since(all.begin() + std::ptrdiff_t(seen), all.end());
        seen = all.size();
        return since;
    };

    struct Case {
        const char* what;
        std::string yaml;
        bool g2Kept;
    } cases[] = {
        {"the same configuration", kTwoGroups, true},
        {"G2 on other timeslots",
         GroupsOf("    - G1: {Origin: A, Destination: B, Address: 127.0.0.1, Device: 0, Link: 0, "
                  "BaseCIC: 1, TimeslotMap: 0xFFFEFFFE}\n"
                  "    - G2: {Origin: A, Destination: B, Address: 127.0.0.1, Device: 0, "
                  "Link: 1, BaseCIC: 33, TimeslotMap: 0x7FFEFFFE}\n") +
             "  Timers: {T7: 30000}\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Records queued before the reload: the one for a circuit of the
        // kept G1 is handled whatever else the reload replaced; the one for
        // a circuit of G2 goes only when G2 is replaced.
        ISUPMessage blo(SS7Message::BLO, *kept);
        ISUPMessage bloG2(SS7Message::BLO, Circuit(34));
        auto next = ss7test::Section(c.yaml);
        {
            rozozi::KWriterMutex writer(stack.Lock());
            manager.SendMessage(SS7_MODULE_ISUP, kept->GetId(), &blo);
            manager.SendMessage(SS7_MODULE_ISUP, 34, &bloG2);
            manager.LoadConfigs(*next);
        }
        manager.Reloaded();
        ASSERT_TRUE(Settle());
        EXPECT_EQ(&Circuit(3), kept);
        EXPECT_EQ(kept->callDirection, ISUPCircuit::kIncomingCall);
        EXPECT_EQ(&Group("G1"), kept->GetGroup());
        EXPECT_EQ(Query("isup.circuitGroup.G1.MTPResumed"), "true");
        EXPECT_EQ(Lines("Message 0x13 for CID[3] queued before a reload, dropped"), 0);
        EXPECT_TRUE(kept->GetCSC()->bls.IsLocallyMBlocked());
        EXPECT_EQ(Lines("Message 0x13 for CID[34] queued before a reload, dropped"),
                  c.g2Kept ? 0 : 1);
        const auto delivered = fresh();
        if (c.g2Kept) {
            EXPECT_EQ(&Group("G2"), g2);
            EXPECT_EQ(Circuit(34).callDirection, ISUPCircuit::kIncomingCall);
            for (const auto& d : delivered)
                EXPECT_NE(d.type, SS7Message::CGB) << "nothing is released";
            continue;
        }
        // G2 rebuilt in the place of its circuits: same identifiers, new
        // circuits without calls, its link's state carried over.
        ISUPCircuitGroup& rebuilt = Group("G2");
        EXPECT_EQ(Circuit(34).GetGroup(), &rebuilt);
        EXPECT_EQ(Circuit(34).callDirection, ISUPCircuit::kNoCall);
        EXPECT_TRUE(rebuilt.ccActivated);
        EXPECT_EQ(Lines("CG G2 taken out by the reload: its calls are released"), 1);
        ASSERT_EQ(delivered.size(), 1u);
        EXPECT_EQ(delivered[0].object, 31u);
        EXPECT_EQ(delivered[0].type, SS7Message::CGB);
        EXPECT_EQ(delivered[0].range, 254);
        EXPECT_TRUE(rebuilt.TimerRunning(isupcgResume));
    }

    // Removed: its calls are released, its circuits gone; G1 untouched.
    auto removed = ss7test::Section(
        GroupsOf("    - G1: {Origin: A, Destination: B, Address: 127.0.0.1, Device: 0, Link: 0, "
                 "BaseCIC: 1, TimeslotMap: 0xFFFEFFFE}\n"));
    stack.LoadAndCheckConfigs(*removed);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Query("isup.circuitGroup"), "G1");
    EXPECT_EQ(manager.GetCircuit(34), nullptr);
    EXPECT_EQ(&Circuit(3), kept);
    const auto delivered = fresh();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].object, 31u);
    EXPECT_EQ(delivered[0].range, 254);
}

TEST_F(ISUPManagerTest, AConfigurationWithAnUnknownPointCodeKeepsTheGroups) {
    auto bad = ss7test::Section(R"(
PointCodes:
  - A: [1, 2, 3]
Isup:
  CircuitGroups:
    - G9: {Origin: A, Destination: Z, Address: 127.0.0.1, Device: 0, Link: 0, BaseCIC: 1}
)");
    EXPECT_THROW(stack.LoadAndCheckConfigs(*bad), std::exception);
    EXPECT_EQ(Query("isup.circuitGroup"), "G1, G2");
    EXPECT_NE(manager.GetCircuit(61), nullptr);
}

}  // namespace

namespace {

// On the process timer service in virtual time.
class ISUPResumeTimeTest : public KIsupFixture {
protected:
    ISUPResumeTimeTest() : KIsupFixture(kTwoGroups, false) {}
};

TEST_F(ISUPResumeTimeTest, TheResumeDelayEndsInAGroupQueryWithinFiveSeconds) {
    ISUPCircuitGroup& g1 = Group("G1");
    g1.ccActivated = g1.linkActivated = true;
    ASSERT_EQ(Primitive(SS7OP_MTP_RESUME, pointB), 0);
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(g1.TimerRunning(isupcgResume));
    EXPECT_EQ(Lines("g0-0| TimerExpired Resume"), 0);
    // Virtual time: the whole longest delay and one timer pass.
    ASSERT_TRUE(
        ss7test::AdvanceTimers(ISUPCircuitGroup::kLongestResumeMs + TimerManager::PassPeriodMs));
    ASSERT_TRUE(Settle());
    const auto lines = rozozi::test::LogLines("ss7");
    size_t expired = 0, resumed = 0;
    for (size_t i = logBase; i < lines.size(); ++i) {
        if (lines[i].find("g0-0| TimerExpired Resume") != std::string::npos)
            expired = i;
        if (lines[i].find("g0-0| ReceiveMTPResume") != std::string::npos)
            resumed = i;
    }
    ASSERT_NE(expired, 0u);
    EXPECT_GT(resumed, expired);
    EXPECT_FALSE(g1.TimerRunning(isupcgResume));
}

TEST(ISUPResumeDelay, TheSeedFixesEveryGroupsDelay) {
    auto section = ss7test::Section(kTwoGroups);
    auto delays = [&](uint32_t seed) {
        ISUPManager manager;
        manager.SetRandomSeed(seed);
        manager.LoadConfigs(*section);
        std::vector<unsigned> durations;
        for (const auto& group : manager.Groups()) {
            durations.push_back(group->TimerDuration(isupcgResume));
            EXPECT_LE(durations.back(), ISUPCircuitGroup::kLongestResumeMs);
        }
        return durations;
    };
    EXPECT_EQ(delays(11), delays(11));
    EXPECT_NE(delays(11), delays(12));
}

}  // namespace
