// The voice path manager's FXO groups on the board simulator's Vp890 and DAA
// chips and its high-impedance FXO lines on FXO-HI chips: the slot split,
// the impedance gate, hook changes through the hook monitor or at once,
// flash, polarity, the panic of the DAA start, the monitored lines' events
// and the host's FXO commands.

#include <chrono>
#include <functional>
#include <thread>

#include "ROzozi/KEnvelope.h"
#include "ROzozi/TimerManager.h"
#include "board/Arch/DaVinci/DspCommandSet.h"
#include "board/Arch/DaVinci/DspCore.h"
#include "board/Common/RivizRecords/KRivizCodes.h"
#include "board/Core/CommandHandlers.h"
#include "board/Core/SystemInfo.h"
#include "board/Core/VoicePath/tests/KVoicePathTestSupport.h"

namespace board::test {
namespace {

using Events = std::vector<KVoicePathEvent>;
using Words = std::vector<uint16_t>;
// Line states as the simulated Vp890 records them in stateWrites: an idle line rests in kOht, an
// off-hook one in kTalk, and each hook change goes through kLoopOpen.
constexpr uint8_t kOht = 25, kLoopOpen = 26, kTalk = 28;
constexpr int kFxoDspChannel = 64;

// A slot holding a module of four FXO lines. The slot split test shows what the chip number
// selects: 1 adds four VP lines, 2 adds four DAA lines.
SlotInfo Fxo(uint32_t chip) {
    SlotInfo slot;
    slot.type = 3;
    slot.count = 4;
    slot.fxoChip = chip;
    return slot;
}

// Drives the manager by hand. The base fixture has set both thread flags, so no thread runs and a
// test plays the turns itself with Passes and FxoHookMonitorPass. The slot list and the DSP buffer
// are shared by the whole process, so the fixture saves or empties them around each test.
class FxoLinesTest : public KVoicePathTest {
protected:
    // The copy of the slot list is made in the initializer, before the body clears the original.
    // Without slots all FXO lines count as VP lines, which is what VpInService relies on.
    FxoLinesTest() : slots(SystemInfo::Ref().Slots) {
        components.StartInternalServices();
        SystemInfo::Ref().Slots.clear();
        DspCore::Buffer.end = DspCore::Buffer.begin;
    }
    // Runs before the base destructor, so the manager's map still exists while leftover timers
    // fire.
    ~FxoLinesTest() override {
        // Longer than the longest flash used here, 300 ms, so that a pending time-out runs out in
        // this test and not in the next.
        Advance(1000);
        // Disarms a creation failure that the test may have left unused; it would otherwise hit
        // the next DAA start.
        PslFailCreations(0);
        SystemInfo::Ref().Slots = slots;
        // Four chips of each kind cover the boards built here, since no test uses more than four
        // lines of one chip-per-line group in service.
        for (uint8_t chip = 0; chip < 4; ++chip) {
            EXPECT_EQ(analog.Daa(chip).Faults(), std::vector<std::string>{});
            EXPECT_EQ(analog.Vp890(chip).Faults(), std::vector<std::string>{});
            EXPECT_EQ(analog.FxoHi(chip).Faults(), std::vector<std::string>{});
        }
        DspCore::Buffer.end = DspCore::Buffer.begin;
    }
    // Plays n turns of the event thread, in which the manager polls the chips and reports what
    // changed.
    static void Passes(int n) {
        for (int i = 0; i < n; ++i)
            VoicePathManager::RunPasses();
    }
    // Gives count lines an impedance from first on. The devices of a group start within the call
    // that configures the last of them, so this is also the point where the chips come up.
    static void Configure(uint32_t first, uint32_t count, uint32_t ohms = 600) {
        for (uint32_t line = first; line < first + count; ++line)
            VoicePathManager::FXOLineImpedance(line, ohms);
    }
    // Takes the manager's mutex because the hook monitor test polls this while real threads change
    // the line. A line outside the table throws.
    static uint32_t VpState(uint32_t line) {
        std::lock_guard<std::recursive_mutex> hold(VoicePathManager::VoicePathMutex);
        return VoicePathManager::map.Fxo.Lines.at(line).State;
    }
    // The index counts within the DAA table; it equals the host's line number when the board has
    // DAA lines alone.
    static uint32_t DaaState(uint32_t index) {
        std::lock_guard<std::recursive_mutex> hold(VoicePathManager::VoicePathMutex);
        return VoicePathManager::map.Daa.Lines.at(index).State;
    }
    // n VP FXO lines with the host there, fed and in service.
    void VpInService(uint32_t lines) {
        // A Vp890 serves one FXO line here, so line n is on chip n. The chips are put in place
        // before the start looks for them.
        for (uint8_t chip = 0; chip < lines; ++chip)
            analog.Vp890(chip);
        VoicePathManager::Start(0, lines, 0);
        VoicePathManager::ResumeDevices();
        Configure(0, lines);
        // One turn brings a VP line into service, where DaaInService allows its chips 25.
        Passes(1);
        for (uint32_t line = 0; line < lines; ++line)
            ASSERT_EQ(VpState(line), FXO_IN_SERVICE) << line;
        // Drops the reports of the start, so that a test can compare the whole event list with
        // what it caused itself.
        events.Clear();
    }
    // One FXO module of DAA chips with the host there, fed and in service.
    void DaaInService() {
        // Has to be set before Start, which splits the lines by the slot list as it builds the
        // map.
        SystemInfo::Ref().Slots = {Fxo(2)};
        for (uint8_t chip = 0; chip < 4; ++chip)
            analog.Daa(chip);
        VoicePathManager::Start(0, 4, 0);
        VoicePathManager::ResumeDevices();
        Configure(0, 4);
        // DAA lines pass through an interim state after the start and need several turns to report
        // themselves in service; 25 is enough for all four.
        Passes(25);
        for (uint32_t index = 0; index < 4; ++index)
            ASSERT_EQ(DaaState(index), FXO_IN_SERVICE) << index;
        events.Clear();
    }
    // Returns a copy, so a size or list taken earlier can be compared with a later one.
    std::vector<uint8_t> StateWrites(uint8_t chip) {
        return analog.Vp890(chip).Channel(obxsim::KObxVp890::FxoChannel).stateWrites;
    }
    // The two gains the manager switches with the hook: 0x40 and 0x20 off-hook, 0x10 and 0x10
    // on-hook.
    std::vector<uint8_t> Gains(uint8_t chip) {
        const auto channel = analog.Vp890(chip).Channel(obxsim::KObxVp890::FxoChannel);
        return {channel.gains[0], channel.gains[1]};
    }
    // The command words queued for the DSP since the buffer was last emptied by setting end back
    // to begin.
    static Words DspWords() { return Words(DspCore::Buffer.begin, DspCore::Buffer.end); }

