#pragma once
// An HD44780 controller on the bit-bang pins: D4-D7 on bits 0-3, E on bit
// 4, RS on bit 6. Each rising edge of E latches a nibble. After power-up
// the controller is on an 8-bit bus, where a latched nibble is a whole
// command with its low lines at 0; a function set with DL clear switches it
// to 4 bits, after which nibbles pair up high first. Only the commands the
// panel uses are modelled (clear, home, entry mode, display control,
// function set, set address); any other raises std::logic_error.

#include <cstdint>
#include <string>
#include <vector>

namespace platform::ftdi {

class KHd44780Decoder {
public:
    void Feed(const uint8_t* data, int size);

    // The 16 visible columns of line 1 (address 0x00) or 2 (0x40), blanks
    // where nothing was written.
    std::string Line(int line) const;
    // The text from an address up to the first blank cell.
    std::string TextAt(uint8_t address) const;
    uint8_t Address() const { return address; }
    int Clears() const { return clears; }

private:
    void Latch(uint8_t nibble, bool data);
    void Execute(uint8_t value, bool data);

    uint8_t lastPins = 0;
    bool fourBit = false;
    bool haveHigh = false;
    uint8_t high = 0;
    uint8_t address = 0;
    int clears = 0;
    std::vector<char> ram = std::vector<char>(128, ' ');
};

}  // namespace platform::ftdi
