#pragma once
// A software FSK demodulator for caller ID at 8000 Hz, for Bell 202 and
// ITU-T V.23 alike: quadrature matched filters at 1250 Hz (between the mark
// tones 1200 and 1300 Hz) and 2150 Hz (between the space tones 2200 and
// 2100 Hz) give an energy difference, a low-pass filter smooths it, and a
// bit clock learned from the channel seizure (or the nominal one, where
// there was no seizure) samples the asynchronous characters. A user derives from it and takes the characters in onByte.

#include <cstdint>

class FSKDemodulator {
public:
    static constexpr unsigned BlockSamples = 64;
    static constexpr unsigned Taps = 7;
    enum TimingState : int32_t {
        kLearning = 0,
        kWaitStart = 1,
        kSampling = 2,
        kComplete = 3,
    };
    static const char* TimingStateName(TimingState state);
    static const float spcFilterPh00[Taps];
    static const float spcFilterPh90[Taps];
    static const float mrkFilterPh00[Taps];
    static const float mrkFilterPh90[Taps];
    static const float coeffs[4];
    static const float scale;
    // The decision hysteresis: 25/4096.
    static constexpr float Threshold = 0.006103515625f;
    // Seizure intervals, the mark before the first character and the
    // intervals a learned bit clock needs. ETSI EN 300 659-1 lets the mark
    // be as short as 55 bits (367 samples); 50 bits leave room for the
    // filters' smear of its edges.
    static constexpr int MinSeizureInterval = 4;
    static constexpr int MaxSeizureInterval = 9;
    static constexpr int MinMarkSamples = 333;
    static constexpr int MinSeizureIntervals = 75;
    // Samples per bit × 8 at the nominal 1200 bit/s, for a message sent
    // without (or with too short) a channel seizure to learn from.
    static constexpr uint16_t NominalBitPeriod = 8 * 8000 / 1200;

    FSKDemodulator();
    virtual void onByte(unsigned char byte) = 0;
    virtual ~FSKDemodulator() = default;

    // Back to learning the bit period, the filters' overlap cleared.
    void reset();
    // The low-pass filter and the bit clock cleared.
    void resetFilter();
    void startOfData() {}
    // Demodulates exactly BlockSamples samples, overwriting them with the
    // filtered decision values; onByte for every character completed.
    void process(float* block);

    TimingState GetTimingState() const { return static_cast<TimingState>(timingState); }
    // Samples per bit × 8, learned from the seizure or nominal.
    uint16_t GetBitPeriod() const { return bitPeriod; }

private:
    void Filter(const float* block, const float* taps, float* tail);
    void LowPass(float* block);
    // The sampling and completion steps; false when the rest of the block
    // is not to be scanned, otherwise the scan goes on at n.
    bool Sample(const float* d, unsigned& n);
    void OnLevelChange(unsigned n);
    void CountInterval(int interval);

    float lowPass[2];
    int32_t timingState;
    uint8_t level;
    uint8_t shiftRegister;
    uint8_t bitCount;
    int16_t intervalSum;
    int16_t intervalCount;
    int16_t lastTransition;
    uint16_t bitPeriod;
    uint16_t samplingPosition;
    uint8_t samplingIndex;
    float energy[BlockSamples];
    float filterOutput[BlockSamples + Taps - 1];
    float overlapTails[4][Taps - 1];
};
