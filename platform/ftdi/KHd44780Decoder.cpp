#include "platform/ftdi/KHd44780Decoder.h"

#include <stdexcept>

namespace platform::ftdi {

void KHd44780Decoder::Feed(const uint8_t* data, int size) {
    for (int i = 0; i < size; ++i) {
        const uint8_t pins = data[i];
        if ((pins & 0x10) && !(lastPins & 0x10))
            Latch(pins & 0x0F, (pins & 0x40) != 0);
        lastPins = pins;
    }
}

void KHd44780Decoder::Latch(uint8_t nibble, bool data) {
    if (!fourBit) {
        Execute(static_cast<uint8_t>(nibble << 4), data);
        return;
    }
    if (!haveHigh) {
        high = nibble;
        haveHigh = true;
        return;
    }
    haveHigh = false;
    Execute(static_cast<uint8_t>(high << 4 | nibble), data);
}

void KHd44780Decoder::Execute(uint8_t value, bool data) {
    if (data) {
        ram[address & 0x7F] = static_cast<char>(value);
        address = (address + 1) & 0x7F;
        return;
    }
    if (value & 0x80) {
        address = value & 0x7F;
    } else if (value & 0x20) {
        fourBit = (value & 0x10) == 0;  // function set: DL
    } else if (value == 0x01) {
        ram.assign(ram.size(), ' ');
        address = 0;
        ++clears;
    } else if (value == 0x02 || value == 0x03) {
        address = 0;
    } else if (value == 0x00 || (value & 0xFC) == 0x04 || (value & 0xF8) == 0x08) {
        // 0x00 is the first half of a command seen on the 8-bit bus; entry
        // mode and display control change nothing that is recorded.
    } else {
        throw std::logic_error("HD44780 stand-in: command not modelled: " + std::to_string(value));
    }
}

std::string KHd44780Decoder::Line(int line) const {
    const int start = line == 2 ? 0x40 : 0x00;
    return std::string(ram.begin() + start, ram.begin() + start + 16);
}

std::string KHd44780Decoder::TextAt(uint8_t start) const {
    std::string text;
    for (int a = start & 0x7F; a < 128 && ram[a] != ' '; ++a)
        text += ram[a];
    return text;
}

}  // namespace platform::ftdi
