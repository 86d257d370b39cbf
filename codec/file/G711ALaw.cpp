/*
 * Fills the A-law lookup tables from the conversions of KCodecG711A, once even when several
 * threads call Initialize.
 */
#include "codec/file/G711ALaw.h"

#include <mutex>

#include "codec/KCodecG711A.h"

std::array<uint8_t, 8192> G711ALaw::ToALaw{};
std::array<short, 256> G711ALaw::ToLinear{};
bool G711ALaw::Initialized = false;

char G711ALaw::Linear2ALaw(short sample) {
    return codec::KCodecG711A::Linear2ALaw(sample);
}

short G711ALaw::ALaw2Linear(unsigned char code) {
    return codec::KCodecG711A::ALaw2Linear(code);
}

void G711ALaw::Initialize() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Entry i is coded from the lowest of the eight samples that share it: 1000 to 1007 use
        // (1000 >> 3) + 4096 = 4221, and -32768 + 8 * 4221 = 1000.
        for (int i = 0; i < 8192; ++i)
            ToALaw[i] = static_cast<uint8_t>(Linear2ALaw(static_cast<short>(-32768 + 8 * i)));
        for (int x = 0; x < 256; ++x)
            ToLinear[x] = ALaw2Linear(static_cast<unsigned char>(x));
        Initialized = true;
    });
}
