#pragma once
// The caller-ID detector profiles of FXO lines (documents "FSKDetector" and
// "DTMFDetector" of callerid.yaml).

#include <yaml-cpp/yaml.h>

#include "VX9/Config/CallerIdProfile.h"
#include "VX9/Config/FskCIdFormat.h"

namespace config {

class CallerIdDetectorProfile : public CallerIdProfile {
public:
    struct def {
        static constexpr uint32_t MaxDelayToRing = 15000;
    };
    static constexpr uint32_t MinDelayLimit = 1000, MaxDelayLimit = 15000;

    bool validate(KCheckMessages& messages) override;
    void info(rozozi::kstring& text) const override;

    // How long (ms) a received caller ID waits for a ring.
    uint32_t MaxDelayToRing = def::MaxDelayToRing;

protected:
    void LoadCommon(YAML::Node const& node, bool beforeRing);
};

class CallerIdFSKDetectorProfile : public CallerIdDetectorProfile {
public:
    struct def {
        static constexpr uint32_t Trigger = 4;
    };

    FskModulation Modulation = V23;
    uint8_t Trigger = def::Trigger;  // handed with the modulation to the DSP

    friend void operator>>(YAML::Node const& node, CallerIdFSKDetectorProfile& profile);
};

class CallerIdDTMFDetectorProfile : public CallerIdDetectorProfile {
public:
    struct def {
        static constexpr char Header = 'A', Trailer = 'C';
        static constexpr uint32_t MinimumSize = 4, MaxDelayInterDigit = 500;
    };

    CallerIdDTMFDetectorProfile() { BeforeRing = true; }

    bool validate(KCheckMessages& messages) override;
    void info(rozozi::kstring& text) const override;

    bool Category = true;
    char Header = def::Header;
    char Trailer = def::Trailer;
    uint32_t MinimumSize = def::MinimumSize;  // digits, without header
    uint32_t MaxDelayInterDigit = def::MaxDelayInterDigit;

    friend void operator>>(YAML::Node const& node, CallerIdDTMFDetectorProfile& profile);
};

}  // namespace config
