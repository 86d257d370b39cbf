#include "VX9/Config/KIsdnProfile.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfigLoad.h"
#include "ROzozi/KReloadable.h"

namespace {

bool OneOf(unsigned value, std::initializer_list<unsigned> valid) {
    return std::find(valid.begin(), valid.end(), value) != valid.end();
}

struct KRestartWord {
    const char* word;
    uint32_t procedure;
};

constexpr std::array<KRestartWord, 4> kRestartWords{{{"none", KIsdnProfile::krpNone},
                                                     {"false", KIsdnProfile::krpNone},
                                                     {"multiple", KIsdnProfile::krpMultiple},
                                                     {"slotmap", KIsdnProfile::krpSlotmap}}};

constexpr std::array<const char*, 4> kRestartNames{"none", "single", "multiple", "slotmap"};

// Reads a checked number; the first invalid value refuses the profile with
// the name its message has always used.
template <typename D>
void LoadChecked(YAML::Node const& node, const char* key, uint32_t& field, D def,
                 bool (*valid)(unsigned), const char* name) {
    config::Load(node, key, field, def, true);
    if (!valid(field))
        throw KTemplateException<config::KReloadable>("Invalid value (%d) for \"%s\"",
                                                      static_cast<int>(field), name);
}

}  // namespace

const char* KIsdnProfile::GetStringRestartProcedure(uint32_t procedure) {
    return procedure < kRestartNames.size() ? kRestartNames[procedure] : "unknown";
}

bool KIsdnProfile::IsValidBearerCapability(unsigned value) {
    return OneOf(value, {0, 8, 16, 17, 24});
}

bool KIsdnProfile::IsValidHLC(unsigned value) {
    return OneOf(value, {0, 129, 132, 161, 164, 168, 177, 178, 181, 184, 193, 222, 223});
}

bool KIsdnProfile::IsValidTypeOfNumber(unsigned value) {
    return OneOf(value, {0, 16, 32, 48, 64, 96, 112});
}

bool KIsdnProfile::IsValidNumberingPlan(unsigned value) {
    return OneOf(value, {0, 1, 3, 4, 8, 9, 15});
}

uint32_t KIsdnProfile::ParseRestartProcedure(const std::string& text) {
    for (const KRestartWord& word : kRestartWords)
        if (text == word.word)
            return word.procedure;
    return krpSingle;
}

void KIsdnProfile::LoadFrom(YAML::Node const& node) {
    using config::Load;
    LoadChecked(node, "DefaultBearerCapability", DefaultBearerCapability,
                def::DefaultBearerCapability, IsValidBearerCapability, "DefaultBearerCapability");
    LoadChecked(node, "DefaultHLC", DefaultHLC, def::DefaultHLC, IsValidHLC, "DefaultHLC");
    Load(node, "AlwaysSendChannelId", AlwaysSendChannelId, true, true);
    Load(node, "AllowTransmissionInTimeoutRecovery", AllowTransmissionInTimeoutRecovery, false,
         true);
    rozozi::kstring restart;
    Load(node, "RestartProcedureOnLinkEstablish", restart, "single", false);
    RestartProcedureOnLinkEstablish = ParseRestartProcedure(restart);
    LoadChecked(
        node, "TimeslotOffsetOption", TimeslotOffsetOption, def::TimeslotOffsetOption,
        +[](unsigned v) { return v <= 1; }, "TimeslotOffsetOption");
    Load(node, "LAPDWindowSize", LAPDWindowSize, def::LAPDWindowSize, true);
    LoadChecked(node, "DefaultOrigTypeOfNumber", DefaultOrigTypeOfNumber,
                def::DefaultOrigTypeOfNumber, IsValidTypeOfNumber, "DefaultOrigTypeOfNumber");
    LoadChecked(node, "DefaultOrigNumberingPlan", DefaultOrigNumberingPlan,
                def::DefaultOrigNumberingPlan, IsValidNumberingPlan, "OrigNumberingPlan");
    Load(node, "SendOrigPresentationAndScreening", SendOrigPresentationAndScreening, false, true);
    LoadChecked(node, "DefaultOrigPresentation", DefaultOrigPresentation,
                def::DefaultOrigPresentation, IsValidPresentation, "DefaultOrigPresentation");
    LoadChecked(node, "DefaultOrigScreening", DefaultOrigScreening, def::DefaultOrigScreening,
                IsValidScreening, "DefaultOrigScreening");
    LoadChecked(node, "DefaultDestTypeOfNumber", DefaultDestTypeOfNumber,
                def::DefaultDestTypeOfNumber, IsValidTypeOfNumber, "DefaultDestTypeOfNumber");
    LoadChecked(node, "DefaultDestNumberingPlan", DefaultDestNumberingPlan,
                def::DefaultDestNumberingPlan, IsValidNumberingPlan, "DefaultDestNumberingPlan");
    YAML::Node timers;
    if (rozozi::KYamlNode::Find(node, "IsdnTimers", timers))
        timers >> IsdnTimers;
    else
        config::detail::LogNoDefault(node, "IsdnTimers");
}
