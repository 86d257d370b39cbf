// The display driver on the chip's stand-in: the bytes of each write, the
// open's failures, the closing sequence and the button reports.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "Tools/panelmgr/KFTDILcd.h"
#include "platform/ftdi/KFtdiStandIn.h"

using namespace panelmgr;
using platform::ftdi::KFtdiPanel;
using platform::ftdi::KFtdiStandIn;
using platform::ftdi::KFtdiStep;
using Bytes = std::vector<uint8_t>;

namespace {

struct Recorder : KFTDILCDCallBack {
    void NotifyEvent(KFTDILcd*, KFTDILCDButton button, KFTDILCDButtonState state) override {
        std::lock_guard lock(mutex);
        events.emplace_back(button, state);
    }
    std::vector<std::pair<int, int>> Events() {
        std::lock_guard lock(mutex);
        return events;
    }
    std::mutex mutex;
    std::vector<std::pair<int, int>> events;
};

struct Driver : ::testing::Test {
    std::unique_ptr<KFTDILcd> Open() {
        return std::make_unique<KFTDILcd>(&recorder, std::make_unique<KFtdiStandIn>(panel));
    }
    std::shared_ptr<KFtdiPanel> panel = std::make_shared<KFtdiPanel>();
    Recorder recorder;
};

Bytes Repeat(uint8_t value, size_t count) {
    return Bytes(count, value);
}

}  // namespace

TEST_F(Driver, NibblesCommandsAndTextGoOutAsTheirPinBytes) {
    auto lcd = Open();
    EXPECT_EQ(panel->baudrate, 19200);
    EXPECT_EQ(panel->bitmask, 0x5F);
    EXPECT_EQ(panel->bitmode, 1);

    // The nibbles go in pairs the controller takes as a set-address
    // command and a character.
    lcd->SendNibble(0x8, true, 0);
    panel->ClearWrites();
    lcd->SendNibble(3, true, 0);
    EXPECT_EQ(panel->Writes(), (std::vector<Bytes>{{0x03, 0x13, 0x03}}));

    panel->ClearWrites();
    lcd->SendNibble(0xA, false, 14);
    EXPECT_EQ(panel->Writes(), (std::vector<Bytes>{{0x4A, 0x5A, 0x4A}, Repeat(0x4A, 14)}));
    lcd->SendNibble(0x2, false, 0);

    panel->ClearWrites();
    lcd->SendNibble(0x8, true, 300);
    const auto pause = panel->Writes();
    ASSERT_EQ(pause.size(), 4u);
    EXPECT_EQ(pause[1], Repeat(0x08, 128));
    EXPECT_EQ(pause[2], Repeat(0x08, 128));
    EXPECT_EQ(pause[3], Repeat(0x08, 44));
    lcd->SendNibble(0x0, true, 0);
    EXPECT_EQ(panel->TextAt(0x03), "\xA2");

    panel->ClearWrites();
    lcd->WriteText("A");
    EXPECT_EQ(panel->Writes(), (std::vector<Bytes>{{0x44, 0x54, 0x44}, {0x41, 0x51, 0x41}, Repeat(0x41, 14)}));

    panel->ClearWrites();
    lcd->WriteText("");
    EXPECT_TRUE(panel->Writes().empty());

    panel->ClearWrites();
    lcd->WriteCommand(0x01);
    const auto clear = panel->Writes();
    ASSERT_EQ(clear.size(), 7u);  // high nibble, low nibble, 560 = 4 x 128 + 48
    EXPECT_EQ(clear[0], (Bytes{0x00, 0x10, 0x00}));
    EXPECT_EQ(clear[1], (Bytes{0x01, 0x11, 0x01}));
    EXPECT_EQ(clear[6], Repeat(0x01, 48));
}

TEST_F(Driver, InitialisationLeavesAClearDisplayThatShowsWhatIsWritten) {
    auto lcd = Open();
    EXPECT_EQ(panel->Clears(), 1);
    lcd->WriteText("Hello");
    lcd->WriteCommand(0xC5);
    lcd->WriteText("World");
    EXPECT_EQ(panel->Line(1), "Hello           ");
    EXPECT_EQ(panel->Line(2), "     World      ");
}

TEST_F(Driver, OpenFailuresRaiseTheirTextAndReleaseWhatWasOpened) {
    struct Case {
        std::vector<KFtdiStep> failing;
        int chipType;
        const char* text;
        bool closed;
    };
    const Case cases[] = {
        {{KFtdiStep::Init}, 3, "ftdi_init failed!", false},
        {{KFtdiStep::Open}, 3, "unable to open device, not connected?", false},
        {{}, 0, "unsupported device", true},
        {{KFtdiStep::Baudrate}, 3, "set baudrate failed!", true},
        {{KFtdiStep::Bitmode}, 3, "set bitbang failed!", true},
        {{KFtdiStep::Baudrate, KFtdiStep::Bitmode}, 3, "set bitbang failed!", true},
    };
    for (const Case& c : cases) {
        panel = std::make_shared<KFtdiPanel>();
        panel->failing = c.failing;
        panel->chipType = c.chipType;
        try {
            Open();
            ADD_FAILURE() << "opened despite " << c.text;
        } catch (const KFLErr& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
        EXPECT_EQ(panel->closed, c.closed) << c.text;
        EXPECT_EQ(panel->deinitialised, c.failing != std::vector<KFtdiStep>{KFtdiStep::Init}) << c.text;
        EXPECT_TRUE(panel->Writes().empty()) << c.text;
    }
}

TEST_F(Driver, AMissingCallbackNeverOpensTheChip) {
    try {
        KFTDILcd lcd(nullptr, std::make_unique<KFtdiStandIn>(panel));
        FAIL();
    } catch (const KFLErr& e) {
        EXPECT_STREQ(e.what(), "Null CallBack object!");
    }
    EXPECT_FALSE(panel->opened);
}

TEST_F(Driver, CloseClearsHomesAndReportsAFailedClose) {
    auto lcd = Open();
    lcd->WriteText("x");
    panel->failing = {KFtdiStep::Close};
    panel->ClearWrites();
    try {
        lcd->Close();
        FAIL();
    } catch (const KFLErr& e) {
        EXPECT_STREQ(e.what(), "unable to close ftdi device");
    }
    EXPECT_EQ(panel->Line(1), std::string(16, ' '));
    EXPECT_EQ(panel->Writes().size(), 7u + 3u);  // clear, then set address 0x80
    EXPECT_TRUE(panel->deinitialised);
}

TEST_F(Driver, ButtonChangesAreReportedOnceButtonZeroFirst) {
    auto lcd = Open();
    // Button 0 held, a failed read, button 0 released and button 1 pressed
    // together, then both released.
    panel->QueuePins({0xFF & ~0x20, 0xFF & ~0x20, -1, 0xFF & ~0x80, 0xFF});
    ASSERT_TRUE(panel->WaitPinsPlayed(5000));
    lcd->Close();
    const std::vector<std::pair<int, int>> expected = {
        {KFTDILCDCallBack::kbNext, KFTDILCDCallBack::kbsPressed},
        {KFTDILCDCallBack::kbNext, KFTDILCDCallBack::kbsReleased},
        {KFTDILCDCallBack::kbPrevious, KFTDILCDCallBack::kbsPressed},
        {KFTDILCDCallBack::kbPrevious, KFTDILCDCallBack::kbsReleased},
    };
    EXPECT_EQ(recorder.Events(), expected);
}
