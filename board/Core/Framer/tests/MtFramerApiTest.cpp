// The framer API layer on the trunk modules' stand-in with its line model:
// results of the layer's checks, the register sequence of a link's start,
// the alarm and up/down timeline of cabled links, the CAS debounce and the
// error counters, cycle by cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <string>
#include <vector>

#include "board/Arch/DaVinci/FpgaBurstReader.h"
#include "board/Arch/DaVinci/tests/KFpgaTestSupport.h"
#include "board/Core/Framer/MtFramerApi.h"

namespace board::test {
namespace {

using Writes = std::vector<std::pair<uint8_t, uint8_t>>;

// What the layer reported, as "Name(link,args)@tick".
std::vector<std::string>* reported = nullptr;
uint32_t now = 0;

void Note(const std::string& text) {
    if (reported)
        reported->push_back(text + "@" + std::to_string(now));
}

std::string Args(std::initializer_list<uint32_t> values) {
    std::string text;
    for (uint32_t v : values)
        text += (text.empty() ? "" : ",") + std::to_string(v);
    return "(" + text + ")";
}

const MtCallbacks kRecording = {
    [](uint32_t l) { Note("LinkUp" + Args({l})); },
    [](uint32_t l) { Note("LinkDown" + Args({l})); },
    [](uint32_t l) { Note("LinkInvalid" + Args({l})); },
    [](uint32_t l, uint8_t a) { Note("LinkAlarm" + Args({l, a})); },
    [](uint32_t l, uint32_t c, uint8_t abcd) { Note("LinkCasChanged" + Args({l, c, abcd})); },
    [](uint32_t l, const uint32_t*) { Note("LinkErrorCounters" + Args({l})); },
    [](uint32_t l) { Note("LinkSyncLost" + Args({l})); },
    [](uint32_t l) { Note("LinkSyncFound" + Args({l})); },
};

class MtFramerApiTest : public KFpgaTest {
protected:
    MtFramerApiTest() {
        saved = KEmbeddedBoard::Hardware;
        KEmbeddedBoard::Hardware = &layout;
        SystemInfo::Ref().TrunkVersion = 2;
        SystemInfo::Ref().LinkCount = 2;
        reported = &events;
        now = 0;
        MtMgr_Callbacks = kRecording;
        // Links 0 and 1 are framers 0x00 and 0x01.
        trunk.Cable(0x00, 0x01);
        Init(2);
    }
    void Init(uint32_t links) {
        block.assign(MtBlockSize(links), 0);
        EXPECT_EQ(MtMgr_Init(block.data(), block.size(), &count, &manager), mtrc_SUCCESS);
    }
    ~MtFramerApiTest() override {
        EXPECT_EQ(MtMgr_Terminate(manager), mtrc_SUCCESS);
        MtMgr_Callbacks = {};
        reported = nullptr;
        KEmbeddedBoard::Hardware = saved;
    }

    MtDevice* Open(uint32_t link, MtOpenConfig config = {}) {
        config.Device = config.Link = link;
        EXPECT_EQ(MtCmd_OpenDevice(manager, &config, &handles[link]), mtrc_SUCCESS);
        return handles[link];
    }
    MtDevice* OpenCas(uint32_t link, uint32_t debounceMs = 0) {
        MtOpenConfig config;
        config.CasEnabled = 1;
        config.CasIdle = 0x09;
        config.CasDebounceMs = debounceMs;
        return Open(link, config);
    }
    void Cycles(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            ++now;
            MtMgr_Tick(manager);
            MtMgr_Process(manager);
        }
    }
    // Runs cycles until the layer reports the text (without its tick), at
    // most limit of them; the tick it came at, 0 when it did not.
    uint32_t CyclesUntil(const std::string& text, uint32_t limit) {
        for (uint32_t i = 0; i < limit; ++i) {
            const size_t seen = events.size();
            Cycles(1);
            for (size_t e = seen; e < events.size(); ++e)
                if (events[e].rfind(text + "@", 0) == 0)
                    return now;
        }
        return 0;
    }
    // The reports since the last call, of the kinds given.
    std::vector<std::string> Take(const std::string& kinds = "LinkUp LinkDown LinkAlarm") {
        std::vector<std::string> taken;
        for (const std::string& e : events)
            if (kinds.find(e.substr(0, e.find('('))) != std::string::npos)
                taken.push_back(e);
        events.clear();
        return taken;
    }
    static std::string At(const std::string& text, uint32_t tick) {
        return text + "@" + std::to_string(tick);
    }

