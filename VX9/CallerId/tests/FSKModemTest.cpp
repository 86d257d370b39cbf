// The software FSK modem: what the modulator sends, bit by bit and tone by
// tone, and what the demodulator and the caller-ID decoder make of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "FSKModemSupport.h"
#include "VX9/CallerId/CallerIdFSKDecoder.h"

using namespace fsktest;

namespace {

TEST(FSKModulator, NoDataIsRefusedAndAnIdleModulatorWritesNothing) {
    FSKModulator modulator;
    const unsigned char byte = 0x55;
    EXPECT_FALSE(modulator.start(nullptr, 1, SDMF, BELL, 1.0f, 300, 180));
    EXPECT_FALSE(modulator.start(&byte, 0, SDMF, BELL, 1.0f, 300, 180));
    EXPECT_EQ(modulator.GetState(), FSKModulator::kIdle);
    float out[4] = {7, 7, 7, 7};
    EXPECT_EQ(modulator.getSamples(out, 4), 0u);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{7, 7, 7, 7}));
}

// Samples per state, read one sample at a time.
std::map<FSKModulator::State, size_t> SamplesPerState(FSKModulator& modulator, size_t* runs0) {
    std::map<FSKModulator::State, size_t> count;
    FSKModulator::State last = FSKModulator::kIdle;
    float sample = 0;
    for (;;) {
        const FSKModulator::State state = modulator.GetState();
        if (modulator.getSamples(&sample, 1) == 0)
            break;
        ++count[state];
        if (state == FSKModulator::kSeizure0 && last != state)
            ++*runs0;
        last = state;
    }
    return count;
}

TEST(FSKModulator, AMessageIsSeizureMarkCharactersAndTail) {
    const unsigned char message[] = {0x04, 0x02, 0x31, 0x32, 0x97};
    const struct {
        FskCIdFormat format;
        size_t seizure0, seizure1, mark, runs0;
    } cases[] = {
        // Every bit on the 1200 bit/s clock, 20 samples for 3 bits: 300
        // seizure bits take 2000 samples, half of them for the 0 bits, and
        // 180 mark bits 1200.
        {SDMF, 1000, 1000, 1200, 150},
        {MDMF, 1000, 1000, 1200, 150},
        {UNFORMATTED, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        for (FskModulation modulation : {BELL, V23}) {
            FSKModulator modulator;
            ASSERT_TRUE(
                modulator.start(message, sizeof message, c.format, modulation, 1.0f, 300, 180));
            size_t runs0 = 0;
            auto count = SamplesPerState(modulator, &runs0);
            EXPECT_EQ(count[FSKModulator::kSeizure0], c.seizure0) << c.format;
            EXPECT_EQ(count[FSKModulator::kSeizure1], c.seizure1) << c.format;
            EXPECT_EQ(runs0, c.runs0) << c.format;
            EXPECT_EQ(count[FSKModulator::kMark], c.mark) << c.format;
            const size_t characters = count[FSKModulator::kStart] + count[FSKModulator::kData] +
                                      count[FSKModulator::kStop];
            // 50 bits, 333⅓ samples; the start bits of 6, 7, 7, 6, 7.
            EXPECT_EQ(characters, 333u) << c.format;
            EXPECT_EQ(count[FSKModulator::kStart], 33u) << c.format;
            EXPECT_EQ(count[FSKModulator::kTail], FSKModulator::TailSamples) << c.format;
            EXPECT_STREQ(FSKModulator::StateName(modulator.GetState()), "idle");
        }
    }
}

TEST(FSKModulator, TheBitClockRunsAt1200BitsPerSecondOverAWholeMessage) {
    // A clock of whole samples per character drifts a character in a
    // hundred; at 1200 bit/s, 1200 bits take one second and 120 more of
    // seizure and mark another tenth, to the sample.
    const std::vector<unsigned char> bytes(120, 0x55);
    FSKModulator modulator;
    ASSERT_TRUE(modulator.start(bytes.data(), static_cast<unsigned short>(bytes.size()), MDMF,
                                BELL, 1.0f, 60, 60));
    size_t runs0 = 0;
    auto count = SamplesPerState(modulator, &runs0);
    EXPECT_EQ(count[FSKModulator::kSeizure0] + count[FSKModulator::kSeizure1] +
                  count[FSKModulator::kMark],
              800u);
    EXPECT_EQ(count[FSKModulator::kStart] + count[FSKModulator::kData] +
                  count[FSKModulator::kStop],
              8000u);
}

TEST(FSKModulator, TheMarkToneRunsToTheEndOfTheBlockThatEndsTheTail) {
    const unsigned char byte = 0x41;
    FSKModulator modulator;
    ASSERT_TRUE(modulator.start(&byte, 1, UNFORMATTED, BELL, 1.0f, 0, 0));
    std::vector<float> block(64);
    EXPECT_EQ(modulator.getSamples(block.data(), 64), 64u);  // 66 character samples
    EXPECT_EQ(modulator.getSamples(block.data(), 64), 64u);  // 2 of them, 40 tail, 22 more
    EXPECT_EQ(modulator.GetState(), FSKModulator::kIdle);
    EXPECT_NE(block[63], 0.0f);
    EXPECT_EQ(modulator.getSamples(block.data(), 64), 0u);
}

// The frequency of a stretch of samples from its zero crossings.
double Frequency(const std::vector<float>& samples, size_t from, size_t to) {
    size_t crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    return crossings * 8000.0 / 2.0 / static_cast<double>(to - from);
}

TEST(FSKModulator, TonesAndAmplitudeFollowTheModulationAndTheAttenuation) {
    const unsigned char byte = 0x00;
    const struct {
        FskModulation modulation;
        double space, mark;
    } cases[] = {{BELL, 2200, 1200}, {V23, 2100, 1300}};
    for (const auto& c : cases) {
        for (float attenuation : {1.0f, 0.5f}) {
            FSKModulator modulator;
            // Long seizure-free mark, then a character of zeros.
            ASSERT_TRUE(modulator.start(&byte, 1, SDMF, c.modulation, attenuation, 0, 180));
            const std::vector<float> samples = Modulated(modulator);
            // The mark bits, then the start bit and eight space data bits.
            EXPECT_NEAR(Frequency(samples, 0, 1200), c.mark, c.mark * 0.02) << c.modulation;
            EXPECT_NEAR(Frequency(samples, 1200, 1200 + 59), c.space, c.space * 0.08);
            float peak = 0;
            for (float s : samples)
                peak = std::max(peak, std::fabs(s));
            EXPECT_NEAR(peak, 0.6966f * attenuation, 0.01f) << attenuation;
        }
    }
}

TEST(FSKDemodulator, ModulatedMessagesComeOutAsTheSameBytesAndCallerId) {
    const std::vector<unsigned char> messages[] = {
        Sdmf("12251530", "5551234"),
        Mdmf("01020304", "80055512120000", "Joe Bloggs"),
    };
    for (const auto& message : messages) {
        for (FskModulation modulation : {BELL, V23}) {
            for (float attenuation : {1.0f, 0.05f}) {
                // Leading silence moves the characters across the block
                // boundaries.
                for (size_t offset : {0, 1, 17, 40, 63}) {
                    std::vector<float> samples(offset, 0.0f);
                    const std::vector<float> tones = Modulate(message, modulation, attenuation);
                    samples.insert(samples.end(), tones.begin(), tones.end());
                    const std::vector<unsigned char> out = Demodulated(samples);
                    ASSERT_GE(out.size(), message.size()) << modulation << " " << attenuation;
                    EXPECT_LE(out.size(), message.size() + 1) << "at most one spurious byte";
                    EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + message.size()),
                              message)
                        << modulation << " " << attenuation << " offset " << offset;
                    KFields decoded = Decode(out);
                    EXPECT_EQ(decoded.number, message[0] == 0x04 ? "5551234" : "80055512120000");
                }
            }
        }
    }
}

