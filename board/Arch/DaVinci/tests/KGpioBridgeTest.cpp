/*
 * Exercises GPIO pins, and the serial links built from them, against a simulated chip whose driver
 * is loaded and unloaded in process. Pins count themselves in KGpioBridge::_Instances, and the
 * first one loads the driver and makes /dev/kgpio. Dropping the last pin unloads nothing: that
 * waits for ReleaseResource, which throws while a pin is in use. The bridge keeps its state in
 * static members, so the fixture resets them together with the chip before a test and releases the
 * device afterwards.
 */
#include <gtest/gtest.h>

#include "ROzozi/KBaseException.h"
#include "board/Arch/DaVinci/KGpioBridge.h"
#include "board/Arch/DaVinci/tests/KSocDeviceNodes.h"
#include "board/Core/tests/KBoardTestSupport.h"

namespace board::test {
namespace {

using Lines = std::vector<std::string>;

class KGpioBridgeTest : public KBoardTest {
protected:
    KGpioBridgeTest() : modules(rozozi::test::KTestEnvironment::Get().ModuleRoot(), &TestClock()) {
        chip.Reset();
        // These statics outlive a fixture while modules and nodes are made anew, so a leftover
        // flag or handle would refer to an earlier test's device.
        KGpioBridge::_Instances = 0;
        KGpioBridge::_Constructed = false;
        KGpioBridge::node = -1;
        logStart = LogStartAfterHeldLines();
    }
    ~KGpioBridgeTest() override {
        // ReleaseResource throws while pins are counted, and an exception leaving a destructor
        // ends the process. The body runs before modules and nodes are destroyed, so the unload
        // still reaches them.
        if (KGpioBridge::_Instances == 0)
            KGpioBridge::ReleaseResource();
    }

