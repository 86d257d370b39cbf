// The module's LEDs on the system-on-chip stand-in: the LED thread's three
// status pins on a virtual clock, and the link LEDs behind the trunk FPGA.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/Arch/DaVinci/KGpioBridge.h"
#include "board/Core/Framer/tests/KFramerTestSupport.h"
#include "board/Core/KPacedLoop.h"
#include "board/Core/KRivizClient.h"
#include "board/Core/PravikEnv.h"
#include "board/Core/StatusLeds.h"

namespace board::test {
namespace {

constexpr uint32_t kRealWaitMs = 20000;

class StatusLedsTest : public KFourLinkBoardTest {
protected:
    ~StatusLedsTest() override {
        if (PravikEnv::LedThreadRunning)
            StopLedThread();
        KRiviz::KRivizClient::CommunicationReady = false;
        for (unsigned gpio : {6u, 35u, 37u, 42u, 89u, 126u})
            chip.Pin(gpio).onDrive = nullptr;
        if (KGpioBridge::_Instances == 0)
            KGpioBridge::ReleaseResource();
    }

    soc::KSoc& chip = soc::KSoc::Get();
};

struct LedCase {
    const char* name;
    uint32_t baseBoard;
    bool hostUp;
    unsigned gpio[3];  // LED 1, LED 2, LED 3
};

TEST_F(StatusLedsTest, LedsOneAndThreeBlinkEvery700MsAndLedTwoOnlyWhileTheHostIsThere) {
    const LedCase cases[] = {
        {"host down", 1, false, {126, 42, 89}},
        {"host up", 1, true, {126, 42, 89}},
        {"16-modem GSM board", 2, true, {6, 37, 35}},
    };
    for (const LedCase& c : cases) {
        SCOPED_TRACE(c.name);
        SystemInfo::Ref().BaseBoard = c.baseBoard;
        KRiviz::KRivizClient::CommunicationReady = c.hostUp;
        // The clock's time at every drive of LED 1.
        std::vector<uint64_t> ledOneDrives;
        chip.Pin(c.gpio[0]).onDrive = [&](int) { ledOneDrives.push_back(TestClock().NowMs()); };
        KPacedLoop& pace = LedThreadPace();
        uint64_t passes = pace.Passes();
        StartLedThread();
        std::vector<std::vector<int>> levels;
        for (int step = 0; step < 4; ++step) {
            ASSERT_TRUE(pace.WaitForPassAfter(passes, kRealWaitMs));
            passes = pace.Passes();
            levels.push_back({chip.Level(c.gpio[0]), chip.Level(c.gpio[1]), chip.Level(c.gpio[2])});
            if (step < 3)
                TestClock().Advance(kLedStepMs);
        }
        const int two = c.hostUp ? 1 : 0;
        EXPECT_EQ(levels, (std::vector<std::vector<int>>{
                              {1, two, 1}, {0, 0, 0}, {1, two, 1}, {0, 0, 0}}));
        // Each change of LED 1 comes one 350 ms step after the one before:
        // a period of 700 ms.
        ASSERT_GE(ledOneDrives.size(), 3u);
        for (size_t i = ledOneDrives.size() - 3; i + 1 < ledOneDrives.size(); ++i)
            EXPECT_EQ(ledOneDrives[i + 1] - ledOneDrives[i], kLedStepMs);

        StopLedThread();
        EXPECT_FALSE(PravikEnv::LedThreadRunning);
        for (unsigned gpio : c.gpio) {
            EXPECT_EQ(chip.Level(gpio), 1) << gpio << ": all three set at the end";
            EXPECT_FALSE(chip.Pin(gpio).requested) << gpio << ": released";
        }
        chip.Pin(c.gpio[0]).onDrive = nullptr;
    }
}

struct LinkLedCase {
    uint32_t code;
    uint32_t state;
    int link;              // -1: nothing driven
    uint8_t mask, value;   // the bits of the link's framer control byte
};

TEST_F(StatusLedsTest, SetLinkLedDrivesOnlyTheTwoLedsOfLinksZeroToThree) {
    const LinkLedCase cases[] = {
        {0x101, 0, 1, 0x03, 0x03},  // first LED, driven with 1
        {0x101, 1, 1, 0x03, 0x02},  // first LED, driven with 0
        {0x203, 0, 3, 0x0C, 0x0C},  // second LED of link 3
        {0x200, 1, 0, 0x0C, 0x08},
        {0x003, 0, -1, 0, 0},       // no LED byte
        {0x104, 0, -1, 0, 0},       // no link 4
        {0x301, 0, -1, 0, 0},       // no third LED
        {0x203, 2, -1, 0, 0},       // state 2 leaves the LED
        {0x1101, 0, -1, 0, 0},      // LED byte 0x11
    };
    FpgaTrunkCommandSet& set = FpgaTrunkV2CommandSet::Ref();
    for (const LinkLedCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << " " << c.state);
        for (uint8_t& control : set.framerControl)
            control = 0;
        trunk.controlWrites.clear();
        SetLinkLed(c.code, c.state);
        if (c.link < 0) {
            EXPECT_TRUE(trunk.controlWrites.empty());
            for (uint8_t control : set.framerControl)
                EXPECT_EQ(control, 0);
            continue;
        }
        ASSERT_EQ(trunk.controlWrites.size(), 1u);
        EXPECT_EQ(trunk.controlWrites[0].second, c.value);
        EXPECT_EQ(set.framerControl[c.link] & c.mask, c.value);
        EXPECT_EQ(set.framerControl[c.link] & ~c.mask, 0);
    }
}

}  // namespace
}  // namespace board::test
