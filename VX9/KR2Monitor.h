#pragma once
// Decoder of the R2 signalling trace of boards that run R2 in firmware:
// line signals, register digits, line states and register states.

#include <cstddef>

#include "ROzozi/KLogBuilder.h"
#include "ROzozi/KLogger.h"

class KR2Monitor {
public:
    KR2Monitor();

    // Decodes the two-byte records of a trace buffer of size bytes (the
    // board's monitor buffer size) up to the record whose code is 0 or 1.
    void Log(int device, const unsigned char* buffer, size_t size);
    static unsigned char GetOption(unsigned char kindBits);

    bool IsEnabled() const { return enabled; }
    void SetEnabled(bool on) { enabled = on; }

    // ABCD bits of a line-signal value, most significant first.
    static char LineSignDescr[16][5];

private:
    bool enabled = false;
    KLogger logger;
};

void DecodeMon(unsigned char kind, unsigned char low, unsigned char high, KLogBuilder& line);
