// The voice path manager's FXS group on Vp880 chips of the board simulator:
// the map, the configuration gate and the profiles, the start before and
// after the host, ringing with its waiting queue, hook events, suspension,
// the chip identity check, and the host's FXS commands.

#include <chrono>
#include <thread>

#include "ROzozi/KEnvelope.h"
#include "ROzozi/TimerManager.h"
#include "board/Common/RivizRecords/KRivizCodes.h"
#include "board/Core/CommandHandlers.h"
#include "board/Core/VoicePath/tests/KVoicePathTestSupport.h"

namespace board::test {
namespace {

using Events = std::vector<KVoicePathEvent>;

// Runs boards of Vp880 chips, two lines to a chip: line n is channel n % 2 of chip n / 2. As in
// the base fixture no thread runs, so a test plays the event thread's turns with RunPasses and
// moves the virtual clock with Advance. The usual path is Board, ResumeDevices, Configure, two
// turns and the 500 ms report, which InService does in one go.
class VoicePathManagerTest : public KVoicePathTest {
protected:
    VoicePathManagerTest() { components.StartInternalServices(); }
    ~VoicePathManagerTest() override {
        // A line-condition report still armed runs now, not in the next test.
        Advance(500);
        // Covers the chips of the last board built; the tests that loop over boards clear the map
        // for each case.
        for (auto& [address, chip] : chips)
            EXPECT_EQ(chip->Faults(), std::vector<std::string>{}) << int(address);
    }

    // A board of n FXS lines, its chips in place.
    void Board(uint32_t lines) {
        // One device per pair of lines, put in place before Start. The map keeps pointers, because
        // the chips belong to the simulator.
        for (uint8_t device = 0; device < lines / 2; ++device)
            chips[device] = &analog.Vp880(device);
        VoicePathManager::Start(lines, 0, 0);
    }
    // Takes a line and not a device number: Chip(5) is the chip of device 2. A line without a chip
    // throws.
    obxsim::KObxVp880& Chip(uint32_t line) { return *chips.at(uint8_t(line / 2)); }
    // The state the chip itself holds. It can differ from the manager's State, for instance when a
    // line goes off-hook while ringing.
    uint8_t ChipState(uint32_t line) { return Chip(line).Channel(int(line % 2)).lineState; }
    // Locked, since the timer thread and, in the thread test, the event thread change the line as
    // well.
    static uint32_t State(uint32_t line) {
        std::lock_guard<std::recursive_mutex> hold(VoicePathManager::VoicePathMutex);
        return VoicePathManager::map.Fxs.Lines.at(line).State;
    }
    size_t EventCount() { return events.Events().size(); }
    static void Configure(uint32_t distance = 1) {
        for (uint32_t line = 1; line < VoicePathManager::map.Fxs.LineCount; line += 2)
            VoicePathManager::FXSLineDistance(line, distance);
    }
    // Started, calibrated and reported with the host there: all lines in 0.
    void InService(uint32_t lines) {
        Board(lines);
        VoicePathManager::ResumeDevices();
        Configure();
        // The first turn sees the initialisation complete and begins the calibration; the second
        // sees the calibration complete.
        VoicePathManager::RunPasses();
        VoicePathManager::RunPasses();
        // The line-condition report is due 500 ms later, and it is this report that takes the
        // lines from calibrated to in service.
        Advance(500);
        // The report goes through the lines in ascending order on the timer thread, so waiting for
        // the last one covers the others.
        ASSERT_TRUE(Eventually([&] { return State(lines - 1) == FXS_IN_SERVICE; }));
        for (uint32_t line = 0; line < lines; ++line)
            ASSERT_EQ(State(line), FXS_IN_SERVICE) << line;
        // Leaves the event list empty, so that a test sees just the events it causes.
        events.Clear();
    }

