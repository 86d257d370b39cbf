#pragma once
// The vocabulary of the DSP protocol (command and event codes with the
// length of their records in words, code word included, and their names),
// and the raw trace of the words of an exchange.

#include <cstdint>
#include <map>

#include "ROzozi/kstring.h"
#include "board/Core/BoardLoggers.h"

class DspRawBufferLogger {
public:
    struct Entry {
        uint16_t words;
        const char* name;
    };

    DspRawBufferLogger();

    // When the channel is active and count is not 0, one line: the board
    // prefix, "Tx<%3d>: " or "Rx<%3d>: " with count × 2 bytes, then every
    // word as four upper-case hexadecimal digits.
    void Log(char direction, const uint16_t* words, uint32_t count,
             const KLogChannel& channel) const;
    // The line's text after the board prefix.
    static rozozi::kstring Format(char direction, const uint16_t* words, uint32_t count);

    std::map<uint16_t, Entry> commands;
    std::map<uint16_t, Entry> events;
};

namespace DspCore {
extern const DspRawBufferLogger dspRawBufferLogger;
}