    KTestLayout layout;
    HardwareSet* saved = nullptr;
    std::vector<uint8_t> block;
    uint32_t count = 0;
    MtManager* manager = nullptr;
    MtDevice* handles[3] = {};
    std::vector<std::string> events;
};

TEST_F(MtFramerApiTest, TheLayerChecksItsBlockHandlesAndArguments) {
    EXPECT_STREQ(MtMgr_GetVersion(), "3.2");
    EXPECT_EQ(count, 2u);
    std::vector<uint8_t> small(MtBlockSize(0) + sizeof(MtDevice) - 1, 0);
    uint32_t n = 0;
    MtManager* other = nullptr;
    EXPECT_EQ(MtMgr_Init(small.data(), small.size(), &n, &other), mtrc_NO_MEMORY)
        << "the header but no device record";
    EXPECT_EQ(MtMgr_Init(nullptr, 100, &n, &other), mtrc_INVALID_PARAMS);

    MtDevice* first = Open(0);
    const MtOpenConfig plain;
    EXPECT_EQ(MtCmd_OpenDevice(manager, &plain, &handles[0]), mtrc_DEVICE_BUSY);
    Open(1);
    MtDevice* third = nullptr;
    EXPECT_EQ(MtCmd_OpenDevice(manager, &plain, &third), mtrc_NO_MEMORY);
    EXPECT_EQ(third, nullptr);

    EXPECT_EQ(MtCmd_StopLink(first), mtrc_FAILED) << "never started";
    EXPECT_EQ(MtCmd_SetSyncMode(first, 0), mtrc_SUCCESS);
    for (uint8_t mode : {1, 2, 3, 4}) {
        EXPECT_EQ(MtCmd_SetSyncMode(first, mode), mtrc_INVALID_CONFIG) << int(mode);
        EXPECT_EQ(first->SyncMode, 0) << "the mode stays after " << int(mode);
    }
    MtOpenConfig synced;
    synced.SyncMode = 2;
    MtDevice* refused = nullptr;
    ASSERT_EQ(MtCmd_CloseDevice(handles[1]), mtrc_SUCCESS);
    EXPECT_EQ(MtCmd_OpenDevice(manager, &synced, &refused), mtrc_INVALID_CONFIG);
    EXPECT_EQ(refused->Open, 0) << "the record is given back";

    uint8_t alarm = 0;
    EXPECT_EQ(MtCmd_GetAlarmState(nullptr, &alarm), mtrc_BAD_HANDLE);
    EXPECT_EQ(MtCmd_StartLink(handles[1]), mtrc_DEVICE_NOT_OPEN);
    EXPECT_EQ(MtCmd_CASSetLineState(first, 0, 1), mtrc_CONTROLLER_NOT_CONFIGURED);
    const uint32_t* counters = nullptr;
    EXPECT_EQ(MtCmd_GetErrorCounters(first, &counters), mtrc_NOT_AVAILABLE) << "not started";
}

TEST_F(MtFramerApiTest, CasBitsGoToTheChannelsTransmitRegisterWithinTheChannelCount) {
    MtDevice* e1 = OpenCas(0);
    MtOpenConfig t1Config;
    t1Config.CasEnabled = 1;
    t1Config.LineCode = 6;
    MtDevice* t1 = Open(1, t1Config);
    trunk.TakeWrites(0x00);
    trunk.TakeWrites(0x01);
    struct {
        MtDevice* device;
        uint32_t channel;
        MtResult result;
        uint8_t reg;
    } const cases[] = {
        {e1, 29, mtrc_SUCCESS, 0x6F}, {e1, 14, mtrc_SUCCESS, 0x5F}, {e1, 15, mtrc_SUCCESS, 0x61},
        {e1, 30, mtrc_INVALID_PARAMS, 0}, {t1, 23, mtrc_SUCCESS, 0x67},
        {t1, 24, mtrc_INVALID_PARAMS, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MtCmd_CASSetLineState(c.device, c.channel, 0xF5), c.result) << c.channel;
        Cycles(1);
        const Writes written = trunk.TakeWrites(uint8_t(c.device->Device));
        if (c.result == mtrc_SUCCESS)
            EXPECT_EQ(written, (Writes{{c.reg, 0x05}})) << "low four bits, batched";
        else
            EXPECT_TRUE(written.empty()) << c.channel;
    }
    uint8_t abcd = 0;
    EXPECT_EQ(MtCmd_CASGetLineState(e1, 3, &abcd), mtrc_SUCCESS);
    EXPECT_EQ(abcd, 255) << "nothing reported yet";
}

Writes Fill(uint8_t first, uint8_t last, uint8_t value) {
    Writes writes;
    for (int reg = first; reg <= last; ++reg)
        writes.emplace_back(uint8_t(reg), value);
    return writes;
}

Writes Join(std::initializer_list<Writes> parts) {
    Writes all;
    for (const Writes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(MtFramerApiTest, AStartHoldsTheFramerInResetThenWritesTheLineTypesConfiguration) {
    const Writes e1Table = {{0x20, 0xA2}, {0x11, 0x40}, {0x10, 0x3C}, {0x12, 0x13}, {0x13, 0x0B},
                            {0x14, 0xE0}, {0x15, 0xA0}, {0x16, 0x1F}, {0x17, 0x00}, {0x19, 0x00},
                            {0x1F, 0x00}, {0x21, 0x86}, {0x23, 0x18}, {0x26, 0xBB}, {0x27, 0x30},
                            {0x28, 0x00}, {0x1A, 0x64}, {0x1B, 0x99}, {0x1C, 0x01}, {0x1D, 0x00},
                            {0x1E, 0x00}, {0x29, 0x50}, {0x2A, 0x10}, {0x2B, 0x10}};
    const Writes t1Table = {{0x20, 0x22}, {0x10, 0x08}, {0x11, 0x10}, {0x12, 0x20}, {0x14, 0xC0},
                            {0x15, 0xA0}, {0x19, 0x00}, {0x1A, 0x00}, {0x1B, 0xDC}, {0x1C, 0xA0},
                            {0x1D, 0x00}, {0x1E, 0x00}, {0x1F, 0x00}, {0x21, 0x8C}, {0x2C, 0x7D},
                            {0x2D, 0x7A}, {0x2E, 0x0C}, {0x2F, 0x00}, {0x23, 0x18}, {0x26, 0xBB},
                            {0x27, 0x30}, {0x28, 0x00}, {0x29, 0x57}, {0x2A, 0x17}, {0x2B, 0x17}};
    MtOpenConfig e1;
    e1.Impedance = 2;
    MtOpenConfig t1;
    t1.LineCode = 6;
    t1.CrcEnabled = 1;
    t1.CasEnabled = 1;
    t1.CasIdle = 0x09;
    struct {
        const char* name;
        MtOpenConfig config;
        Writes expected;  // from the table's first write on
    } const cases[] = {
        // E1 without CAS on a 120-ohm line: the table, every channel's
        // register, the line setting, no CAS multiframe, transmitter on.
        {"E1", e1,
         Join({e1Table, Fill(0x70, 0x8F, 0x02), {{0x21, 0x81}}, Fill(0x29, 0x2B, 0x10),
               {{0x11, 0x50}}})},
        // T1 ESF with CXC and CAS: the variant and CXC bits of 0x10, one
        // register per channel, the CAS set-up and the idle bits on every
        // channel's transmit register.
        {"T1", t1,
         Join({t1Table, {{0x10, 0x88}, {0x10, 0xA8}}, Fill(0x70, 0x87, 0x02),
               {{0x14, 0xF0}, {0x1B, 0xDB}, {0x1E, 0x01}}, Fill(0x50, 0x67, 0x09),
               {{0x11, 0x10}}})},
    };
    for (const auto& c : cases) {
        MtDevice* link = Open(0, c.config);
        trunk.TakeWrites(0x00);
        ASSERT_EQ(MtCmd_StartLink(link), mtrc_SUCCESS);
        Cycles(4);
        const Writes written = trunk.TakeWrites(0x00);
        // Before the table: the reset bit of 0x1A set, then cleared two
        // ticks later.
        const auto start = std::find(written.begin(), written.end(), c.expected.front());
        ASSERT_NE(start, written.end()) << c.name;
        const Writes before(written.begin(), start);
        ASSERT_GE(before.size(), 2u) << c.name;
        EXPECT_EQ(before.back().first, 0x1A) << c.name;
        EXPECT_EQ(before.back().second & 0x80, 0) << c.name;
        EXPECT_NE(std::find_if(before.begin(), before.end(),
                               [](const auto& w) { return w.first == 0x1A && (w.second & 0x80); }),
                  before.end())
            << c.name;
        EXPECT_EQ(Writes(start, written.end()), c.expected) << c.name;
        EXPECT_EQ(link->State, MtStateWaitingSync) << c.name;
        ASSERT_EQ(MtCmd_CloseDevice(link), mtrc_SUCCESS);
        handles[0] = nullptr;
    }
}

TEST_F(MtFramerApiTest, AFramerThatDoesNotIdentifyItselfIsReportedOnceAndNeverPolled) {
    trunk.SetRegister(0x00, 0x3F, 0x77);
    MtDevice* link = Open(0);
    ASSERT_EQ(MtCmd_StartLink(link), mtrc_SUCCESS);
    Cycles(200);
    EXPECT_EQ(Take("LinkInvalid LinkUp LinkDown LinkAlarm LinkSyncLost"),
              (std::vector<std::string>{"LinkInvalid(0)@4"}));
    uint8_t alarm = 0;
    EXPECT_EQ(MtCmd_GetAlarmState(link, &alarm), mtrc_SUCCESS);
    EXPECT_EQ(alarm, MtAlarmAE1);
    EXPECT_EQ(link->State, MtStateStopped);
    EXPECT_EQ(link->Reader->Position(0, 0x30), 0) << "no status register of it is polled";
}

TEST_F(MtFramerApiTest, CabledLinksComeUpAtTheStartUpTimeOutAndRideOutAShortLoss) {
    // Link 2's cable (framer 0x10) is unplugged: it never synchronises.
    trunk.SetRegister(0x10, 0x3F, 0x78);
    trunk.Plug(0x10, false);
    ASSERT_EQ(MtMgr_Terminate(manager), mtrc_SUCCESS);
    Init(3);
    for (MtDevice* d : {Open(0), Open(1), Open(2)})
        ASSERT_EQ(MtCmd_StartLink(d), mtrc_SUCCESS);
    // Configured at tick 4, evaluated from tick 5: the cabled links are
    // synchronised at once, their "no alarm" reported after 5 quiet ticks
    // and their LinkUp only when the 50-tick start-up time-out ends.
    Cycles(54);
    EXPECT_EQ(Take(), (std::vector<std::string>{"LinkAlarm(2,1)@5", "LinkAlarm(0,0)@10",
                                                "LinkAlarm(1,0)@10", "LinkUp(0)@54",
                                                "LinkUp(1)@54", "LinkDown(2)@54"}));
    EXPECT_EQ(count, 3u);
}

TEST_F(MtFramerApiTest, ALossWithinTheLossDelayIsAnAlarmButNoLinkDown) {
    for (uint32_t l : {0u, 1u})
        ASSERT_EQ(MtCmd_StartLink(Open(l)), mtrc_SUCCESS);
    Cycles(60);
    Take();
    // Unplugged for 3 ticks (the loss delay is 12): LOS at once on both
    // ends, its end 5 ticks after the signal came back, the link stays up.
    trunk.Plug(0x00, false);
    Cycles(3);
    trunk.Plug(0x00, true);
    Cycles(40);
    EXPECT_EQ(Take(), (std::vector<std::string>{"LinkAlarm(0,1)@61", "LinkAlarm(1,1)@61",
                                                "LinkAlarm(0,0)@69", "LinkAlarm(1,0)@69"}));
    EXPECT_EQ(handles[0]->State, MtStateUp);

    // Unplugged for longer: down when the loss delay ends, up again after
    // the recovery delay (25 ticks) once the signal is back.
    trunk.Plug(0x00, false);
    const uint32_t lost = CyclesUntil("LinkAlarm(0,1)", 5);
    ASSERT_NE(lost, 0u);
    EXPECT_EQ(CyclesUntil("LinkDown(0)", 30), lost + 12);
    Cycles(5);
    trunk.Plug(0x00, true);
    const uint32_t back = now + 1;
    EXPECT_EQ(CyclesUntil("LinkUp(0)", 60), back + 25);
    EXPECT_EQ(handles[0]->Counters[0], 1u) << "one link-down";
}

TEST_F(MtFramerApiTest, LineFaultsRaiseTheirAlarmAndTheRemoteIndicationsTowardTheFarEnd) {
    using Line = obxsim::KObxTrunk::KLine;
    struct {
        const char* name;
        void (*set)(Line&, bool);
        uint8_t alarm;
        bool remote16, remote13;  // 0x16 bit 5, 0x13 bit 2
        bool down;                // the loss delay takes the link down
    } const faults[] = {
        {"frame loss", [](Line& l, bool on) { l.frameLoss = on; }, MtAlarmALQ, true, true, true},
        {"multiframe loss", [](Line& l, bool on) { l.multiframeLoss = on; }, MtAlarmALM, false,
         true, true},
        {"AIS", [](Line& l, bool on) { l.ais = on; }, MtAlarmSIA, true, true, true},
        {"remote alarm", [](Line& l, bool on) { l.remoteAlarm = on; }, MtAlarmALR, false, false,
         false},
    };
    ASSERT_EQ(MtCmd_StartLink(OpenCas(0)), mtrc_SUCCESS);
    Cycles(60);
    Take();
    for (const auto& fault : faults) {
        trunk.Inject(0x00, [&](Line& line) { fault.set(line, true); });
        Cycles(1);
        EXPECT_EQ(Take(), std::vector<std::string>{At("LinkAlarm" + Args({0, fault.alarm}), now)})
            << fault.name << ": reported at once";
        const uint8_t* registers = trunk.Framer(0x00).registers;
        EXPECT_EQ((registers[0x16] & 0x20) != 0, fault.remote16) << fault.name;
        EXPECT_EQ((registers[0x13] & 0x04) != 0, fault.remote13) << fault.name;
        Cycles(15);
        EXPECT_EQ(Take("LinkDown").size(), fault.down ? 1u : 0u) << fault.name;

        trunk.Inject(0x00, [&](Line& line) { fault.set(line, false); });
        const uint32_t cleared = now + 1;
        Cycles(40);
        std::vector<std::string> expected{At("LinkAlarm(0,0)", cleared + 5)};
        if (fault.down)
            expected.push_back(At("LinkUp(0)", cleared + 25));
        EXPECT_EQ(Take(), expected) << fault.name;
        EXPECT_EQ(registers[0x16] & 0x20, 0) << fault.name;
        EXPECT_EQ(registers[0x13] & 0x04, 0) << fault.name;
    }
}

TEST_F(MtFramerApiTest, ACasChangeReachesTheFarEndOnlyWhenItHoldsForTheDebounce) {
    // A debounce of 200 ms is 10 ticks, twice the CAS scan period.
    for (uint32_t l : {0u, 1u})
        ASSERT_EQ(MtCmd_StartLink(OpenCas(l, 200)), mtrc_SUCCESS);
    Cycles(70);
    std::vector<std::string> idle = Take("LinkCasChanged");
    ASSERT_EQ(idle.size(), 60u) << "each channel's idle bits once";
    EXPECT_EQ(idle[3].substr(0, idle[3].find('@')), "LinkCasChanged(0,3,9)");

    ASSERT_EQ(MtCmd_CASSetLineState(handles[0], 3, 0x05), mtrc_SUCCESS);
    Cycles(6);
    ASSERT_EQ(MtCmd_CASSetLineState(handles[0], 3, 0x09), mtrc_SUCCESS);
    Cycles(30);
    EXPECT_EQ(Take("LinkCasChanged"), std::vector<std::string>{}) << "the bounce is not reported";

    ASSERT_EQ(MtCmd_CASSetLineState(handles[0], 3, 0b1101), mtrc_SUCCESS);
    Cycles(30);
    const std::vector<std::string> changed = Take("LinkCasChanged");
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].substr(0, changed[0].find('@')), "LinkCasChanged(1,3,13)");
    uint8_t abcd = 0;
    EXPECT_EQ(MtCmd_CASGetLineState(handles[1], 3, &abcd), mtrc_SUCCESS);
    EXPECT_EQ(abcd, 13);
}

TEST_F(MtFramerApiTest, AHardwareCounterReadingLowerThanTheStoredOneSticksAtItsMaximum) {
    MtOpenConfig e1;
    e1.CrcEnabled = 1;
    MtOpenConfig t1;
    t1.LineCode = 6;
    MtDevice* links[] = {Open(0, e1), Open(1, t1)};
    for (MtDevice* link : links)
        ASSERT_EQ(MtCmd_StartLink(link), mtrc_SUCCESS);
    Cycles(60);
    struct {
        uint32_t link;
        uint32_t counter;
        uint8_t reg;    // the high byte's register of a 16-bit pair
        int bits;       // 4 (a nibble at shift), 8 or 16
        int shift;
    } const cases[] = {
        {0, 7, 0x40, 8, 0},  {0, 12, 0x43, 8, 0},  {0, 8, 0x44, 16, 0},
        {0, 13, 0x46, 16, 0}, {0, 14, 0x48, 16, 0}, {1, 6, 0x40, 8, 0},
        {1, 8, 0x43, 8, 0},  {1, 9, 0x44, 4, 4},   {1, 10, 0x44, 4, 0},
        {1, 11, 0x45, 8, 0}, {1, 12, 0x46, 16, 0}, {1, 13, 0x48, 16, 0},
    };
    auto set = [&](const auto& c, uint32_t value) {
        const uint8_t framer = uint8_t(c.link);
        if (c.bits == 16) {
            trunk.SetRegister(framer, c.reg, uint8_t(value >> 8));
            trunk.SetRegister(framer, uint8_t(c.reg + 1), uint8_t(value));
        } else {
            trunk.SetRegister(framer, c.reg, uint8_t(value << c.shift));
        }
        Cycles(1);
    };
    auto counter = [&](uint32_t link, uint32_t index) {
        const uint32_t* counters = nullptr;
        EXPECT_EQ(MtCmd_GetErrorCounters(links[link], &counters), mtrc_SUCCESS);
        return counters ? counters[index] : 0xDEAD;
    };
    for (const auto& c : cases) {
        const uint32_t high = c.bits == 16 ? 0x0102 : c.bits == 8 ? 0x20 : 0x0A;
        const uint32_t maximum = (1u << c.bits) - 1;
        const std::string name = std::to_string(c.link) + "/" + std::to_string(c.counter);
        set(c, high);
        EXPECT_EQ(counter(c.link, c.counter), high) << name;
        set(c, high - 1);
        EXPECT_EQ(counter(c.link, c.counter), maximum) << name << " wrapped";
        set(c, high + 1);
        EXPECT_EQ(counter(c.link, c.counter), maximum) << name << " sticks until cleared";
        set(c, 0);
    }
    ASSERT_EQ(MtCmd_LinkClearErrors(links[0]), mtrc_SUCCESS);
    set(cases[0], 0x21);
    EXPECT_EQ(counter(0, 7), 0x21u) << "read afresh after the clear";
}

// The framer thread and the command handlers reach the framers at the
// same time; each register access gets its own answer.
TEST_F(MtFramerApiTest, RegisterAccessesOfTwoThreadsKeepTheirOwnAnswers) {
    trunk.SetRegister(0x00, 0x47, 0x5A);
    trunk.SetRegister(0x01, 0x47, 0xA5);
    ASSERT_EQ(MtReg_Read(0, 0x47), 0x5A) << "the control port opened first";
    std::atomic<int> wrong{0};
    auto reader = [&](uint32_t device, uint8_t expected) {
        for (int i = 0; i < 300; ++i)
            if (MtReg_Read(device, 0x47) != expected)
                ++wrong;
    };
    std::thread other(reader, 1u, uint8_t(0xA5));
    reader(0, 0x5A);
    other.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace board::test
