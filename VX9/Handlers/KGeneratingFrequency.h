#pragma once
// The tone code of the tone generator; transports pass it on unchanged and
// the channel classes that generate tones give the codes their meaning.

#include <cstdint>

struct KGeneratingFrequency {
    enum Frequency : uint32_t { NoTone = 0 };
    static constexpr const char* NameOf(Frequency frequency) {
        return frequency == NoTone ? "NoTone" : "tone";
    }
};
