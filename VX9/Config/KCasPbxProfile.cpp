#include "VX9/Config/KCasPbxProfile.h"

#include <algorithm>

#include "ROzozi/KConfigLoad.h"

void KCasPbxProfile::LoadFrom(YAML::Node const& node) {
    using config::Load;
    Load(node, "UseAddressSignaling", UseAddressSignaling, true, true);
    Load(node, "UseAnswerSupervision", UseAnswerSupervision, true, true);
    Load(node, "UseFarEndDisconnect", UseFarEndDisconnect, true, true);
    Load(node, "ReleaseTime", ReleaseTime, def::ReleaseTime, true);
    Load(node, "AbandonTime", AbandonTime, def::AbandonTime, true);
    Load(node, "LongSignalingTime", LongSignalingTime, def::LongSignalingTime, true);
    Load(node, "FlashTime", FlashTime, def::FlashTime, true);
    FlashTime = std::min<uint32_t>(FlashTime, def::MaxFlashTime);
    Load(node, "ShortSignalingTime", ShortSignalingTime, def::ShortSignalingTime, true);
    if (ShortSignalingTime >= LongSignalingTime)
        ShortSignalingTime = 0;
    Load(node, "RingsToNotify", RingsToNotify, def::RingsToNotify, true);
    Load(node, "SeizeTimeout", SeizeTimeout, def::SeizeTimeout, true);
}
