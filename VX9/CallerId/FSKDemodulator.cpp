#include "VX9/CallerId/FSKDemodulator.h"

#include <cstring>
#include <limits>

// Sine and cosine of k·2π·f/8000, k = 0 to 6, scaled by 0.995.
const float FSKDemodulator::spcFilterPh00[Taps] = {0.000000000f, 0.827312264f,  0.919260135f,
                                                   0.194114870f, -0.703571247f, -0.975881354f,
                                                   -0.380770015f};
const float FSKDemodulator::spcFilterPh90[Taps] = {0.995000000f,  0.552792382f,  -0.380770015f,
                                                   -0.975881354f, -0.703571247f, 0.194114870f,
                                                   0.919260135f};
const float FSKDemodulator::mrkFilterPh00[Taps] = {0.000000000f,  0.988103115f, -0.232278137f,
                                                   -0.933500379f, 0.451720547f, 0.827312264f,
                                                   -0.646200808f};
const float FSKDemodulator::mrkFilterPh90[Taps] = {0.995000000f, -0.116949710f, -0.967508071f,
                                                   0.344386472f, 0.886551492f,  -0.552792382f,
                                                   -0.756603936f};
// A second-order low-pass section: gain 1 at 0 Hz, a zero at 4000 Hz.
const float FSKDemodulator::coeffs[4] = {-0.0404415987f, 0.0615667999f, 1.0f, 2.0f};
const float FSKDemodulator::scale = 0.244718999f;

namespace {
constexpr unsigned kTail = FSKDemodulator::Taps - 1;
// A learning state that has heard no edge for this long keeps this index:
// every interval from it is a long one, and the 16-bit field never wraps.
constexpr int16_t kOldestTransition = -30000;
}  // namespace

const char* FSKDemodulator::TimingStateName(TimingState state) {
    switch (state) {
        case kLearning:
            return "learning the bit period";
        case kWaitStart:
            return "waiting for a start edge";
        case kSampling:
            return "sampling data bits";
        case kComplete:
            return "character complete";
    }
    return "unknown";
}

FSKDemodulator::FSKDemodulator() {
    reset();
    resetFilter();
}

void FSKDemodulator::reset() {
    timingState = kLearning;
    level = 0;
    intervalSum = 0;
    intervalCount = 0;
    lastTransition = 0;
    memset(energy, 0, sizeof energy);
    memset(overlapTails, 0, sizeof overlapTails);
}

void FSKDemodulator::resetFilter() {
    lowPass[0] = lowPass[1] = 0;
    timingState = kLearning;
    level = 0;
    shiftRegister = 0;
    bitCount = 0;
    intervalSum = 0;
    intervalCount = 0;
    lastTransition = 0;
    bitPeriod = 0;
    samplingPosition = 0;
    samplingIndex = 0;
}

// The full convolution of the block, the previous block's tail added to
// its first outputs and its own last outputs kept for the next block.
void FSKDemodulator::Filter(const float* block, const float* taps, float* tail) {
    memset(filterOutput, 0, sizeof filterOutput);
    for (unsigned n = 0; n < BlockSamples; ++n)
        for (unsigned k = 0; k < Taps; ++k)
            filterOutput[n + k] += taps[k] * block[n];
    for (unsigned k = 0; k < kTail; ++k) {
        filterOutput[k] += tail[k];
        tail[k] = filterOutput[BlockSamples + k];
    }
}

void FSKDemodulator::LowPass(float* block) {
    for (unsigned n = 0; n < BlockSamples; ++n) {
        const float w = energy[n] + coeffs[1] * lowPass[1] + coeffs[0] * lowPass[0];
        block[n] = scale * (coeffs[2] * w + coeffs[3] * lowPass[1] + lowPass[0]);
        lowPass[0] = lowPass[1];
        lowPass[1] = w;
    }
}

void FSKDemodulator::process(float* block) {
    const float* const tables[4] = {spcFilterPh00, spcFilterPh90, mrkFilterPh00, mrkFilterPh90};
    for (unsigned t = 0; t < 4; ++t) {
        Filter(block, tables[t], overlapTails[t]);
        const float sign = t < 2 ? 1.0f : -1.0f;
        for (unsigned n = 0; n < BlockSamples; ++n) {
            const float y = filterOutput[n];
            energy[n] = (t == 0 ? 0.0f : energy[n]) + sign * y * y;
        }
    }
    LowPass(block);
    // A start edge on the block's last sample still moves its sampling
    // position on to the next block.
    for (unsigned n = 0;;) {
        if (timingState == kSampling || timingState == kComplete) {
            if (!Sample(block, n))
                break;
            continue;
        }
        if (n >= BlockSamples)
            break;
        const float d = block[n];
        if ((level == 0 && d >= Threshold) || (level == 1 && d <= -Threshold)) {
            level ^= 1;
            OnLevelChange(n);
        }
        ++n;
    }
    if (timingState == kLearning)
        lastTransition =
            static_cast<int16_t>(lastTransition - static_cast<int>(BlockSamples) < kOldestTransition
                                     ? kOldestTransition
                                     : lastTransition - static_cast<int>(BlockSamples));
}

void FSKDemodulator::CountInterval(int interval) {
    // A long noisy learning phase halves both sums, keeping their average,
    // rather than wrapping the 16-bit fields.
    if (intervalSum > std::numeric_limits<int16_t>::max() - MaxSeizureInterval) {
        intervalSum = static_cast<int16_t>(intervalSum / 2);
        intervalCount = static_cast<int16_t>(intervalCount / 2);
    }
    intervalSum = static_cast<int16_t>(intervalSum + interval);
    ++intervalCount;
}

void FSKDemodulator::OnLevelChange(unsigned n) {
    bool startEdge = timingState == kWaitStart;
    if (timingState == kLearning) {
        const int interval = static_cast<int>(n) - lastTransition;
        lastTransition = static_cast<int16_t>(n);
        if (interval >= MinSeizureInterval && interval <= MaxSeizureInterval) {
            CountInterval(interval);
        } else if (interval >= MinMarkSamples && level == 0) {
            // The first start bit after the mark signal; ETSI EN 300 659-1
            // also sends the mark alone, with no seizure before it.
            bitPeriod = intervalCount >= MinSeizureIntervals
                            ? static_cast<uint16_t>(8 * intervalSum / intervalCount)
                            : NominalBitPeriod;
            startEdge = true;
        }
    }
    if (!startEdge || level != 0)
        return;
    bitCount = 0;
    shiftRegister = 0;
    timingState = kSampling;
    // The middle of the first data bit.
    samplingPosition = static_cast<uint16_t>(bitPeriod + bitPeriod / 2 + 8 * n);
}

bool FSKDemodulator::Sample(const float* d, unsigned& n) {
    for (;;) {
        const unsigned index = samplingPosition / 8u;
        if (index >= BlockSamples) {
            samplingPosition = static_cast<uint16_t>(samplingPosition - 8 * BlockSamples);
            return false;
        }
        samplingIndex = static_cast<uint8_t>(index);
        if (timingState == kComplete) {
            // At the stop bit: the character is whole, and the scan for the
            // next start edge resumes here.
            onByte(shiftRegister);
            timingState = kWaitStart;
            level = d[index] > 0 ? 1 : 0;
            n = index + 1;
            return true;
        }
        shiftRegister = static_cast<uint8_t>(shiftRegister >> 1);
        if (d[index] > 0)
            shiftRegister |= 0x80;
        if (++bitCount == 8)
            timingState = kComplete;
        samplingPosition = static_cast<uint16_t>(samplingPosition + bitPeriod);
    }
}
