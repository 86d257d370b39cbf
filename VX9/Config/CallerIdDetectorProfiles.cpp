#include "VX9/Config/CallerIdDetectorProfiles.h"

namespace config {

bool CallerIdDetectorProfile::validate(KCheckMessages& messages) {
    bool valid = ValidateRings(messages);
    valid &= CheckRange(messages, "maxDelayToRing", MaxDelayToRing, MinDelayLimit, MaxDelayLimit,
                        def::MaxDelayToRing);
    return valid;
}

void CallerIdDetectorProfile::info(rozozi::kstring& text) const {
    text += rozozi::fstring("Before ring               = %s\n", Text(BeforeRing));
    text += rozozi::fstring("Num. of Skipped Rings     = %d\n", NumOfSkippedRings);
    text += rozozi::fstring("Max. delay to ring        = %d\n", static_cast<int>(MaxDelayToRing));
}

void CallerIdDetectorProfile::LoadCommon(YAML::Node const& node, bool beforeRing) {
    Load(node, "NumOfSkippedRings", NumOfSkippedRings, 0, true);
    Load(node, "MaxDelayToRing", MaxDelayToRing, def::MaxDelayToRing, true);
    Load(node, "BeforeRing", BeforeRing, beforeRing, true);
}

void operator>>(YAML::Node const& node, CallerIdFSKDetectorProfile& profile) {
    profile.LoadCommon(node, false);
    Load(node, "Modulation", profile.Modulation, V23, true);
    uint32_t trigger = 0;
    Load(node, "Trigger", trigger, CallerIdFSKDetectorProfile::def::Trigger, true);
    profile.Trigger = static_cast<uint8_t>(trigger & 0xFF);
}

bool CallerIdDTMFDetectorProfile::validate(KCheckMessages& messages) {
    bool valid = CallerIdDetectorProfile::validate(messages);
    valid &= CheckDigit(messages, "Header", Header, def::Header);
    valid &= CheckDigit(messages, "Trailer", Trailer, def::Trailer);
    valid &= CheckRange(messages, "MinimumSize", MinimumSize, 1, 8, def::MinimumSize);
    valid &= CheckRange(messages, "MaxDelayInterDigit", MaxDelayInterDigit, 100, 1500,
                        def::MaxDelayInterDigit);
    return valid;
}

void CallerIdDTMFDetectorProfile::info(rozozi::kstring& text) const {
    CallerIdDetectorProfile::info(text);
    text += rozozi::fstring("Category                  = %s\n", Text(Category));
    text += rozozi::fstring("Header                    = %c\n", Shown(Header));
    text += rozozi::fstring("Trailer                   = %c\n", Shown(Trailer));
    text += rozozi::fstring("Min. size (wihout header) = %d\n", static_cast<int>(MinimumSize));
    text +=
        rozozi::fstring("Max. delay inter digits   = %d\n", static_cast<int>(MaxDelayInterDigit));
}

void operator>>(YAML::Node const& node, CallerIdDTMFDetectorProfile& profile) {
    using D = CallerIdDTMFDetectorProfile::def;
    profile.LoadCommon(node, true);
    Load(node, "Category", profile.Category, true, true);
    Load(node, "Header", profile.Header, D::Header, true);
    Load(node, "Trailer", profile.Trailer, D::Trailer, true);
    Load(node, "MinimumSize", profile.MinimumSize, D::MinimumSize, true);
    Load(node, "MaxDelayInterDigit", profile.MaxDelayInterDigit, D::MaxDelayInterDigit, true);
}

}  // namespace config
