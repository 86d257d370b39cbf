#pragma once
// The DSP's tone generators as sound: the single- and two-frequency
// generation commands (CM_GEN_1FREQ 273: channel, frequency, level;
// CM_GEN_2FREQ 289: channel, two frequencies, last word) turned into each
// channel's A-law samples at 8000 Hz, one file per channel, for checks by
// ear or by a decoder. Time is the caller's (the program clock in ms): a
// generator sounds from its command until the next command of its channel.
// A negative last word of 289 is the level in dB of a pair that sounds on;
// a positive one is the time in ms the pair sounds (the DTMF sender's), then
// silence. 425 Hz at level 0 is the generator's stop.

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace obxsim {

class KObxToneRenderer {
public:
    explicit KObxToneRenderer(std::string directory) : directory(std::move(directory)) {}
    ~KObxToneRenderer();

    // One DSP command record at the time; other commands are not sound.
    void Take(const std::vector<uint16_t>& command, uint64_t nowMs);
    // Writes every channel's samples up to the time.
    void Flush(uint64_t nowMs);
    std::string FileOf(uint32_t channel) const;
    // What the channel's generator sounds over the count samples before the
    // time, as linear samples through A-law (what a line carries).
    void Sound(uint32_t channel, uint64_t untilMs, size_t count, int16_t* samples) const;

private:
    struct KGenerator {
        double f1 = 0, f2 = 0, amplitude = 0;
        uint64_t startMs = 0, stopMs = UINT64_MAX;
        uint64_t writtenSamples = 0;  // since the channel's first command
        uint64_t originMs = 0;
        FILE* file = nullptr;
    };
    void RenderUntil(uint32_t channel, KGenerator& g, uint64_t nowMs);
    // The generator's A-law sample of the sample index since its origin.
    static uint8_t SampleAt(const KGenerator& g, uint64_t index);

    std::string directory;
    std::map<uint32_t, KGenerator> channels;
};

}  // namespace obxsim
