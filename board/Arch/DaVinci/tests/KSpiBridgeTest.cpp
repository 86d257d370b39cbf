/*
 * Checks the SPI bridge against a simulated device node: its settings on open, its reopening and
 * its word transfers. SpiDeviceOpen must come before a transfer; it keeps the descriptor in the
 * static KSpiBridge::bridge, where a negative value means not open. The fixture closes and resets
 * that descriptor so that tests do not share it.
 */
#include <gtest/gtest.h>

#include "board/Arch/DaVinci/KSpiBridge.h"
#include "board/Arch/DaVinci/tests/KSocDeviceNodes.h"

namespace board::test {
namespace {

using Lines = std::vector<std::string>;

class KSpiBridgeTest : public KBoardTest {
protected:
    KSpiBridgeTest() {
        KSpiBridge::bridge = -1;
        logStart = LogStartAfterHeldLines();
    }
    ~KSpiBridgeTest() override {
        KSpiBridge::Close();
        KSpiBridge::bridge = -1;
    }
    // The Debug channel's lines (Trace level, held back by the writer).
    Lines Debug() const {
        FlushLog();
        Lines texts;
        for (const KBoardLine& line : NewLines()) {
            // Skips the padding before the label, then cuts off the five characters of "|D0| ".
            const std::string text = line.text.substr(line.text.find_first_not_of(' '));
            if (text.rfind("|D0| ", 0) == 0)
                texts.push_back(text.substr(5));
        }
        return texts;
    }

    KSocDeviceNodes nodes;
};

TEST_F(KSpiBridgeTest, TheOpenConfiguresModeBitOrderWordLengthAndSpeedInThatOrder) {
    SpiDeviceOpen();
    EXPECT_GE(KSpiBridge::bridge, 0);
    EXPECT_EQ(nodes.spiSettings, (Lines{"mode 3", "lsb 1", "bits 16", "speed 25000000"}));
    SpiDeviceOpen();
    EXPECT_EQ(nodes.opens, 1) << "open once";
}

TEST_F(KSpiBridgeTest, ARefusedSettingIsLoggedAndTheNextOneStillMade) {
    if (!Monitor::Debug.logger->IsActive(klTrace))
        GTEST_SKIP() << "the Debug channel is filtered out here";
    nodes.spiRefused = {"mode", "speed"};
    SpiDeviceOpen();
    // Refused settings are recorded too, so four entries show that the open carried on past both
    // refusals.
    EXPECT_EQ(nodes.spiSettings.size(), 4u);
    EXPECT_EQ(Debug(),
              (Lines{"SPI: config 'operationMode' error", "SPI: config 'frequencyHz' error"}));
}

TEST_F(KSpiBridgeTest, AFailedOpenIsRetriedOnTheNextUse) {
    nodes.spiMissing = true;
    SpiDeviceOpen();
    // Both -2 after a failed open and -3 after Close let the next SpiDeviceOpen try again, unlike
    // KMcaspBridge, where a failed open is final.
    EXPECT_EQ(KSpiBridge::bridge, -2);
    if (Monitor::Debug.logger->IsActive(klTrace)) {
        EXPECT_EQ(Debug(), (Lines{"unable to open /dev/spidev1.0: No such file or directory"}));
    }
    nodes.spiMissing = false;
    SpiDeviceOpen();
    EXPECT_GE(KSpiBridge::bridge, 0);
    KSpiBridge::Close();
    EXPECT_EQ(KSpiBridge::bridge, -3);
    SpiDeviceOpen();
    EXPECT_GE(KSpiBridge::bridge, 0) << "closed: opened again";
}

TEST_F(KSpiBridgeTest, WordsGoOutAsOneFullDuplexMessage) {
    SpiDeviceOpen();
    const uint16_t send[3] = {0x1234, 0x00FF, 0xA5A5};
    uint16_t receive[3] = {};
    ASSERT_EQ(KSpiBridge::TransferRawData(3, send, receive), 0);
    EXPECT_EQ(nodes.spiSent.size(), 6u) << "two bytes a word";
    // The simulated device answers with the complement: 1234 comes back as EDCB and A5A5 as 5A5A.
    EXPECT_EQ(receive[0], 0xEDCB);
    EXPECT_EQ(receive[2], 0x5A5A);
    ASSERT_EQ(KSpiBridge::WriteRawData(2, send), 0);
    // spiSent keeps growing over the messages: 6 bytes from the transfer and 4 from this write of
    // two words.
    EXPECT_EQ(nodes.spiSent.size(), 10u);
    nodes.spiFailing = true;
    EXPECT_EQ(KSpiBridge::TransferRawData(1, send, receive), -1);
    EXPECT_EQ(KSpiBridge::WriteRawData(1, send), -1);
    if (Monitor::Debug.logger->IsActive(klTrace)) {
        EXPECT_EQ(Debug(), (Lines{"SPI: 'TransferRawData()' error: Input/output error",
                                  "SPI: 'WriteRawData()' error: Input/output error"}));
    }
}

}  // namespace
}  // namespace board::test