    std::map<uint8_t, obxsim::KObxVp880*> chips;
};

TEST_F(VoicePathManagerTest, NoAnalogLinesStartNothing) {
    VoicePathManager::Start(0, 0, 0);
    VoicePathManager::FXSLineDistance(1, 1);
    VoicePathManager::FXSRingControl(0, 1);
    VoicePathManager::RunPasses();
    EXPECT_EQ(VoiceLines(), std::vector<std::string>{});
    EXPECT_TRUE(VoicePathManager::map.Fxs.Devices.empty());
    EXPECT_TRUE(nodes.bursts.empty());
}

// One ring counter serves up to four devices, so 6 devices need 2. The group report is written for
// each full four devices: none for 1 device, one for 6 and three for 12.
TEST_F(VoicePathManagerTest, TheMapHasADeviceForTwoLinesAndARingCounterForFourDevices) {
    const struct {
        uint32_t lines, devices, ringCounters, reportGroups;
    } cases[] = {{2, 1, 1, 0}, {8, 4, 1, 1}, {12, 6, 2, 1}, {24, 12, 3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        ResetManager();
        chips.clear();
        // The report lines are counted per board, so the log of the previous case is left behind.
        logStart = LogStartAfterHeldLines();
        Board(c.lines);
        // Refers to the manager's own map, so it shows the changes that Configure makes below.
        const FxsGroup& group = VoicePathManager::map.Fxs;
        EXPECT_EQ(group.DeviceCount, c.devices);
        EXPECT_EQ(group.Lines.size(), c.lines);
        EXPECT_EQ(group.RingCount.size(), c.ringCounters);
        Configure();
        EXPECT_TRUE(group.Ready);
        EXPECT_EQ(CountLogged("* FXS_GROUP["), c.reportGroups);
        if (c.reportGroups > 0) {
            EXPECT_TRUE(Logged("* FXS_GROUP[0].[ ok ]")) << ::testing::PrintToString(VoiceLines());
        }
    }
}

TEST_F(VoicePathManagerTest, DevicesStartOnlyOnceEveryDeviceHasItsFirstDistance) {
    Board(8);
    const FxsGroup& group = VoicePathManager::map.Fxs;
    VoicePathManager::FXSLineDistance(0, 2);  // the first line of a device: ignored
    VoicePathManager::FXSLineDistance(1, 2);
    VoicePathManager::FXSLineDistance(1, 1);  // configured already
    VoicePathManager::FXSLineDistance(3, 1);
    VoicePathManager::FXSLineDistance(5, 2);
    VoicePathManager::FXSLineDistance(8, 2);  // beyond the group
    EXPECT_EQ(group.ConfiguredDevices, 3u);
    EXPECT_FALSE(group.Ready);
    EXPECT_EQ(Chip(0).Resets(), 0) << "no chip touched before the last device";
    // 9 is no known distance, so device 3 takes 1. The fallback still counts as configured and
    // opens the gate within this call.
    VoicePathManager::FXSLineDistance(7, 9);
    EXPECT_TRUE(Logged("received an unknown distance to device 3, using default '1' (Normal)"));
    EXPECT_TRUE(group.Ready);
    EXPECT_EQ(group.Devices[0].Distance, 2u);
    EXPECT_EQ(group.Devices[3].Distance, 1u);

    // The master with distance 2 has the long profiles; its slaves the slave
    // device profile with their own distance's DC and ring profiles.
    const struct {
        // Bytes that tell the two distances apart: 0x00 and 0x01 belong to distance 2, 0x50 and
        // 0x00 to distance 1.
        uint32_t device;
        uint8_t dcByte12, ringByte2;
    } cases[] = {{0, 0x00, 0x01}, {1, 0x50, 0x00}, {2, 0x00, 0x01}, {3, 0x50, 0x00}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        // Chip expects a line, hence the first line of the device.
        obxsim::KObxVp880& chip = Chip(2 * c.device);
        const std::vector<uint8_t> device = chip.Profile(0xE0);
        // The sizes are checked fatally before single bytes are indexed.
        ASSERT_EQ(device.size(), 36u);
        const bool master = c.device == 0;
        // Bytes 9 and 24 separate the master's device profile from that of the slaves.
        EXPECT_EQ(device[9], master ? 0x02 : 0x01);
        EXPECT_EQ(device[24], master ? 0xB1 : 0x00);
        // Device 1 has distance 1 and still carries 0x05 here, since the slave device profile does
        // not depend on the slave's own distance.
        EXPECT_EQ(device[16], 0x05) << "long battery: the long master and every slave";
        EXPECT_EQ(device[18], 0x1E);
        EXPECT_EQ(chip.Profile(0xE2), std::vector<uint8_t>(80, 0x00));
        const std::vector<uint8_t> dc = chip.Profile(0xE4), ring = chip.Profile(0xE6);
        ASSERT_EQ(dc.size(), 15u);
        ASSERT_EQ(ring.size(), 22u);
        EXPECT_EQ(dc[12], c.dcByte12);
        EXPECT_EQ(ring[2], c.ringByte2);
        // Byte 12 of the ring profile changes together with byte 2: 0x3A with distance 2, 0x29
        // with distance 1.
        EXPECT_EQ(ring[12], c.ringByte2 ? 0x3A : 0x29);
    }
}

// Counterpart of the long master above: with distance 1 the master has 0x03 and 0x14 at bytes 16
// and 18, in place of 0x05 and 0x1E.
TEST_F(VoicePathManagerTest, ANormalMasterKeepsTheNormalDeviceProfile) {
    Board(2);
    Configure(1);
    const std::vector<uint8_t> device = Chip(0).Profile(0xE0);
    ASSERT_EQ(device.size(), 36u);
    EXPECT_EQ(device[16], 0x03);
    EXPECT_EQ(device[18], 0x14);
    EXPECT_TRUE(Logged("init master device with line distance 1 (Normal)"));
}

// The chips are brought up fully while the host is away, so the calibrated lines are held as
// suspended. The host's arrival then reports them in two steps: at once as calibrated, and 500 ms
// later with their service state and hook.
TEST_F(VoicePathManagerTest, LinesCalibratedBeforeTheHostAreReportedAtItsConnection) {
    Board(4);
    Configure();
    EXPECT_EQ(events.Events(), Events{}) << "the start sends nothing";
    VoicePathManager::RunPasses();  // initialisation complete: calibration
    EXPECT_EQ(Chip(2).Channel(1).calibrations, 1);
    VoicePathManager::RunPasses();  // calibration complete, no host
    for (uint32_t line = 0; line < 4; ++line)
        EXPECT_EQ(State(line), FXS_SUSPENDED) << line;
    EXPECT_EQ(Chip(1).Channel(1).slots[0], 2);
    EXPECT_EQ(Chip(3).Channel(1).slots[1], 6);

    Chip(2).SetHook(0, true);
    VoicePathManager::ResumeDevices();
    EXPECT_EQ(events.Events(), (Events{{"BRANCH", 0, 2}, {"BRANCH", 1, 2}, {"BRANCH", 2, 2},
                                       {"BRANCH", 3, 2}}));
    events.Clear();
    Advance(400);
    EXPECT_EQ(events.Events(), Events{}) << "the line conditions follow 500 ms later";
    Advance(100);
    // Four lines with a branch and a hook event each make eight.
    ASSERT_TRUE(Eventually([&] { return EventCount() >= 8; }));
    EXPECT_EQ(events.Events(),
              (Events{{"BRANCH", 0, 0}, {"HOOK", 0, 1}, {"BRANCH", 1, 0}, {"HOOK", 1, 1},
                      {"BRANCH", 2, 0}, {"HOOK", 2, 0}, {"BRANCH", 3, 0}, {"HOOK", 3, 1}}));
    // The chip state follows the hook as the line enters service: active for the off-hook line,
    // on-hook transmission for its neighbour.
    EXPECT_EQ(ChipState(2), VP_LINE_ACTIVE);
    EXPECT_EQ(ChipState(3), VP_LINE_OHT);
}

TEST_F(VoicePathManagerTest, OnAModularBoardTheSlotRestartsForEachModuleOfEightLines) {
    const struct {
        bool modular;
        uint8_t slot;
    } cases[] = {{false, 18}, {true, 2}};
    SystemInfo::Ref().FpgaType = 1;
    KModularChipLayout modular;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modular);
        ResetManager();
        chips.clear();
        // Both layouts give the chips the same addresses, so the slot is the one thing that
        // differs between the cases.
        KEmbeddedBoard::Hardware = c.modular ? static_cast<HardwareSet*>(&modular) : &layout;
        Board(10);
        Configure();
        VoicePathManager::RunPasses();
        EXPECT_EQ(Chip(9).Channel(1).slots[0], c.slot);
        EXPECT_EQ(Chip(9).Channel(1).slots[1], c.slot);
        // Put back within the loop, so that the global pointer does not outlast the local modular
        // layout.
        KEmbeddedBoard::Hardware = &layout;
    }
}

TEST_F(VoicePathManagerTest, AFifthRingOnAGeneratorWaitsForTheNextRingOff) {
    InService(8);
    for (uint32_t line : {0, 1, 2, 3, 4, 6})
        VoicePathManager::FXSRingControl(line, 1);
    EXPECT_TRUE(Logged("FXSRingControl( RING ON,  line 3: Flyback 0 count = 4 )"));
    EXPECT_TRUE(Logged(
        "FXSRingControl( RING ON,  line 4: Exceeds 4 rings / flyback 0, waiting free ring position...)"));
    EXPECT_EQ(State(4), FXS_WAITING_RING);
    EXPECT_EQ(State(6), FXS_WAITING_RING);
    EXPECT_EQ(ChipState(4), VP_LINE_OHT) << "a waiting line does not ring";

    // Ring-on of a ringing or waiting line, ring-off of an idle one: nothing.
    const size_t lines = VoiceLines().size();
    // Compared by the number of log lines: a command that changes nothing must not log either.
    VoicePathManager::FXSRingControl(0, 1);
    VoicePathManager::FXSRingControl(4, 1);
    VoicePathManager::FXSRingControl(5, 0);
    EXPECT_EQ(VoiceLines().size(), lines);

    // Moves the clock directly, because Advance would add a timer period and the logged waiting
    // time must be exactly 30 ms.
    TestClock().Advance(30);
    // Frees one place and hands it on within the same call, with no turn in between.
    VoicePathManager::FXSRingControl(1, 0);
    EXPECT_EQ(State(1), FXS_IN_SERVICE);
    EXPECT_EQ(ChipState(1), VP_LINE_OHT);
    EXPECT_EQ(State(4), FXS_RINGING) << "the lower waiting line first";
    EXPECT_EQ(State(6), FXS_WAITING_RING);
    EXPECT_EQ(ChipState(4), VP_LINE_RINGING);
    EXPECT_TRUE(Logged("FXSRingControl( RING OFF, line 1 -> RING ON, line 4: Waited 30 ms for free flyback )"));
    // One line stopped and one started, so the generator is full again.
    EXPECT_EQ(VoicePathManager::map.Fxs.RingCount[0], 4);

    VoicePathManager::FXSRingControl(6, 0);
    EXPECT_EQ(State(6), FXS_IN_SERVICE);
    EXPECT_EQ(ChipState(6), VP_LINE_OHT) << "leaving the queue does not touch the chip";
    EXPECT_TRUE(Logged("FXSRingControl( RING OFF, line 6: Waited 30 ms for free ring position )"));
    EXPECT_EQ(events.Events(), Events{});
}

// The chip stops ringing by itself when the handset is lifted, while the manager keeps the line in
// ringing, and its place on the generator taken, until the host's ring-off.
TEST_F(VoicePathManagerTest, AHookOffWhileRingingIsReportedAndTheLineRingsOnUntilRingOff) {
    InService(2);
    VoicePathManager::FXSRingControl(1, 1);
    Chip(1).SetHook(1, true);
    VoicePathManager::RunPasses();
    EXPECT_EQ(events.Events(), (Events{{"HOOK", 1, 0}}));
    EXPECT_EQ(ChipState(1), VP_LINE_ACTIVE);
    EXPECT_EQ(State(1), FXS_RINGING);
    VoicePathManager::FXSRingControl(1, 0);
    EXPECT_EQ(State(1), FXS_IN_SERVICE);
    // The ring-off gives the place back although the chip was no longer ringing.
    EXPECT_EQ(VoicePathManager::map.Fxs.RingCount[0], 0);
}

TEST_F(VoicePathManagerTest, ARingWithoutRingOffEndsAfterFiveHundredTurns) {
    InService(2);
    VoicePathManager::FXSRingControl(0, 1);
    // Plays turns 1 to 499. The line must still ring after them, and the one turn that follows
    // reaches the limit of 500.
    for (int turn = 1; turn < 500; ++turn)
        VoicePathManager::RunPasses();
    EXPECT_EQ(State(0), FXS_RINGING);
    VoicePathManager::RunPasses();
    EXPECT_EQ(State(0), FXS_IN_SERVICE);
    EXPECT_EQ(ChipState(0), VP_LINE_OHT);
    // The time-out has to release the ring place as a ring-off would, or the generator would fill
    // up with lines that no longer ring.
    EXPECT_EQ(VoicePathManager::map.Fxs.RingCount[0], 0);
    EXPECT_TRUE(Logged("VoicePathHandler( FXS_RINGING_TIMEOUT, line 0 )"));
    EXPECT_EQ(events.Events(), Events{});
}

TEST_F(VoicePathManagerTest, TheHostsLossSuspendsOnlyIdleLinesAndTheirChipsAreHeldDisconnected) {
    InService(8);
    for (uint32_t line : {0, 1, 2, 3, 4})
        VoicePathManager::FXSRingControl(line, 1);
    VoicePathManager::SuspendDevices();
    EXPECT_TRUE(Logged("Suspending FXS devices..."));
    EXPECT_EQ(State(0), FXS_RINGING);
    EXPECT_EQ(State(4), FXS_WAITING_RING);
    EXPECT_EQ(State(5), FXS_SUSPENDED);
    VoicePathManager::RunPasses();
    // The manager's state changes in SuspendDevices, but the chip is disconnected in the following
    // turn.
    EXPECT_EQ(ChipState(5), VP_LINE_DISCONNECT);
    EXPECT_EQ(ChipState(4), VP_LINE_OHT);
    // Hook changes while the host is away are not reported.
    Chip(5).SetHook(1, true);
    VoicePathManager::RunPasses();
    EXPECT_EQ(events.Events(), Events{});

    VoicePathManager::ResumeDevices();
    // The resume puts a suspended line back to calibrated; it returns to service with the next
    // line-condition report.
    EXPECT_EQ(State(5), FXS_CALIBRATED);
    EXPECT_EQ(events.Events().size(), 8u);
    EXPECT_EQ(events.Events()[5], (KVoicePathEvent{"BRANCH", 5, 2}));
    EXPECT_EQ(events.Events()[4], (KVoicePathEvent{"BRANCH", 4, 4}));
}

TEST_F(VoicePathManagerTest, AChipThatStopsAnsweringIsWarnedOnceAndLeftUnserviced) {
    InService(2);
    // The identity no longer matches, so the turns skip the chip. The hook change made now stays
    // unread, and the second turn must not warn again.
    Chip(0).SetProductCode(0xFF, 0xFF);
    Chip(0).SetHook(0, true);
    VoicePathManager::RunPasses();
    VoicePathManager::RunPasses();
    EXPECT_EQ(CountLogged("VoicePathHandler( WARNING RCN_PCN_FLT (0x1), deviceId 0 )"), 1u);
    EXPECT_EQ(events.Events(), Events{});
    Chip(0).SetProductCode(0x04, 0xB3);
    VoicePathManager::RunPasses();
    EXPECT_TRUE(Logged("VoicePathHandler( WARNING RCN_PCN_FLT (0), deviceId 0 )"));
    // Once the identity is right again, the same turn serves the chip, and the hook change from
    // before is delivered late but not lost.
    EXPECT_EQ(events.Events(), (Events{{"HOOK", 0, 0}}));
}

// The two kinds of warning behave differently: a fault is logged both when it comes (1) and when
// it goes (0), whereas two presses of the ground key leave one line for the press and one for the
// release.
TEST_F(VoicePathManagerTest, ChipFaultsAreWarnedAtEachChangeAndGroundKeysOnlyOnce) {
    InService(2);
    const struct {
        uint8_t bit;
        const char* name;
    } faults[] = {{0x01, "BAT_FLT"}, {0x02, "CLK_FLT"}, {0x04, "THERM_FLT"}};
    for (const auto& f : faults) {
        SCOPED_TRACE(f.name);
        Chip(0).SetFaults(f.bit);
        VoicePathManager::RunPasses();
        Chip(0).SetFaults(0);
        VoicePathManager::RunPasses();
        const std::string head = std::string("VpProcessEvent( WARNING ") + f.name;
        EXPECT_TRUE(Logged(head + " (1), deviceId 0 )"));
        EXPECT_TRUE(Logged(head + " (0), deviceId 0 )"));
    }
    for (int press = 0; press < 2; ++press) {
        Chip(1).SetGroundKey(1, true);
        VoicePathManager::RunPasses();
        Chip(1).SetGroundKey(1, false);
        VoicePathManager::RunPasses();
    }
    EXPECT_EQ(CountLogged("VpProcessEvent( WARNING GKEY_DET, deviceId 0 )"), 1u);
    EXPECT_EQ(CountLogged("VpProcessEvent( WARNING GKEY_REL, deviceId 0 )"), 1u);
    EXPECT_EQ(events.Events(), Events{}) << "the host hears of neither";
}

TEST_F(VoicePathManagerTest, AChipAbsentAtTheStartFailsItsLinesWithStatus21) {
    Board(8);
    Chip(2).SetProductCode(0x00, 0x00);
    Configure();
    EXPECT_EQ(State(2), FXS_DEVICE_FAILURE_21);
    EXPECT_EQ(State(3), FXS_DEVICE_FAILURE_21);
    EXPECT_TRUE(Logged("VpInitDevice( deviceId 1 ) error 21"));
    // The group is still reported, but not as ok.
    EXPECT_EQ(CountLogged("* FXS_GROUP[0]"), 1u);
    EXPECT_FALSE(Logged("* FXS_GROUP[0].[ ok ]"));
    VoicePathManager::ResumeDevices();
    VoicePathManager::RunPasses();
    VoicePathManager::RunPasses();
    Advance(500);
    ASSERT_TRUE(Eventually([&] { return EventCount() >= 16; }));
    const Events reported = events.Events();
    EXPECT_EQ(std::count(reported.begin(), reported.end(), KVoicePathEvent{"BRANCH", 2, 7}), 2)
        << "at the resume and in the line conditions";
}

TEST_F(VoicePathManagerTest, TheHostsFxsCommandsAreCheckedAgainstTheFxsCount) {
    Board(2);
    VoicePathManager::ResumeDevices();
    FxsHandler::FxsCount = 2;
    const struct {
        uint16_t code;
        uint32_t line, value;
        bool valid;
    } commands[] = {
        {KRiviz::Cmd::FXS_LINE_DISTANCE, 2, 2, false},
        {KRiviz::Cmd::FXS_LINE_DISTANCE, 1, 2, true},
        {KRiviz::Cmd::FXS_RING_CONTROL, 0xFFFFFFFF, 1, false},
        {KRiviz::Cmd::FXS_RING_CONTROL, 1, 1, true},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.code);
        SCOPED_TRACE(c.line);
        // Done once, at the rejected ring command, which comes after the distance and before the
        // accepted ring command.
        if (c.code == KRiviz::Cmd::FXS_RING_CONTROL && !c.valid) {
            // The line comes into service before its ring commands.
            VoicePathManager::RunPasses();
            VoicePathManager::RunPasses();
            Advance(500);
            ASSERT_TRUE(Eventually([&] { return State(1) == FXS_IN_SERVICE; }));
        }
        // Set after the line has settled, so the count below covers this command alone.
        logStart = LogStartAfterHeldLines();
        comm::KEnvelope envelope(KRiviz::ControlModule, c.code, 0, c.line);
        envelope.SetPayload(rozozi::KPlainData<uint32_t>(c.value));
        if (c.code == KRiviz::Cmd::FXS_LINE_DISTANCE)
            FxsHandler::LineDistance(nullptr, envelope);
        else
            FxsHandler::RingControl(nullptr, envelope);
        EXPECT_EQ(CountLogged("Invalid object, ignoring KEnvelope: "), c.valid ? 0u : 1u);
    }
    EXPECT_EQ(VoicePathManager::map.Fxs.Devices[0].Distance, 2u);
    EXPECT_EQ(State(1), FXS_RINGING);
    EXPECT_EQ(ChipState(1), VP_LINE_RINGING);
    // The count is static; 0 leaves no lines for the tests that follow.
    FxsHandler::FxsCount = 0;
}

