#pragma once
// The caller-ID generator profiles of FXS lines (documents "FSKGenerator"
// and "DTMFGenerator" of callerid.yaml).

#include <yaml-cpp/yaml.h>

#include "VX9/Config/CallerIdProfile.h"
#include "VX9/Config/FskCIdFormat.h"

namespace config {

class CallerIdGeneratorProfile : public CallerIdProfile {
public:
    struct def {
        static constexpr float AttenuationLinear = 1.0f;
    };
    static constexpr int16_t MinAttenuation = -3, MaxAttenuation = 30;
    static constexpr uint32_t MinDelayLimit = 50, MaxDelayLimit = 2000;

    bool validate(KCheckMessages& messages) override;
    void info(rozozi::kstring& text) const override;

    // 10^(-dB/20), computed in double precision.
    static float getAttenuationLinear(short decibel);

    bool Category = true;
    uint32_t MinDelayToRing = 0;  // ms kept between caller ID and ringing
    int16_t AttenuationInDecibel = 0;
    float AttenuationLinear = def::AttenuationLinear;

protected:
    explicit CallerIdGeneratorProfile(bool beforeRing, uint32_t minDelayToRing)
        : MinDelayToRing(minDelayToRing),
          defaultBeforeRing(beforeRing),
          defaultMinDelay(minDelayToRing) {
        BeforeRing = beforeRing;
    }
    // Category, NumOfSkippedRings, AttenuationInDecibel, BeforeRing and MinDelayToRing.
    void LoadCommon(YAML::Node const& node);
    // Last of each kind's checks.
    bool ValidateMinDelay(KCheckMessages& messages);

private:
    bool defaultBeforeRing;
    uint32_t defaultMinDelay;
};

class CallerIdFSKGeneratorProfile : public CallerIdGeneratorProfile {
public:
    struct def {
        static constexpr uint32_t MinDelayToRing = 500;
        static constexpr uint16_t SeizureBits = 300, MarkBits = 180;
    };

    CallerIdFSKGeneratorProfile() : CallerIdGeneratorProfile(false, def::MinDelayToRing) {}

    bool validate(KCheckMessages& messages) override;
    void info(rozozi::kstring& text) const override;

    FskCIdFormat Format = SDMF;
    FskModulation Modulation = V23;
    uint16_t SeizureBits = def::SeizureBits;
    uint16_t MarkBits = def::MarkBits;

    friend void operator>>(YAML::Node const& node, CallerIdFSKGeneratorProfile& profile);
};

class CallerIdDTMFGeneratorProfile : public CallerIdGeneratorProfile {
public:
    struct def {
        static constexpr uint32_t MinDelayToRing = 200;
        static constexpr char Header = 'A', Trailer = 'C';
        static constexpr uint32_t DTMFDuration = 75, DTMFPause = 75;
    };

    CallerIdDTMFGeneratorProfile() : CallerIdGeneratorProfile(true, def::MinDelayToRing) {}

    bool validate(KCheckMessages& messages) override;
    void info(rozozi::kstring& text) const override;

    char Header = def::Header;
    char Trailer = def::Trailer;
    uint32_t DTMFDuration = def::DTMFDuration;  // ms
    uint32_t DTMFPause = def::DTMFPause;

    friend void operator>>(YAML::Node const& node, CallerIdDTMFGeneratorProfile& profile);
};

}  // namespace config
