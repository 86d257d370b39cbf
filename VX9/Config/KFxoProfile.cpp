#include "VX9/Config/KFxoProfile.h"

#include <algorithm>

#include "ROzozi/KConfigLoad.h"

void KFxoProfile::LoadFrom(YAML::Node const& node) {
    using config::Load;
    Load(node, "RingsToNotify", RingsToNotify, def::RingsToNotify, true);
    Load(node, "DisconnectOnPolarityReversal", DisconnectOnPolarityReversal, false, true);
    Load(node, "SeizeTimeout", SeizeTimeout, def::SeizeTimeout, true);
    Load(node, "FlashTime", FlashTime, def::FlashTime, true);
    Load(node, "FlashValidationTime", FlashValidationTime, def::FlashValidationTime, true);
    Load(node, "LineTerminationImpedance", LineTerminationImpedance, def::LineTerminationImpedance,
         true);
    Load(node, "CallerIdProfile", CallerIdProfile, DefaultCallerIdProfile, true);
    FlashTime = std::min<uint32_t>(FlashTime, def::MaxFlashTime);
}
