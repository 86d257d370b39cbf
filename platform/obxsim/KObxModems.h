#pragma once
// The modems behind the GSM units. Each modem sits on one UART unit of the
// GSM FPGA; its power and its UART path follow its control lines, as the
// board's modem-control logic (16-modem board, one byte per line change on
// the GPIO link: bit 6 the level, bits 5-4 the line, bits 3-0 the modem
// modulo 16) or the modular board's control registers (descriptor = line +
// 8 for the modem the family picks + module * 16; bank 0x80 the high
// registers) set them:
//
//   board    model  powered                     UART path up
//   16       G24    line 0 high                 FPGA enable (A0|u) and line 1 high
//   16       G30    line 0 high                 FPGA enable and line 2 high
//   16       Leon   line 0 high, line 1 low     FPGA enable and line 2 high
//   16       Telit  line 0 high                 FPGA enable, switched on by a line 1 pulse
//   modular  G30    line 7 (module's) 1         line 0 1 and high line 6 1
//   modular  Leon   line 2 1, line 1 0          lines 0 and 4 1 and high line 6 1
//   modular  Telit  line 2 (module's) 0         high line 6 1, switched on by a line 0 pulse
//
// A Telit modem switches on or off at the end of each pulse of its power
// key while powered. A modem that loses power is reset: its half-received
// line and its on state are gone.
//
// A modem that is up echoes every byte it is sent into its UART's receive
// FIFO and answers each line that begins with "AT" (ended by CR) with
// "\r\nOK\r\n"; a modem that is not up takes nothing and prints nothing.
// The FIFO holds FifoBytes; bytes beyond are lost and counted. Scripted
// output (unsolicited result codes, a stream) and the status byte the
// board reads (SIM presence in bit 2) come from the test.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/obxsim/KObxControl.h"
#include "platform/obxsim/KObxFpgaCore.h"
#include "platform/obxsim/KObxGsm.h"

namespace obxsim {

class KObxModems : public KObxFpgaDevice {
public:
    enum class Board { Gsm16, Modular };
    // The board's model codes.
    enum Model { G24 = 1, G30 = 2, Leon = 3, Telit = 5 };
    static constexpr size_t DefaultFifoBytes = 512;

    // The link's logic may be null (a modular board has none).
    KObxModems(KObxGsm& gsm, KObxControl& control, KObxModemControl* logic = nullptr);

    // Takes the GSM units' and control registers' buses over; gsm and
    // control serve them behind the modems.
    void Attach(KObxFpgaCore& core);
    // A modem of the model on the UART unit.
    void Fit(int unit, Board board, Model model);

    bool Powered(int unit);
    bool Up(int unit);
    // The modem prints the bytes by itself: into its FIFO while it is up;
    // false (nothing printed) while it is not.
    bool Print(int unit, const std::string& bytes);
    // The status byte the board reads for the modem.
    void SetStatus(int unit, uint8_t status);
    // The FIFO count reads of the unit (the board's polls).
    size_t Polls(int unit);
    size_t Overflow(int unit);
    size_t Fill(int unit);

    uint8_t Answer(const std::vector<uint8_t>& command, size_t at) override;
    void Complete(const std::vector<uint8_t>& command) override;

    size_t FifoBytes = DefaultFifoBytes;

private:
    struct KModem {
        Board board;
        Model model;
        bool powered = false;
        bool on = false;  // Telit: switched on by its power key
        std::string line;
        size_t polls = 0, overflow = 0;
    };

    // Callers hold lock.
    void SyncLink();
    void LinkByte(uint8_t byte);
    void ControlWrite(uint8_t reg, uint8_t value, uint8_t before);
    void UartWrite(int unit, const uint8_t* bytes, size_t n);
    void Push(int unit, KModem& modem, const std::string& bytes);
    void Settle();
    bool PoweredNow(int unit, const KModem& modem);
    bool UpNow(int unit, const KModem& modem);
    uint8_t Register(int unit, const KModem& modem, int line);
    bool ControlOne(int unit, const KModem& modem, int line) {
        return control.Value(Register(unit, modem, line)) == 1;
    }

    KObxGsm& gsm;
    KObxControl& control;
    KObxModemControl* logic;
    std::mutex lock;
    std::map<int, KModem> modems;
    size_t linkSeen = 0;
    bool lines[16][3] = {};
};

}  // namespace obxsim