    soc::KSoc& chip = soc::KSoc::Get();
    KSocModuleSystem modules;
    KSocDeviceNodes nodes;
};

TEST_F(KGpioBridgeTest, TheFirstPinLoadsTheDriverAndEachPinIsConfiguredFromTheTable) {
    {
        KGpioBasic led(KGpioBasic::Ext_LED0);
        EXPECT_EQ(modules.Journal(),
                  (Lines{"run rmmod pelmo_am17_gpio.ko 2>&-", "run insmod pelmo_am17_gpio.ko 2>&-",
                         "run mknod /dev/kgpio c 241 0 2>&-"}));
        EXPECT_TRUE(chip.Pin(88).requested);
        EXPECT_TRUE(chip.Pin(88).output);
        EXPECT_EQ(chip.Level(88), 1) << "an LED starts off (high)";
        EXPECT_EQ(led.Clear(), 0);
        EXPECT_EQ(chip.Level(88), 0);
        EXPECT_EQ(led.Set(), 0);
        EXPECT_EQ(chip.Level(88), 1);
        KGpioBasic init(KGpioBasic::FpgaInit);
        EXPECT_FALSE(chip.Pin(71).output);
        chip.Pin(71).input = 1;
        EXPECT_EQ(init.Read(), 1u);
        chip.Pin(71).input = 0;
        EXPECT_EQ(init.Read(), 0u);
        EXPECT_EQ(KGpioBridge::_Instances, 2);
    }
    EXPECT_EQ(KGpioBridge::_Instances, 0);
    EXPECT_FALSE(chip.Pin(88).requested) << "freed with the pin";
    EXPECT_TRUE(NewTexts().empty());
}

TEST_F(KGpioBridgeTest, AnUnknownPinThrowsAndGivesItsUseBack) {
    KGpioBasic program(KGpioBasic::FpgaProgram);
    try {
        KGpioBasic unknown(30);
        FAIL() << "no exception";
    } catch (const KBaseException& e) {
        EXPECT_STREQ(e.what(), "unknown KGpioBasic::Mapped");
    }
    // A constructor that throws gets no destructor call, so the failed pin's use must be given
    // back on the way out; the 1 left is program.
    EXPECT_EQ(KGpioBridge::_Instances, 1);
}

TEST_F(KGpioBridgeTest, TheDeviceStaysUntilTheLastPinIsGoneAndItIsReleased) {
    auto pin = std::make_unique<KGpioBasic>(KGpioBasic::DspReset);
    try {
        KGpioBridge::ReleaseResource();
        FAIL() << "no exception";
    } catch (const KBaseException& e) {
        // The text holds a source position, so moving that statement in KGpioBridge.cpp changes
        // the expected string.
        EXPECT_STREQ(e.what(),
                     "ReleaseResource with 1 instances, at Arch/DaVinci/KGpioBridge.cpp:51");
    }
    pin.reset();
    modules.ClearJournal();
    KGpioBridge::ReleaseResource();
    EXPECT_EQ(modules.Journal(),
              (Lines{"run rmmod pelmo_am17_gpio.ko 2>&-", "run rm /dev/kgpio 2>&-"}));
    EXPECT_FALSE(modules.gpioLoaded);
    // A later pin loads it again.
    KGpioBasic again(KGpioBasic::DspReset);
    EXPECT_TRUE(modules.gpioLoaded);
    EXPECT_EQ(chip.Level(90), 1);
}

TEST_F(KGpioBridgeTest, APinTheDriverRefusesLogsEachFailedRequestByName) {
    chip.failingRequests.insert(71);
    {
        KGpioBasic init(KGpioBasic::FpgaInit);
        EXPECT_EQ(init.Read(), 0xCDCDCDCDu);
        EXPECT_NE(init.Set(), 0);
    }
    // The fourth line comes from the destructor, which is why the check stands after the closing
    // brace.
    EXPECT_EQ(NewTexts(), (Lines{"gpio configure error (FpgaInit)", "gpio read error (FpgaInit)",
                                 "gpio set error (FpgaInit)", "gpio release error (FpgaInit)"}));
    // Pins sharing a GPIO: the second is refused while the first is in use.
    KGpioBasic clock(KGpioBasic::CpldCmdClock);
    KGpioBasic mosi(KGpioBasic::CpuSpi_MOSI);
    EXPECT_EQ(NewTexts().back(), "gpio configure error (CpuSpi_MOSI)");
}

TEST_F(KGpioBridgeTest, TheSerialLinksReplaceWhatTheySendByWhatTheyReceive) {
    {
        KGpioTxRx link;
        // The links sample their input on GPIO 4, so a constant 1 fills the received bytes with
        // ones and a constant 0 clears the words below.
        chip.Pin(4).input = 1;
        uint8_t bytes[2] = {0x12, 0x34};
        EXPECT_EQ(link.Transfer(2, bytes), 0);
        EXPECT_EQ(bytes[0], 0xFF);
        EXPECT_EQ(bytes[1], 0xFF);
        EXPECT_EQ(KGpioBridge::_Instances, 4);
    }
    {
        KGpioSpi link;
        chip.Pin(4).input = 0;
        uint16_t words[2] = {0xBEEF, 0x1234};
        EXPECT_EQ(link.Transfer(2, words), 0);
        EXPECT_EQ(words[0], 0u);
        EXPECT_EQ(words[1], 0u);
    }
    EXPECT_EQ(KGpioBridge::_Instances, 0);
    EXPECT_TRUE(NewTexts().empty());
}

TEST_F(KGpioBridgeTest, WithoutTheDeviceEveryPinRequestFailsAndLogs) {
    chip.busyRegions.insert(KGPIO_MAJOR);  // the driver does not load
    {
        KGpioBasic led(KGpioBasic::Ext_LED1);
        EXPECT_EQ(KGpioBridge::node, -1);
        EXPECT_EQ(led.Read(), 0xCDCDCDCDu);
    }
    const Lines texts = NewTexts();
    ASSERT_GE(texts.size(), 4u);
    // Compares just the tail, whatever the failed load logged before it; the release line is
    // written as led goes out of scope.
    EXPECT_EQ(Lines(texts.end() - 4, texts.end()),
              (Lines{"unable to open /dev/kgpio", "gpio configure error (Ext_LED1)",
                     "gpio read error (Ext_LED1)", "gpio release error (Ext_LED1)"}));
    // Not retried before the release.
    modules.ClearJournal();
    // No pin is left at this point, yet the empty journal shows that the failed attempt is
    // remembered.
    KGpioBasic other(KGpioBasic::Ext_LED0);
    EXPECT_TRUE(modules.Journal().empty());
}

}  // namespace
}  // namespace board::test
