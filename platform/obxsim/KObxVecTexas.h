#pragma once
// The TI echo-canceller DSPs of the simulated board: each a slave of TI's
// AIS host boot (the start word 0x5853 answered 0x5253, the ping opcode
// answered 0x5253590B, the count and the sequence echoed, each command
// opcode answered with the prefix 0x5253), parsing the script it is sent
// (section load and fill, CRC enable, disable and request, jump, jump and
// close, set, start over, sequential read) and checking the loaded image:
// every requested CRC must match the sections loaded before it and the
// jump and close must land in a loaded section. Only then does it run, and
// a running DSP turns each control word round to its data timeslot.
// 32-bit values travel as two 16-bit words, low half first; a word is
// exchanged full duplex, so the DSP's answer to a word is the next word it
// shifts out.
//
// A DSP can be absent (its line floats: every word reads 0xFFFF), silent
// (it shifts out 0 and takes nothing) or wrong (it answers the start word
// with the wrong answer).
//
// Reached three ways: the trunk slots' DSPs through the FPGA's mailbox
// ([2A (0x80 | s) hi], [2A s lo], then [8A 00 0A 00 CC] for the answer's
// low byte; the answer's high byte at the low byte's data byte), the
// CPU-side DSP on the GPIO SPI pins (chip select, clock, data out and in;
// SPI mode 3; the data-in line shared with the modem control logic's) with
// its reset pin, and the control and data timeslots of
// the FPGA's register space.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/obxsim/KObxFpgaCore.h"

namespace soc {
class KSoc;
}

namespace obxsim {

class KObxVecTexas {
public:
    enum class Fault { None, Absent, Silent, Wrong };

    // The timeslots the DSP's control words arrive at and leave from.
    KObxVecTexas(uint16_t controlBase, uint16_t dataBase)
        : controlBase(controlBase), dataBase(dataBase) {}

    // One word exchanged: the word shifted out, while the DSP takes in.
    uint16_t Exchange(uint16_t in);
    // The first half of an exchange (the word shifted out) and its second
    // (the word taken).
    uint16_t Begin();
    void End(uint16_t in);
    // Back to the boot loader, the loaded image forgotten.
    void Reset();

    void SetFault(Fault fault);
    bool Running();
    // The entry point jumped to; the image's errors.
    uint32_t Entry();
    std::vector<std::string> Errors();
    // Commands received, in order.
    std::vector<uint32_t> Commands();

    // The word a read of a data timeslot gives (its control timeslot
    // switched to it): false when the address is none of this DSP's.
    bool ReadData(uint16_t address, const std::vector<KObxFpgaCore::KSwitchEntry>& switches,
                  const std::vector<uint16_t>& registers, uint16_t& value);

    const uint16_t controlBase, dataBase;

private:
    enum class State { Start, Ping, Count, Sequence, Command, Parameters };
    void Take(uint16_t word);
    void TakeLong(uint32_t value);
    void Answer(uint32_t value);
    void Parameter(uint32_t value);
    void Finish();
    void Error(const std::string& text);

    std::mutex lock;
    Fault fault = Fault::None;
    State state = State::Start;
    std::deque<uint16_t> out;
    bool reading = false;
    bool high = false;
    uint16_t low = 0;
    uint32_t count = 0, next = 0;
    uint32_t command = 0;
    std::vector<uint32_t> parameters;
    size_t needed = 0;
    bool crcOn = false;
    uint32_t crc = 0;
    std::map<uint32_t, uint32_t> sections;  // address -> bytes
    std::vector<uint32_t> commands;
    std::vector<std::string> errors;
    bool running = false;
    uint32_t entry = 0;
};

// The trunk slots' DSPs behind the FPGA's mailbox (mailbox register s for
// slot s) and the data timeslots of both.
class KObxVecTexasSlots : public KObxFpgaDevice {
public:
    KObxVecTexasSlots() : slots{{3344, 1024}, {3360, 1152}} {}
    void Attach(KObxFpgaCore& core);
    uint8_t Answer(const std::vector<uint8_t>& command, size_t at) override;
    void Complete(const std::vector<uint8_t>& command) override;

    KObxVecTexas slots[2];
    std::vector<std::string> faults;

private:
    std::mutex lock;
    uint8_t highBytes[2] = {};
    uint16_t answered = 0;
};

// The CPU-side DSP on the GPIO SPI link and its reset pin.
class KObxVecTexasCpu {
public:
    KObxVecTexasCpu() : dsp(3328, 2944) {}
    void Wire(soc::KSoc& chip, KObxFpgaCore& core);
    KObxVecTexas dsp;

private:
    soc::KSoc* chip = nullptr;
    uint16_t shiftOut = 0, shiftIn = 0;
    int bits = 0;
    bool selected = false;
};

}  // namespace obxsim
