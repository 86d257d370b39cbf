#include "VX9/CallerId/FSKModulator.h"

namespace {

// Oscillator steps per sample for a space (0) and a mark (1) bit.
struct KToneSteps {
    uint8_t space;
    uint8_t mark;
};
constexpr KToneSteps kBellSteps{11, 6};  // 2200 Hz, 1200 Hz on a 200 Hz step
constexpr KToneSteps kV23Steps{21, 13};  // 2100 Hz, 1300 Hz on a 100 Hz step

}  // namespace

// 2·cos(2π·200/8000), and a start giving a peak of 0.6966.
const FSKModulator::RefTone FSKModulator::refToneBell = {1.97537673f, 0.0f, 0.108976394f};
// 2·cos(2π·100/8000), with the same peak.
const FSKModulator::RefTone FSKModulator::refToneV23 = {1.99383461f, 0.0f, 0.0546566881f};

const char* FSKModulator::StateName(State state) {
    switch (state) {
        case kIdle:
            return "idle";
        case kData:
            return "data bits";
        case kSeizure0:
            return "seizure bit 0";
        case kSeizure1:
            return "seizure bit 1";
        case kMark:
            return "mark";
        case kStart:
            return "start bit";
        case kStop:
            return "stop bit";
        case kTail:
            return "tail";
    }
    return "unknown";
}

FSKModulator::FSKModulator() {
    LoadTone(refToneBell, 1.0f);
}

void FSKModulator::LoadTone(const RefTone& tone, float attenuation) {
    coefficient = tone.coefficient;
    previousSample = tone.previous;
    sampleBefore = tone.before * attenuation;
}

bool FSKModulator::start(const unsigned char* data, unsigned short n, FskCIdFormat format,
                         FskModulation modulation, float attenuation, unsigned short seizureBits,
                         unsigned short markBits) {
    if (!data || n == 0)
        return false;
    copy.assign(data, data + n);
    readPosition = 0;
    bytesLeft = n;
    const KToneSteps steps = modulation == V23 ? kV23Steps : kBellSteps;
    LoadTone(modulation == V23 ? refToneV23 : refToneBell, attenuation);
    stepsFor0 = steps.space;
    stepsFor1 = steps.mark;
    tailLeft = TailSamples;
    bitIndex = 1;
    seizureBitsLeft = seizureBits;
    markBitsLeft = markBits;
    clockRemainder = 0;
    if (format == UNFORMATTED)
        state = kStart;
    else if (seizureBits > 0)
        state = kSeizure0;
    else if (markBits > 0)
        state = kMark;  // no seizure asked: the mark signal begins at once
    else
        state = kStart;
    samplesLeft = NextBitSamples();
    return true;
}

float FSKModulator::getSample(unsigned char bit) {
    const uint8_t steps = bit ? stepsFor1 : stepsFor0;
    for (uint8_t i = 0; i < steps; ++i) {
        const float y = coefficient * previousSample - sampleBefore;
        sampleBefore = previousSample;
        previousSample = y;
    }
    return previousSample;
}

unsigned char FSKModulator::CurrentBit() const {
    switch (state) {
        case kData:
            return currentBit;
        case kSeizure0:
        case kStart:
            return 0;
        default:
            return 1;
    }
}

// 8000 / 1200 samples per bit is not whole: each bit lasts 6 or 7 samples so
// that every bit edge lies within a sample of where a 1200 bit/s clock puts
// it (6, 7, 7, and again). 66 samples for each character instead
// runs the line 1 % fast, at the edge of what Bell 202 and V.23 receivers
// take.
uint8_t FSKModulator::NextBitSamples() {
    const unsigned due = clockRemainder + SampleRate;
    clockRemainder = static_cast<uint16_t>(due % BitRate);
    return static_cast<uint8_t>(due / BitRate);
}

void FSKModulator::StartCharacter() {
    shiftRegister = copy[readPosition++];
    state = kData;
    bitIndex = 1;
    currentBit = shiftRegister & 1;
}

void FSKModulator::EndOfBit() {
    switch (state) {
        case kSeizure0:
        case kSeizure1:
            if (--seizureBitsLeft == 0)
                state = markBitsLeft > 0 ? kMark : kStart;
            else
                state = state == kSeizure0 ? kSeizure1 : kSeizure0;
            break;
        case kMark:
            if (--markBitsLeft == 0)
                state = kStart;
            break;
        case kStart:
            StartCharacter();
            break;
        case kData:
            if (++bitIndex == 9) {
                state = kStop;
            } else {
                shiftRegister >>= 1;
                currentBit = shiftRegister & 1;
            }
            break;
        case kStop:
            state = --bytesLeft == 0 ? kTail : kStart;
            break;
        case kTail:
        case kIdle:
            return;
    }
    samplesLeft = NextBitSamples();
}

unsigned short FSKModulator::getSamples(float* out, unsigned short count) {
    if (state == kIdle)
        return 0;
    for (unsigned short i = 0; i < count; ++i) {
        out[i] = getSample(CurrentBit());
        if (state == kTail) {
            if (tailLeft > 0)
                --tailLeft;
        } else if (--samplesLeft == 0) {
            EndOfBit();
        }
    }
    if (state == kTail && tailLeft == 0)
        state = kIdle;
    return count;
}
