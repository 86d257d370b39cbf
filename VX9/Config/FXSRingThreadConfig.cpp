#include "VX9/Config/FXSRingThreadConfig.h"

#include "ROzozi/KConfLog.h"
#include "ROzozi/KConfigLoad.h"

FXSRingThreadConfig::FXSRingThreadConfig()
    : config::KReloadable("system", "System", config::kcrMandatory, "") {}

RingCadence FXSRingThreadConfig::DefaultCadence() {
    return RingCadence(std::vector<uint32_t>{DefaultRing, DefaultSilence});
}

std::unique_ptr<config::KReloadable> FXSRingThreadConfig::CloneForValidation() {
    auto copy = std::make_unique<FXSRingThreadConfig>();
    copy->cadence.Set(cadence.Get());
    return copy;
}

const char* FXSRingThreadConfig::Refusal(bool found, const std::vector<uint32_t>& times) {
    if (!found)
        return "Reference ring cadence not found/not valid, using default %s.";
    if (times.size() != 2)
        return "Reference ring cadence must have 2 states, using default %s.";
    if (times[0] < MinRing || times[0] > MaxRing || times[1] < MinSilence || times[1] > MaxSilence)
        return "Out of range cadence state (using default %s).";
    return nullptr;
}

void FXSRingThreadConfig::LoadConfig(YAML::Node const& node) {
    std::vector<uint32_t> times;
    const bool found = config::LoadList(node, "RefCadence", times, false);
    RingCadence read(times);
    if (const char* refusal = Refusal(found, times)) {
        read = DefaultCadence();
        config::KConfLog::ConfigLog().Warning(refusal, read.toString().c_str());
    }
    cadence.Set(std::make_shared<const RingCadence>(std::move(read)));
}
