#pragma once
// The A-law tables of the wave-file codecs.

#include <array>
#include <cstdint>

class G711ALaw {
public:
    static char Linear2ALaw(short sample);
    static short ALaw2Linear(unsigned char code);

    // Code by the top 13 bits of a sample: ToALaw[(s >> 3) + 4096].
    static std::array<uint8_t, 8192> ToALaw;
    static std::array<short, 256> ToLinear;
    static bool Initialized;

    // Fills the tables once; every codec of the family calls it when built.
    static void Initialize();

    static uint8_t Compress(short sample) { return ToALaw[(sample >> 3) + 4096]; }
};
