// The modems behind the GSM units, driven by the FPGA commands the board
// sends: a modem takes and answers bytes only while it is powered and its
// UART path is up, answers only AT lines, forgets a half line when it loses
// power, and its FIFO loses what does not fit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/obxsim/KObxControl.h"
#include "platform/obxsim/KObxGsm.h"
#include "platform/obxsim/KObxModems.h"

namespace {

using Bytes = std::vector<uint8_t>;
using obxsim::KObxModems;

class KObxModemsTest : public ::testing::Test {
protected:
    // A Leon modem on unit 3: the odd modem of the module in slot position
    // 1, its control lines at line + 8 + 16.
    KObxModemsTest() : modems(gsm, control) {
        modems.Fit(3, KObxModems::Board::Modular, KObxModems::Leon);
    }

    void Write(uint8_t reg, uint8_t value) { modems.Complete({0x28, reg, value}); }
    void Up() {
        for (auto [reg, value] : {std::pair<uint8_t, uint8_t>{0x19, 0},
                                  {0x1A, 1},
                                  {0x1B, 1},
                                  {0x9E, 1},
                                  {0x18, 1},
                                  {0x1C, 1}})
            Write(reg, value);
    }
    void Send(const std::string& text) {
        Bytes command{0x7B, 0x00, 3, uint8_t(text.size())};
        command.insert(command.end(), text.begin(), text.end());
        modems.Complete(command);
    }
    std::string Fifo() {
        std::string bytes(gsm.units[3].uartReceived.begin(), gsm.units[3].uartReceived.end());
        gsm.units[3].uartReceived.clear();
        return bytes;
    }

    obxsim::KObxGsm gsm;
    obxsim::KObxControl control;
    KObxModems modems;
};

TEST_F(KObxModemsTest, AModemThatIsUpEchoesAndAnswersItsAtLinesOnly) {
    Send("AT\r");
    EXPECT_EQ(Fifo(), "") << "a modem without power takes nothing";
    EXPECT_FALSE(modems.Print(3, "RING\r\n"));
    Up();
    ASSERT_TRUE(modems.Up(3));
    const struct {
        std::string sent, answered;
    } cases[] = {
        {"AT\r", "AT\r\r\nOK\r\n"}, {"at+cops?\r\n", "at+cops?\r\r\nOK\r\n\n"},
        {"hello\r", "hello\r"},     {"A", "A"},
        {"T\r", "T\r\r\nOK\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ((Send(c.sent), Fifo()), c.answered) << c.sent;
    EXPECT_TRUE(modems.Print(3, "RING\r\n"));
    EXPECT_EQ(Fifo(), "RING\r\n");
    // The UART path goes down with the high register of line 6.
    Write(0x9E, 0);
    Send("AT\r");
    EXPECT_EQ(Fifo(), "");
    EXPECT_EQ(gsm.faults, std::vector<std::string>{});
}

TEST_F(KObxModemsTest, LosingPowerResetsTheModemAndAFullFifoLosesTheRest) {
    Up();
    Send("AT");
    Write(0x19, 1);  // power key released: off
    EXPECT_FALSE(modems.Powered(3));
    Up();
    Send("\r");
    EXPECT_EQ(Fifo(), "AT\r") << "the half line was forgotten";
    modems.FifoBytes = 8;
    EXPECT_TRUE(modems.Print(3, "0123456789"));
    EXPECT_EQ(modems.Fill(3), 8u);
    EXPECT_EQ(modems.Overflow(3), 2u);
    EXPECT_EQ(Fifo(), "01234567");
    // The status byte reads inverted on a module's status line 5.
    modems.SetStatus(3, 0x04);
    EXPECT_EQ(control.Value(0x1D), 0x05);
}

}  // namespace
