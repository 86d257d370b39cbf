#pragma once
// The DSP handler of each DSP feature of a channel: the board, the module
// or the media server that performs the feature for it.

#include <array>
#include <cstdint>

#include "ROzozi/KBaseException.h"
#include "VX9/Handlers/KDspHandler.h"

struct KDspFeatures {
    enum Feature : uint32_t {
        Beep = 0,
        DtmfGeneration = 1,
        FskGeneration = 2,
        FrequencyGeneration = 3,
        DtmfSuppression = 4,
        EchoCanceller = 5,
        Agc = 6,
        Volume = 7,
        AudioEventDetection = 8,
        PulseDetection = 9,
        Reserved = 10,
        FskDetection = 11,
        Tdd = 12,
        Count = 13
    };
    static constexpr const char* NameOf(Feature feature) {
        constexpr const char* names[Count] = {"Beep",
                                              "DtmfGeneration",
                                              "FskGeneration",
                                              "FrequencyGeneration",
                                              "DtmfSuppression",
                                              "EchoCanceller",
                                              "Agc",
                                              "Volume",
                                              "AudioEventDetection",
                                              "PulseDetection",
                                              "Reserved",
                                              "FskDetection",
                                              "Tdd"};
        return feature < Count ? names[feature] : "unknown";
    }
};

class KDspHandlerList {
public:
    // A feature without handler throws "DSP Feature: %d".
    KDspHandler& operator[](uint32_t feature) const {
        KDspHandler* handler = feature < KDspFeatures::Count ? handlers[feature] : nullptr;
        if (!handler)
            throw KNotImplementedException("DSP Feature: %d", static_cast<int>(feature));
        return *handler;
    }
    KDspHandler* Get(uint32_t feature) const {
        return feature < KDspFeatures::Count ? handlers[feature] : nullptr;
    }
    void Set(uint32_t feature, KDspHandler* handler) { handlers.at(feature) = handler; }
    bool IsComplete() const {
        for (KDspHandler* handler : handlers)
            if (!handler)
                return false;
        return true;
    }

private:
    std::array<KDspHandler*, KDspFeatures::Count> handlers{};
};
