#include "VX9/Config/KFxsProfile.h"

#include "ROzozi/KConfLog.h"
#include "ROzozi/KConfig.h"
#include "ROzozi/KConfigLoad.h"
#include "VX9/Config/FXSRingThreadConfig.h"
#include "VX9/FXS/RingCadence.h"

void KFxsProfile::ResetCadenceTimes() {
    CadenceTimes = {1000, 4000, 1000, 4000};
}

void KFxsProfile::LoadCadence(YAML::Node const& node) {
    const bool read = config::LoadList(node, "CadenceTimes", CadenceTimes, false);
    if (read && CadenceTimes.size() == def::CadenceCount)
        return;
    const size_t count = CadenceTimes.size();
    ResetCadenceTimes();
    if (read)
        config::KConfLog::ConfigLog().Warning(
            "'CadenceTimes' have %d values, must be exactly %d, using default %s.",
            static_cast<int>(count), static_cast<int>(def::CadenceCount),
            RingCadence::Format(CadenceTimes).c_str());
}

void KFxsProfile::WarnUnsynchronizedCadence() const {
    const std::shared_ptr<const RingCadence> reference =
        config::KConfig<FXSRingThreadConfig>::instance()->GetRefCadence();
    if (RingCadence(CadenceTimes).isSynchronizable(*reference))
        return;
    config::KConfLog::ConfigLog().Warning(
        "'CadenceTimes' %s can't be multiplexed (reference cadence is %s).",
        RingCadence::Format(CadenceTimes).c_str(), reference->toString().c_str());
}

void KFxsProfile::LoadFrom(YAML::Node const& node) {
    using config::Load;
    LoadCadence(node);
    WarnUnsynchronizedCadence();
    Load(node, "FlashThresholdTime", FlashThresholdTime, def::FlashThresholdTime, true);
    Load(node, "FlashValidationTime", FlashValidationTime, def::FlashValidationTime, true);
    Load(node, "CallerIdProfile", CallerIdProfile, DefaultCallerIdProfile, true);
    if (FlashThresholdTime >= FlashValidationTime) {
        config::KConfLog::ConfigLog().Warning(
            "FlashThresholdTime >= FlashValidationTime, using default value (0)");
        FlashThresholdTime = 0;
    }
    Load(node, "LineDistance", LineDistance, def::LineDistance, true);
    if (LineDistance != 1 && LineDistance != 2) {
        config::KConfLog::ConfigLog().Warning("LineDistance value(%d) is invalid",
                                              static_cast<int>(LineDistance));
        LineDistance = def::LineDistance;
    }
}
