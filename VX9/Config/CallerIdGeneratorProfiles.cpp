#include "VX9/Config/CallerIdGeneratorProfiles.h"

#include <cmath>

namespace config {

float CallerIdGeneratorProfile::getAttenuationLinear(short decibel) {
    return static_cast<float>(std::pow(10.0, -decibel / 20.0));
}

bool CallerIdGeneratorProfile::validate(KCheckMessages& messages) {
    bool valid = ValidateRings(messages);
    if (!CheckRange<int16_t>(messages, "AttenuationInDecibel", AttenuationInDecibel, MinAttenuation,
                             MaxAttenuation, 0)) {
        AttenuationLinear = def::AttenuationLinear;
        valid = false;
    }
    return valid;
}

bool CallerIdGeneratorProfile::ValidateMinDelay(KCheckMessages& messages) {
    return CheckRange(messages, "MinDelayToRing", MinDelayToRing, MinDelayLimit, MaxDelayLimit,
                      defaultMinDelay);
}

void CallerIdGeneratorProfile::info(rozozi::kstring& text) const {
    text += rozozi::fstring("Before ring           = %s\n", Text(BeforeRing));
    text += rozozi::fstring("Num. of Skipped Rings = %d\n", NumOfSkippedRings);
    text += rozozi::fstring("Min. Delay To Ring    = %d\n", static_cast<int>(MinDelayToRing));
    text += rozozi::fstring("Attenuation (dB)      = %d\n", AttenuationInDecibel);
    text += rozozi::fstring("Attenuation (linear)  = %f\n", AttenuationLinear);
    text += rozozi::fstring("Category              = %s\n", Text(Category));
}

void CallerIdGeneratorProfile::LoadCommon(YAML::Node const& node) {
    Load(node, "Category", Category, true, true);
    Load(node, "NumOfSkippedRings", NumOfSkippedRings, 0, true);
    Load(node, "AttenuationInDecibel", AttenuationInDecibel, 0, true);
    Load(node, "BeforeRing", BeforeRing, defaultBeforeRing, true);
    Load(node, "MinDelayToRing", MinDelayToRing, defaultMinDelay, true);
}

bool CallerIdFSKGeneratorProfile::validate(KCheckMessages& messages) {
    bool valid = CallerIdGeneratorProfile::validate(messages);
    valid &= CheckRange(messages, "SeizureBits", SeizureBits, 150, 900, def::SeizureBits);
    valid &= CheckRange(messages, "MarkBits", MarkBits, 90, 540, def::MarkBits);
    valid &= ValidateMinDelay(messages);
    return valid;
}

void CallerIdFSKGeneratorProfile::info(rozozi::kstring& text) const {
    CallerIdGeneratorProfile::info(text);
    rozozi::kstring name;
    text += rozozi::fstring("Modulation            = %s\n", toString(Modulation, name).c_str());
    text += rozozi::fstring("Format                = %s\n", toString(Format, name).c_str());
    text += rozozi::fstring("Seizure bits          = %d\n", SeizureBits);
    text += rozozi::fstring("Mark bits             = %d\n", MarkBits);
}

void operator>>(YAML::Node const& node, CallerIdFSKGeneratorProfile& profile) {
    using D = CallerIdFSKGeneratorProfile::def;
    profile.LoadCommon(node);
    Load(node, "Format", profile.Format, SDMF, true);
    Load(node, "Modulation", profile.Modulation, V23, true);
    Load(node, "SeizureBits", profile.SeizureBits, D::SeizureBits, true);
    Load(node, "MarkBits", profile.MarkBits, D::MarkBits, true);
    profile.AttenuationLinear =
        CallerIdGeneratorProfile::getAttenuationLinear(profile.AttenuationInDecibel);
}

bool CallerIdDTMFGeneratorProfile::validate(KCheckMessages& messages) {
    bool valid = CallerIdGeneratorProfile::validate(messages);
    valid &= CheckDigit(messages, "Header", Header, def::Header);
    valid &= CheckDigit(messages, "Trailer", Trailer, def::Trailer);
    valid &= CheckRange(messages, "DTMFDuration", DTMFDuration, 50, 500, def::DTMFDuration);
    valid &= CheckRange(messages, "DTMFPause", DTMFPause, 50, 500, def::DTMFPause);
    valid &= ValidateMinDelay(messages);
    return valid;
}

void CallerIdDTMFGeneratorProfile::info(rozozi::kstring& text) const {
    CallerIdGeneratorProfile::info(text);
    text += rozozi::fstring("Header                = %c\n", Shown(Header));
    text += rozozi::fstring("Trailer               = %c\n", Shown(Trailer));
    text += rozozi::fstring("DTMF Duration         = %d\n", static_cast<int>(DTMFDuration));
    text += rozozi::fstring("DTMF Pause            = %d\n", static_cast<int>(DTMFPause));
}

void operator>>(YAML::Node const& node, CallerIdDTMFGeneratorProfile& profile) {
    using D = CallerIdDTMFGeneratorProfile::def;
    profile.LoadCommon(node);
    Load(node, "Header", profile.Header, D::Header, true);
    Load(node, "Trailer", profile.Trailer, D::Trailer, true);
    Load(node, "DTMFDuration", profile.DTMFDuration, D::DTMFDuration, true);
    Load(node, "DTMFPause", profile.DTMFPause, D::DTMFPause, true);
    profile.AttenuationLinear =
        CallerIdGeneratorProfile::getAttenuationLinear(profile.AttenuationInDecibel);
}

}  // namespace config
