#pragma once
// A software FSK modulator for caller ID at 1200 bit/s and 8000 Hz: channel
// seizure (alternating bits), mark signal, then asynchronous characters
// (1 start bit, 8 data bits least significant first, 1 stop bit) and a mark
// tail, in Bell 202 (1200/2200 Hz) or ITU-T V.23 (1300/2100 Hz) tones. One
// recursive oscillator runs on and only its steps per sample change with the
// bit, so frequency changes keep the phase continuous.

#include <cstdint>
#include <vector>

#include "VX9/Config/FskCIdFormat.h"

class FSKModulator {
public:
    enum State : int32_t {
        kIdle = 0,
        kData = 1,
        kSeizure0 = 2,
        kSeizure1 = 3,
        kMark = 4,
        kStart = 5,
        kStop = 6,
        kTail = 7,
    };
    static const char* StateName(State state);
    // A reference tone of the oscillator: coefficient 2·cos(step angle) and
    // the two previous outputs.
    struct RefTone {
        float coefficient;
        float previous;
        float before;
    };
    static constexpr unsigned BitsPerCharacter = 10;
    static constexpr unsigned SampleRate = 8000;
    static constexpr unsigned BitRate = 1200;
    static const RefTone refToneBell;
    static const RefTone refToneV23;
    static constexpr uint8_t TailSamples = 40;

    FSKModulator();

    // Starts sending n bytes (kept as a copy); false, and nothing changes,
    // for no data. Unformatted messages have no seizure and no mark.
    bool start(const unsigned char* data, unsigned short n, FskCIdFormat format,
               FskModulation modulation, float attenuation, unsigned short seizureBits,
               unsigned short markBits);
    // Writes count samples and returns count; 0 and nothing written when
    // idle. The call that ends the tail leaves the modulator idle.
    unsigned short getSamples(float* out, unsigned short count);
    // The oscillator moved on by the steps of a bit of that value.
    float getSample(unsigned char bit);
    void stop() { state = kIdle; }
    State GetState() const { return state; }

private:
    void LoadTone(const RefTone& tone, float attenuation);
    unsigned char CurrentBit() const;
    void EndOfBit();
    void StartCharacter();
    // The length of the next bit on the 1200 bit/s clock.
    uint8_t NextBitSamples();

    std::vector<unsigned char> copy;
    State state = kIdle;
    size_t readPosition = 0;
    uint16_t bytesLeft = 0;
    uint16_t seizureBitsLeft = 0;
    uint16_t markBitsLeft = 0;
    uint8_t bitIndex = 1;
    uint8_t samplesLeft = 0;
    uint8_t shiftRegister = 0;
    uint8_t currentBit = 0;
    uint8_t stepsFor0 = 0;
    uint8_t stepsFor1 = 0;
    uint8_t tailLeft = 0;
    // The part of a sample that the bit clock carries to the next bit, in
    // 1/1200 of a sample.
    uint16_t clockRemainder = 0;
    float coefficient = 0;
    float previousSample = 0;
    float sampleBefore = 0;
};
