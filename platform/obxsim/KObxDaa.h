#pragma once
// A DAA (voice DAA) chip of an FXO module on the simulated FPGA's analog
// chip bus, speaking the register protocol (control byte 0x20 write or 0x60
// read, the register, then the value or one byte clocked in), its line
// side on one KObxFxoLine. Registers with a meaning here (the rest store
// what is written):
//   4  interrupt sources: bit 0 set at each polarity reversal of the line;
//      a write clears the bits written 0
//   5  bit 0 off-hook and bit 3 on-hook monitor as written; bit 5 (and 6 or
//      2 by polarity) ring detect while the line rings, the chip on-hook
//   6  bit 4 powers the line side down (no isolation link, no readings)
//   11 0x35 (system side 5, line side 3)   13 0x18 (line-side revision 6)
//   12 bit 6 isolation link while the line side is up
//   28 loop current, 29 loop voltage, from the line
// Tests may force a register's answer (a failing revision, a lost link).

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/obxsim/KObxFxoLine.h"

namespace obxsim {

class KObxDaa {
public:
    explicit KObxDaa(uint8_t address = 0) : address(address) {}

    void Byte(uint8_t byte);
    uint8_t Clock();

    KObxFxoLine line;

    void Force(uint8_t reg, uint8_t value);
    void Release(uint8_t reg);
    uint8_t Register(uint8_t reg);
    bool OffHook();
    // Every register write, as (register, value), in order.
    std::vector<std::pair<int, uint8_t>> Writes();
    std::vector<std::string> Faults();

private:
    uint8_t Value(uint8_t reg);
    void Store(uint8_t reg, uint8_t value);

    const uint8_t address;
    std::mutex lock;
    uint8_t registers[256] = {};
    std::map<uint8_t, uint8_t> forced;
    std::vector<std::pair<int, uint8_t>> writes;
    std::vector<std::string> faults;
    uint32_t reversalsSeen = 0;
    int state = 0, reg = 0;
    bool writing = false;
};

}  // namespace obxsim