TEST_F(VoicePathManagerTest, TheEventThreadServesTheChipsUntilTheRelease) {
    Board(2);
    // Cleared before Configure, whose last distance starts the devices and with them the real
    // event thread.
    VoicePathRunning = false;
    VoicePathManager::ResumeDevices();
    Configure();
    ASSERT_TRUE(VoicePathRunning) << "the device start starts the thread";
    // No turn is played here. The thread's turns and the 500 ms report both run on the virtual
    // clock, which PumpUntil moves on by 1 ms at a time.
    ASSERT_TRUE(PumpUntil([&] { return State(0) == FXS_IN_SERVICE && State(1) == FXS_IN_SERVICE; }));
    Chip(1).SetHook(1, true);
    const KVoicePathEvent hookOff{"HOOK", 1, 0};
    // Searches the list instead of comparing it, as the reports of the start come before the hook
    // event.
    ASSERT_TRUE(PumpUntil([&] {
        const Events seen = events.Events();
        return std::find(seen.begin(), seen.end(), hookOff) != seen.end();
    }));

    // The release waits for the thread to end, and the thread needs the clock to move, so the
    // release runs beside the pumping.
    ASSERT_TRUE(ReleaseWhilePumping());
    EXPECT_FALSE(VoicePathRunning);
    EXPECT_TRUE(Logged("Releasing 2 (Zarlink) of 2 fxs lines"));
    EXPECT_TRUE(VoicePathManager::map.Fxs.Lines.empty());
    EXPECT_EQ(VoicePathManager::map.Fxs.LineCount, 0u);
}

