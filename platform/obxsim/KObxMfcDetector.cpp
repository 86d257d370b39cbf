#include "platform/obxsim/KObxMfcDetector.h"

#include <algorithm>
#include <cmath>

namespace obxsim {

namespace {

constexpr uint32_t kForward[6] = {1380, 1500, 1620, 1740, 1860, 1980};
constexpr uint32_t kBackward[6] = {1140, 1020, 900, 780, 660, 540};
constexpr double kRate = 8000.0;
// Below this power (relative to a full-scale sine) a tone is absent: about
// -35 dB, well under the -8 dBm0 the generators send.
constexpr double kFloor = 3e-4;
// The third tone of the group at most this fraction of the weaker one of the
// pair (-20 dB).
constexpr double kOthersBelow = 0.01;

// The power of one frequency in the block, normalised so that a full-scale
// sine of that frequency gives about 1.
double Power(const int16_t* samples, size_t count, double frequency) {
    const double coefficient = 2 * std::cos(2 * M_PI * frequency / kRate);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < count; ++i) {
        const double s = samples[i] / 32768.0 + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return power * 4.0 / (double(count) * double(count));
}

// Q.441: signal n is the pair (fx, fy), x < y, numbered in the order
// (0,1) (0,2) (1,2) (0,3) (1,3) (2,3) (0,4) ... (4,5).
uint32_t SignalOf(unsigned x, unsigned y) {
    return uint32_t(y * (y - 1) / 2 + x + 1);
}

}  // namespace

const uint32_t* KObxMfcDetector::Frequencies(Group group) {
    return group == Forward ? kForward : kBackward;
}

uint32_t KObxMfcDetector::Detect(const int16_t* samples, size_t count, Group group) {
    if (count == 0)
        return 0;
    const uint32_t* f = Frequencies(group);
    double power[6];
    unsigned order[6];
    for (unsigned i = 0; i < 6; ++i) {
        power[i] = Power(samples, count, f[i]);
        order[i] = i;
    }
    std::sort(order, order + 6, [&](unsigned a, unsigned b) { return power[a] > power[b]; });
    const double weaker = power[order[1]];
    if (weaker < kFloor || power[order[2]] > weaker * kOthersBelow)
        return 0;
    return SignalOf(std::min(order[0], order[1]), std::max(order[0], order[1]));
}

uint32_t KObxMfcRecognition::Take(uint32_t detected) {
    if (detected != heard && detected == pending)
        heard = detected;
    pending = detected;
    return heard;
}

}  // namespace obxsim