    std::list<SlotInfo> slots;
};

// Each case asks for 8 lines. With one DAA module the slot list allows 4, so the other 4 are
// dropped; an empty slot between two modules changes nothing; and without any slot all 8 go to VP
// chips. A DAA device carries a single line, hence as many devices as lines.
TEST_F(FxoLinesTest, TheSlotListSplitsTheFxoLinesBetweenVpAndDaaChips) {
    const struct {
        std::list<SlotInfo> slots;
        uint32_t vp, daa;
    } cases[] = {{{}, 8, 0},
                 {{Fxo(2)}, 0, 4},
                 {{Fxo(1), SlotInfo(), Fxo(2)}, 4, 4},
                 {{Fxo(1), Fxo(1)}, 8, 0}};
    for (const auto& c : cases) {
        // Start builds on the existing map, so each case begins from an empty one.
        ResetManager();
        SystemInfo::Ref().Slots = c.slots;
        VoicePathManager::Start(0, 8, 0);
        EXPECT_EQ(VoicePathManager::map.Fxo.LineCount, c.vp);
        EXPECT_EQ(VoicePathManager::map.Daa.LineCount, c.daa);
        EXPECT_EQ(VoicePathManager::map.Daa.Devices.size(), c.daa);
    }
}

// Device 0 gets an unknown value and falls back to 600, which still counts as its configuration.
// Devices 1 to 3 follow, and the fourth one opens the gate.
TEST_F(FxoLinesTest, DaaLinesAloneAreNumberedFromZeroAndStartOnceEveryDeviceHasAnImpedance) {
    // The empty slot in front shows that the numbering follows the lines and not the slot
    // position.
    SystemInfo::Ref().Slots = {SlotInfo(), Fxo(2)};
    for (uint8_t chip = 0; chip < 4; ++chip)
        analog.Daa(chip);
    VoicePathManager::Start(0, 4, 0);
    VoicePathManager::ResumeDevices();
    VoicePathManager::FXOLineImpedance(0, 750);
    // Logged compares a whole line, while CountLogged compares the beginning of each line.
    EXPECT_TRUE(Logged("received an unknown impedance to device 0, using default 600Ohm"));
    // The first impedance of a device stands, even when it was the default: 900 is ignored and 600
    // remains.
    VoicePathManager::FXOLineImpedance(0, 900);
    EXPECT_EQ(VoicePathManager::map.Daa.Devices[0].Impedance, 600u);
    VoicePathManager::FXOLineImpedance(1, 900);
    VoicePathManager::FXOLineImpedance(2, 600);
    // Three of four devices are configured at this point, so nothing has started.
    EXPECT_EQ(CountLogged("StartFXOSIDevices"), 0u);
    VoicePathManager::FXOLineImpedance(3, 600);
    EXPECT_EQ(CountLogged("StartFXOSIDevices( NumOfFxo 4 )"), 1u);
    EXPECT_EQ(analog.Daa(1).Register(30), 1) << "900 ohms take the second country preset";
    EXPECT_EQ(analog.Daa(0).Register(30), 0);
    // State 1 is reported for each line by the start itself, before any turn has run.
    EXPECT_EQ(
        events.Events(),
        (Events{
            {"FXO_STATE", 0, 1}, {"FXO_STATE", 1, 1}, {"FXO_STATE", 2, 1}, {"FXO_STATE", 3, 1}}));
    events.Clear();
    Passes(25);
    // State 0 is in service. Each line reports it once, however many of the 25 turns follow.
    EXPECT_EQ(
        events.Events(),
        (Events{
            {"FXO_STATE", 0, 0}, {"FXO_STATE", 1, 0}, {"FXO_STATE", 2, 0}, {"FXO_STATE", 3, 0}}));
    // A query for a line beyond the FXO lines gets no answer.
    events.Clear();
    VoicePathManager::FXOGetLineState(2);
    VoicePathManager::FXOGetLineState(4);
    EXPECT_EQ(events.Events(), (Events{{"FXO_STATE", 2, 0}}));
}

TEST_F(FxoLinesTest, AVpHookChangePassesThroughLoopOpenForOneMonitorTurn) {
    VpInService(2);
    // The channel's stored profile, which the line takes while off-hook.
    DspCommandSet::Ref().SetRangeProfile(kFxoDspChannel + 1, 1, 3);
    // Storing the profile queues words too; they are removed so that just those of the hook change
    // are compared.
    DspCore::Buffer.end = DspCore::Buffer.begin;
    // The start has written states already; remembering the count lets the comparison below cover
    // the new writes alone.
    const size_t before = StateWrites(1).size();
    VoicePathManager::FXOHookControl(1, kFxoOffHook);
    VoicePathManager::FxoHookMonitorPass();
    VoicePathManager::FxoHookMonitorPass();
    const std::vector<uint8_t> offHookWrites = StateWrites(1);
    EXPECT_EQ(std::vector<uint8_t>(offHookWrites.begin() + long(before), offHookWrites.end()),
              (std::vector<uint8_t>{kLoopOpen, kTalk}));
    EXPECT_EQ(Gains(1), (std::vector<uint8_t>{0x40, 0x20}));
    const Words offHook = DspWords();
    // Fatal, because the words are indexed next. Word 0 is not checked by value but kept, since
    // the on-hook change must send the same command.
    ASSERT_EQ(offHook.size(), 3u);
    EXPECT_EQ(offHook[1], kFxoDspChannel + 1);
    EXPECT_EQ(offHook[2], 3);
    DspCore::Buffer.end = DspCore::Buffer.begin;

    // Two commands in one turn: the last wins, loop open once.
    VoicePathManager::FXOHookControl(1, kFxoOffHook);
    VoicePathManager::FXOHookControl(1, kFxoOnHook);
    VoicePathManager::FxoHookMonitorPass();
    VoicePathManager::FxoHookMonitorPass();
    // One pass more than the change needs: a further state write would push the expected pair from
    // the end of the list.
    VoicePathManager::FxoHookMonitorPass();
    const std::vector<uint8_t> writes = StateWrites(1);
    EXPECT_EQ(std::vector<uint8_t>(writes.end() - 2, writes.end()),
              (std::vector<uint8_t>{kLoopOpen, kOht}));
    EXPECT_EQ(Gains(1), (std::vector<uint8_t>{0x10, 0x10}));
    // Back on-hook the channel gets the default profile instead of the stored 3.
    EXPECT_EQ(DspWords(),
              (Words{offHook[0], uint16_t(kFxoDspChannel + 1), DspCommandSet::DefaultProfile}));
    EXPECT_EQ(StateWrites(0).back(), kOht) << "the other line is left alone";
}

// The same reversal is made twice. On-hook it yields no event; after the two monitor passes that
// take the line off-hook it yields one.
TEST_F(FxoLinesTest, AVpReversalIsReportedOnlyWhileTheLineIsOffHook) {
    VpInService(1);
    analog.Vp890(0).line.ReversePolarity();
    Passes(1);
    EXPECT_EQ(events.Events(), Events{});
    VoicePathManager::FXOHookControl(0, kFxoOffHook);
    VoicePathManager::FxoHookMonitorPass();
    VoicePathManager::FxoHookMonitorPass();
    analog.Vp890(0).line.ReversePolarity();
    Passes(1);
    EXPECT_EQ(events.Events(), (Events{{"FXO_POLREV", 0, 0}}));
    // The log names the channel on the chip, 1, whereas the host is told the line, 0.
    EXPECT_TRUE(Logged("VpProcessEvent( FXO POLREV (0), deviceId 0, channelId 1 )"));
}

// Losing the feed opens the loop and reports state 2; its return reports state 0 and puts the line
// back to kOht.
TEST_F(FxoLinesTest, VpFeedLossAndReturnAreReportedAndEndInOnHookTransmission) {
    VpInService(1);
    analog.Vp890(0).line.SetFeed(false);
    Passes(1);
    EXPECT_EQ(VpState(0), FXO_NO_FEED);
    EXPECT_EQ(StateWrites(0).back(), kLoopOpen);
    analog.Vp890(0).line.SetFeed(true);
    // Set before the next turn, so that one turn sees both the feed and the ringing. The line's
    // state must then be reported ahead of its ring.
    analog.Vp890(0).line.SetRinging(true);
    Passes(1);
    EXPECT_EQ(VpState(0), FXO_IN_SERVICE);
    EXPECT_EQ(StateWrites(0).back(), kOht);
    EXPECT_EQ(events.Events(),
              (Events{{"FXO_STATE", 0, 2}, {"FXO_STATE", 0, 0}, {"FXO_RING", 0, 1}}));
}

TEST_F(FxoLinesTest, TheFlashEndsInWhatTheRequestedHookCallsFor) {
    VpInService(1);
    VoicePathManager::FXOHookControl(0, kFxoOffHook);
    VoicePathManager::FxoHookMonitorPass();
    VoicePathManager::FxoHookMonitorPass();
    VoicePathManager::FXOFlash(0, 300);
    // The flash opens the loop at once, without waiting for a monitor pass as a hook command does.
    EXPECT_EQ(StateWrites(0).back(), kLoopOpen);
    Advance(300);
    // The time-out runs on the timer thread, and Advance may have waited for a pass already under
    // way, so the log line is awaited in real time.
    ASSERT_TRUE(Eventually([&] { return Logged("FXOFlashTimeout( line 0 )"); }));
    EXPECT_EQ(StateWrites(0).back(), kTalk);

    // A hook command during the flash cancels its time-out.
    VoicePathManager::FXOFlash(0, 300);
    VoicePathManager::FXOHookControl(0, kFxoOnHook);
    VoicePathManager::FxoHookMonitorPass();
    VoicePathManager::FxoHookMonitorPass();
    // Taken after the on-hook change is complete; a time-out that still fired would add a write
    // and change the size.
    const size_t writes = StateWrites(0).size();
    Advance(300);
    EXPECT_EQ(CountLogged("FXOFlashTimeout( line 0 )"), 1u);
    EXPECT_EQ(StateWrites(0).size(), writes);
    EXPECT_EQ(StateWrites(0).back(), kOht);
}

// The time-out itself still runs in both cases; what counts is the last state written. The on-hook
// line ends in kOht, and the line that lost its feed stays in loop open.
TEST_F(FxoLinesTest, AFlashTimeOutLeavesAnOnHookOrUnfedLineAsItIs) {
    const struct {
        const char* name;
        std::function<void(obxsim::KObxVp890&)> meanwhile;
        uint8_t last;
    } cases[] = {
        {"on-hook line", [](obxsim::KObxVp890&) {}, kOht},
        {"feed lost", [](obxsim::KObxVp890& chip) { chip.line.SetFeed(false); }, kLoopOpen}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetManager();
        VpInService(1);
        VoicePathManager::FXOFlash(0, 100);
        c.meanwhile(analog.Vp890(0));
        // Lets the manager notice the lost feed before the flash runs out.
        Passes(1);
        Advance(100);
        ASSERT_TRUE(Eventually([&] { return CountLogged("FXOFlashTimeout( line 0 )") > 0; }));
        EXPECT_EQ(StateWrites(0).back(), c.last);
        // ResetManager empties the manager's map but not the simulated chip, so the feed is put
        // back by hand.
        analog.Vp890(0).line.SetFeed(true);
    }
}

// DAA lines do without the hook monitor: command, flash and time-out each show on the chip with no
// pass between.
TEST_F(FxoLinesTest, DaaHookAndFlashActAtOnceAndReversalsAreReported) {
    DaaInService();
    VoicePathManager::FXOHookControl(2, kFxoOffHook);
    EXPECT_TRUE(analog.Daa(2).OffHook());
    VoicePathManager::FXOFlash(2, 100);
    EXPECT_FALSE(analog.Daa(2).OffHook());
    Advance(100);
    ASSERT_TRUE(Eventually([&] { return Logged("FXOFlashTimeout( line 2 )"); }));
    EXPECT_TRUE(analog.Daa(2).OffHook());
    Passes(20);
    analog.Daa(2).line.ReversePolarity();
    Passes(16);
    // The single event also shows that the host hears nothing of its own hook command and flash.
    EXPECT_EQ(events.Events(), (Events{{"FXO_POLREV", 2, 0}}));
    // While the host is away the lines are held off-hook (busy) and take no
    // hook command; its return puts them on-hook again.
    VoicePathManager::SuspendDevices();
    Passes(1);
    EXPECT_TRUE(analog.Daa(3).OffHook());
    VoicePathManager::FXOHookControl(3, kFxoOnHook);
    EXPECT_TRUE(analog.Daa(3).OffHook());
    // The refused command leaves the line suspended, so the resume below still finds it to bring
    // back.
    EXPECT_EQ(DaaState(3), FXO_SUSPENDED);
    VoicePathManager::ResumeDevices();
    EXPECT_FALSE(analog.Daa(3).OffHook());
    EXPECT_EQ(DaaState(3), FXO_IN_SERVICE);
}

TEST_F(FxoLinesTest, AFailedAllocationFailsTheDaaGroupWithAPanic) {
    SystemInfo::Ref().Slots = {Fxo(2)};
    VoicePathManager::Start(0, 4, 0);
    VoicePathManager::ResumeDevices();
    // Armed after Start and Resume, so that it strikes in the device start, which the last
    // impedance of Configure sets off. One failure takes all four lines to state 4.
    PslFailCreations(1);
    Configure(0, 4);
    EXPECT_TRUE(Logged("ProSLIC PANIC!"));
    EXPECT_EQ(
        events.Events(),
        (Events{
            {"FXO_STATE", 0, 4}, {"FXO_STATE", 1, 4}, {"FXO_STATE", 2, 4}, {"FXO_STATE", 3, 4}}));
    EXPECT_EQ(CountLogged("FXO_GROUP"), 0u);
}

TEST_F(FxoLinesTest, TheHookMonitorThreadCarriesHookCommandsOutUntilTheRelease) {
    analog.Vp890(0);
    // With both flags cleared, the device start launches the real event and hook monitor threads.
    // This has to happen before Configure, which starts the devices.
    VoicePathRunning = false;
    FxoHookMonitorStarted = false;
    VoicePathManager::Start(0, 1, 0);
    VoicePathManager::ResumeDevices();
    Configure(0, 1);
    ASSERT_TRUE(FxoHookMonitorStarted) << "the VP start starts the hook monitor";
    ASSERT_TRUE(PumpUntil([&] { return VpState(0) == FXO_IN_SERVICE; }));
    VoicePathManager::FXOHookControl(0, kFxoOffHook);
    // No pass is played here, so the state can change by the monitor thread alone. PumpUntil moves
    // the virtual clock on, which the threads need to go on with their turns.
    ASSERT_TRUE(PumpUntil(
        [&] { return analog.Vp890(0).Channel(obxsim::KObxVp890::FxoChannel).lineState == kTalk; }));
    ASSERT_TRUE(ReleaseWhilePumping());
    // The second of the two threads has ended too.
    ASSERT_TRUE(PumpUntil([&] { return VoicePathManager::VoicePathHandlerFinished.Wait(0); }));
    EXPECT_TRUE(Logged("Releasing 1 (Zarlink) of 1 fxo lines"));
    EXPECT_FALSE(FxoHookMonitorStarted);
}

TEST_F(FxoLinesTest, ADcFaultOfAVpDeviceIsWarnedOnlyTheFirstTime) {
    VpInService(1);
    // Bit 0x08 comes, goes and comes again but is warned once. The last value adds bit 0x01, whose
    // own warning shows that the turns were still polling the faults.
    for (uint8_t faults : {0x08, 0x00, 0x08, 0x09}) {
        analog.Vp890(0).SetFaults(faults);
        Passes(1);
    }
    EXPECT_EQ(CountLogged("VpProcessEvent( WARNING DC_FLT, deviceId 0 )"), 1u);
    EXPECT_EQ(CountLogged("VpProcessEvent( WARNING BAT_FLT (1), deviceId 0 )"), 1u);
}

TEST_F(FxoLinesTest, TheReleaseFreesTheDaaTablesAndNoFlashTimeOutOutlivesThem) {
    DaaInService();
    VoicePathManager::FXOHookControl(0, kFxoOffHook);
    VoicePathManager::FXOFlash(0, 200);
    // No thread was started in this test; the flag merely held it back, and is cleared so that the
    // release finds none to wait for.
    VoicePathRunning = false;
    VoicePathManager::ReleaseDevices();
    EXPECT_TRUE(Logged("Releasing 4 (Silabs) of 4 fxo lines"));
    EXPECT_TRUE(VoicePathManager::map.Daa.Lines.empty());
    EXPECT_EQ(VoicePathManager::map.Daa.ControlBlock.Control, nullptr);
    // Goes past the 200 ms of the flash. A time-out that survived the release would look for its
    // line in an empty table.
    Advance(200);
    EXPECT_EQ(CountLogged("FXOFlashTimeout"), 0u);
}

// Two FXO-HI chips of four lines each: line n is channel n % 4 of chip n / 4. The slot list plays
// no part here.
class FxoHiLinesTest : public FxoLinesTest {
protected:
    // There is no impedance gate for these lines, so Start, Resume and the turns are enough.
    void Started() {
        analog.FxoHi(0);
        analog.FxoHi(1);
        VoicePathManager::Start(0, 0, 8);
        VoicePathManager::ResumeDevices();
        Passes(25);
        events.Clear();
    }
    obxsim::KObxFxoHi& Chip(uint8_t chip) { return analog.FxoHi(chip); }
};

// Comparing the full list after suspend and resume shows two things: all eight lines are reported
// again although none changed, and the suspension itself sends nothing.
TEST_F(FxoHiLinesTest, EveryLineIsReportedAtEachConnectionOfTheHost) {
    analog.FxoHi(0);
    analog.FxoHi(1);
    VoicePathManager::Start(0, 0, 8);
    Passes(25);
    // Fed before the host came: reported, but as suspended.
    EXPECT_EQ(events.Events().back(), (KVoicePathEvent{"FXO_STATE", 7, 3}));
    events.Clear();
    VoicePathManager::ResumeDevices();
    Events expected;
    for (uint32_t line = 0; line < 8; ++line)
        expected.push_back({"FXO_STATE", line, 0});
    EXPECT_EQ(events.Events(), expected);
    events.Clear();
    VoicePathManager::SuspendDevices();
    VoicePathManager::ResumeDevices();
    EXPECT_EQ(events.Events(), expected);
}

TEST_F(FxoHiLinesTest, LineUseAndRingingAreReportedForTheLineOfTheirChannel) {
    Started();
    Chip(1).lines[2].SetInUse(true);
    Passes(20);
    Chip(1).lines[2].SetInUse(false);
    Passes(20);
    EXPECT_EQ(events.Events(), (Events{{"FXO_HOOK", 6, 0}, {"FXO_HOOK", 6, 1}}));
    events.Clear();
    // A reversal and its return: the return (POLNORM) is not the host's.
    Chip(0).lines[1].ReversePolarity();
    Passes(15);
    Chip(0).lines[1].ReversePolarity();
    Passes(15);
    EXPECT_EQ(events.Events(), (Events{{"FXO_POLREV", 1, 0}}));
    EXPECT_TRUE(Logged("LeProcessEvent( FXOHI POLNORM, deviceId 0, channelId 1 )"));
}

TEST_F(FxoHiLinesTest, AChipThatFailedItsStartIsStillPolledAndItsLinesComeIntoService) {
    // Makes the start of chip 0 fail, which puts its four lines into device failure.
    Chip(0).SetRevision(0);
    VoicePathManager::Start(0, 0, 4);
    VoicePathManager::ResumeDevices();
    EXPECT_TRUE(Logged("LeInitDevice( deviceId 0 ) error 1"));
    EXPECT_EQ(VoicePathManager::map.FxoHi.Lines[2].State, FXO_DEVICE_FAILURE);
    // With a usable revision the turns alone recover the lines; the start is not called again.
    Chip(0).SetRevision(30);
    Passes(25);
    EXPECT_EQ(VoicePathManager::map.FxoHi.Lines[2].State, FXO_IN_SERVICE);
}

TEST_F(FxoHiLinesTest, TheEventsControlReachesTheChipWhateverTheLinesState) {
    Started();
    VoicePathManager::SuspendDevices();
    const int before = Chip(1).ControlWrites(3);
    VoicePathManager::FXOHIHighImpedanceEventsControl(7, true);
    EXPECT_EQ(Chip(1).ControlWrites(3), before + 1);
    EXPECT_EQ(Chip(1).Control(3) & 0x04, 0);
    VoicePathManager::FXOHIHighImpedanceEventsControl(7, false);
    EXPECT_EQ(Chip(1).Control(3) & 0x04, 0x04);
    // The first line beyond the eight is dropped without a log line.
    VoicePathManager::FXOHIHighImpedanceEventsControl(8, true);
    EXPECT_EQ(CountLogged("FXOHIHighImpedanceEventsControl( line 8"), 0u);
}

TEST_F(FxoLinesTest, TheHostsFxoCommandsAreCheckedAgainstFxoAndFxoHiLinesTogether) {
    VpInService(1);
    // The handler checks against its own count and not the manager's map, so it is set here to
    // match the one line.
    FxoHandler::FxoCount = 1;
    const struct {
        uint32_t line;
        bool valid;
    } cases[] = {{0, true}, {1, false}};
    for (const auto& c : cases) {
        // Moves the start of the log to this case, so that a rejection from an earlier one is not
        // counted again.
        logStart = LogStartAfterHeldLines();
        comm::KEnvelope envelope(KRiviz::ControlModule, KRiviz::Cmd::FXO_HOOK_CONTROL, 0, c.line);
        envelope.SetPayload(rozozi::KPlainData<uint32_t>(kFxoOffHook));
        FxoHandler::HookControl(nullptr, envelope);
        EXPECT_EQ(CountLogged("Invalid object, ignoring KEnvelope: "), c.valid ? 0u : 1u) << c.line;
    }
    EXPECT_EQ(VoicePathManager::map.Fxo.Lines[0].HookStep, 1u);
    comm::KEnvelope query(KRiviz::ControlModule, KRiviz::Cmd::FXO_GET_LINE_STATE, 0, 0);
    FxoHandler::GetLineState(nullptr, query);
    EXPECT_EQ(events.Events(), (Events{{"FXO_STATE", 0, 0}}));
    // The count is static and would otherwise reach the tests that follow.
    FxoHandler::FxoCount = 0;
}

}  // namespace
}  // namespace board::test