// The averages are 18 / 3 = 6, below the range; 30 / 3 = 10, within it and without a remark; and
// 27 / 2 = 13.5, above it. The last also shows that the average keeps its fraction.
TEST_F(VoicePathManagerTest, TheTickReportFlagsAveragesOutsideSevenToThirteenMs) {
    const struct {
        std::vector<uint32_t> turns;
        std::string line;
    } cases[] = {
        {{5, 6, 7}, "VoicePathHandler average tick rate = 6ms (min = 5, max = 7) - Below mininum"},
        {{9, 11, 10}, "VoicePathHandler average tick rate = 10ms (min = 9, max = 11)"},
        {{13, 14}, "VoicePathHandler average tick rate = 13.5ms (min = 13, max = 14) - Above maximum"},
    };
    for (const auto& c : cases) {
        TickStatistics ticks, load;
        for (uint32_t turn : c.turns)
            ticks.Add(turn);
        // A single load value is its own average, minimum and maximum.
        load.Add(3);
        VoicePathManager::ReportTicks(ticks, load);
        EXPECT_TRUE(Logged(c.line)) << ::testing::PrintToString(VoiceLines());
        EXPECT_TRUE(Logged("VoicePathHandler average running load = 3ms (min = 3, max = 3)"));
    }
}

}  // namespace
}  // namespace board::test
