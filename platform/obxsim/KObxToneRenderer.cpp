/*
 * Keeps one generator per channel and computes its samples from the time, without stored audio.
 * Take first writes the old sound to the channel's file up to the command's time, then changes the
 * generator; Flush writes on to a later time. Sound and the files share SampleAt, but Sound leaves
 * the files and the count of written samples alone. Times given to Take and Flush must not lie
 * before a channel's first command, as RenderUntil subtracts that origin unsigned.
 */
#include "platform/obxsim/KObxToneRenderer.h"

#include <algorithm>
#include <cmath>

#include "codec/file/G711ALaw.h"

namespace obxsim {

namespace {

constexpr uint16_t kGenOne = 273, kGenTwo = 289;
constexpr uint32_t kRate = 8000;
constexpr uint32_t kClearFrequency = 425;
// -8 dB of full scale for a pair whose command carries its time.
constexpr double kTimedLevelDb = -8.0;

double Amplitude(double db) {
    return 32767.0 * std::pow(10.0, db / 20.0);
}

}  // namespace

KObxToneRenderer::~KObxToneRenderer() {
    for (auto& [channel, g] : channels)
        if (g.file)
            std::fclose(g.file);
}

std::string KObxToneRenderer::FileOf(uint32_t channel) const {
    return directory + "/dsp-channel-" + std::to_string(channel) + ".alaw";
}

void KObxToneRenderer::RenderUntil(uint32_t channel, KGenerator& g, uint64_t nowMs) {
    if (!g.file) {
        g.file = std::fopen(FileOf(channel).c_str(), "wb");
        if (!g.file)
            return;
    }
    // 250 ms after the origin the file should hold 2000 samples; with 1600 written, 400 follow. A
    // failed open leaves the count alone, so a later call starts from the same sample.
    const uint64_t until = (nowMs - g.originMs) * kRate / 1000;
    for (; g.writtenSamples < until; ++g.writtenSamples)
        std::fputc(SampleAt(g, g.writtenSamples), g.file);
}

uint8_t KObxToneRenderer::SampleAt(const KGenerator& g, uint64_t index) {
    G711ALaw::Initialize();
    const uint64_t ms = g.originMs + index * 1000 / kRate;
    double value = 0;
    if (ms >= g.startMs && ms < g.stopMs && g.amplitude > 0) {
        // The phase counts from the channel's origin, not from the command, so repeating a command
        // carries the wave on without a jump.
        const double t = double(index) / kRate;
        // Each of two tones gets half the amplitude, so their sum stays within it.
        const double pairs = g.f2 > 0 ? 0.5 : 1.0;
        value = g.amplitude * pairs *
                (std::sin(2 * M_PI * g.f1 * t) + (g.f2 > 0 ? std::sin(2 * M_PI * g.f2 * t) : 0));
    }
    return G711ALaw::Compress(short(std::lround(value)));
}

void KObxToneRenderer::Sound(uint32_t channel, uint64_t untilMs, size_t count,
                             int16_t* samples) const {
    const auto it = channels.find(channel);
    if (it == channels.end() || untilMs < it->second.originMs) {
        std::fill(samples, samples + count, int16_t(0));
        return;
    }
    const KGenerator& g = it->second;
    const uint64_t end = (untilMs - g.originMs) * kRate / 1000;
    for (size_t i = 0; i < count; ++i) {
        // Samples before the origin take index 0: with end 100 and count 160 the first 60 do, and
        // the last is index 99.
        const uint64_t index = end >= count - i ? end - (count - i) : 0;
        samples[i] = G711ALaw::ToLinear[SampleAt(g, index)];
    }
}

void KObxToneRenderer::Take(const std::vector<uint16_t>& command, uint64_t nowMs) {
    if (command.size() < 4 || (command[0] != kGenOne && command[0] != kGenTwo))
        return;
    if (command[0] == kGenTwo && command.size() < 5)
        return;
    const uint32_t channel = command[1];
    auto [it, fresh] = channels.try_emplace(channel);
    KGenerator& g = it->second;
    if (fresh)
        g.originMs = nowMs;
    // Must come before the fields change, or the time already past would be written with the new
    // tone.
    RenderUntil(channel, g, nowMs);
    g.startMs = nowMs;
    g.stopMs = UINT64_MAX;
    if (command[0] == kGenOne) {
        const int16_t level = int16_t(command[3]);
        g.f1 = command[2];
        g.f2 = 0;
        g.amplitude = (command[2] == kClearFrequency && level == 0) ? 0 : Amplitude(level);
        return;
    }
    const int16_t last = int16_t(command[4]);
    g.f1 = command[2];
    g.f2 = command[3];
    // A last word of 100 sounds for 100 ms, 800 samples; 0 counts as a level, full scale.
    if (last > 0) {
        g.amplitude = Amplitude(kTimedLevelDb);
        g.stopMs = nowMs + uint64_t(last);
    } else {
        g.amplitude = Amplitude(last);
    }
    if (g.f1 == 0 && g.f2 == 0)
        g.amplitude = 0;
}

void KObxToneRenderer::Flush(uint64_t nowMs) {
    for (auto& [channel, g] : channels) {
        RenderUntil(channel, g, nowMs);
        if (g.file)
            std::fflush(g.file);
    }
}

}  // namespace obxsim
