#pragma once
// The DSP's MFC receivers: the R2 signals of ITU-T Q.441, two frequencies
// out of six, found by the Goertzel algorithm in a block of 8000 Hz
// samples. The forward group (1380 to 1980 Hz, 120 Hz apart) and the
// backward group (1140 down to 540 Hz) are listened to apart, as a register
// listens to one direction only.

#include <cstddef>
#include <cstdint>

namespace obxsim {

class KObxMfcDetector {
public:
    enum Group { Forward, Backward };

    // The signal (1 to 15) whose pair sounds in the samples, 0 when none
    // does: both tones of the pair above the floor and every other tone of
    // the group far below the weaker of the two.
    static uint32_t Detect(const int16_t* samples, size_t count, Group group);
    // The group's frequencies f0 to f5, f0 the one nearest the middle of
    // the band (Q.441 table 5).
    static const uint32_t* Frequencies(Group group);
};

// A receiver's recognition of the signals its blocks detect: a signal
// starts, ends or changes only once two blocks in a row agree. A block that
// only partly holds a tone (the one in which it starts or ends) can miss the
// pair or find a third tone through the cut; such a block alone must not end
// a signal that goes on, or the register counts the signal twice.
class KObxMfcRecognition {
public:
    // The signal recognised once this block's detection is taken.
    uint32_t Take(uint32_t detected);

private:
    uint32_t heard = 0, pending = 0;
};

}  // namespace obxsim