TEST(FSKDemodulator, TheShortestMarkAndNoSeizureStillGiveTheMessage) {
    const std::vector<unsigned char> message = Mdmf("01020304", "5551234", "Joe Bloggs");
    const struct {
        unsigned short seizure, mark;
        uint16_t bitPeriod;
        const char* why;
    } cases[] = {
        {300, 55, 53, "ETSI's shortest mark, the clock learned from the seizure"},
        {0, 80, FSKDemodulator::NominalBitPeriod, "no seizure: the nominal clock"},
        {0, 55, FSKDemodulator::NominalBitPeriod, "no seizure and the shortest mark"},
        {60, 180, FSKDemodulator::NominalBitPeriod, "a seizure too short to learn from"},
    };
    for (const auto& c : cases) {
        for (FskModulation modulation : {BELL, V23}) {
            FSKModulator modulator;
            ASSERT_TRUE(modulator.start(message.data(),
                                        static_cast<unsigned short>(message.size()), MDMF,
                                        modulation, 1.0f, c.seizure, c.mark));
            KCollectingDemodulator demodulator;
            const std::vector<unsigned char> out = demodulator.Run(Modulated(modulator));
            ASSERT_GE(out.size(), message.size()) << c.why;
            EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + message.size()),
                      message)
                << c.why;
            EXPECT_EQ(demodulator.GetBitPeriod(), c.bitPeriod) << c.why;
        }
    }
}

TEST(FSKDemodulator, WhatCannotBeAMessageGivesNothing) {
    const std::vector<unsigned char> message = Sdmf("12251530", "5551234");
    const struct {
        float attenuation;
        unsigned short seizure, mark;
        const char* why;
    } cases[] = {
        {0.01f, 300, 180, "below the decision thresholds"},
        {1.0f, 300, 40, "a mark far shorter than ETSI's 55 bits"},
    };
    for (const auto& c : cases) {
        FSKModulator modulator;
        ASSERT_TRUE(modulator.start(message.data(), static_cast<unsigned short>(message.size()),
                                    SDMF, BELL, c.attenuation, c.seizure, c.mark));
        KCollectingDemodulator demodulator;
        const std::vector<unsigned char> out = demodulator.Run(Modulated(modulator));
        EXPECT_TRUE(out.empty()) << c.why;
        EXPECT_STREQ(FSKDemodulator::TimingStateName(demodulator.GetTimingState()),
                     "learning the bit period")
            << c.why;
    }
}

TEST(FSKDemodulator, ALongSilenceBeforeTheSeizureStillLearnsTheBitClock) {
    const std::vector<unsigned char> message = Sdmf("12251530", "5551234");
    // Ten seconds of nothing first: the learning state's edge index must
    // not wrap and lose the message that follows.
    std::vector<float> samples(80000, 0.0f);
    const std::vector<float> tones = Modulate(message, V23, 1.0f);
    samples.insert(samples.end(), tones.begin(), tones.end());
    KCollectingDemodulator demodulator;
    const std::vector<unsigned char> out = demodulator.Run(samples);
    ASSERT_GE(out.size(), message.size());
    EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + message.size()), message);
}

}  // namespace
