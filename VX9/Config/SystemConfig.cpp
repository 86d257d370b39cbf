#include "VX9/Config/SystemConfig.h"

#include <array>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfigLoad.h"
#include "ROzozi/KYamlNode.h"

namespace config {

namespace {

using KRefusal = KTemplateException<KReloadable>;

constexpr std::array<const char*, kmpcCount> kCountryCodes{"BR", "MX", "AR", "CL", "UY", "VE"};

struct KConfirmationWord {
    const char* word;
    KDisconnectConfirmation value;
};
// The first word of each value is its name.
constexpr KConfirmationWord kConfirmationWords[] = {
    {"No", kdcNone},   {"Incoming", kdcIncoming}, {"Outgoing", kdcOutgoing},
    {"Both", kdcBoth}, {"All", kdcBoth},          {"None", kdcNone},
};

const char* const kPinKey = "GSMPin";

}  // namespace

SystemConfig::SystemConfig() : KValuesSection("system", "System", kcrMandatory, "") {}

const char* SystemConfig::LocaleName(int32_t locale) {
    return LocaleFolder(locale);
}

const char* SystemConfig::CountryCode(uint32_t country) {
    return country < kmpcCount ? kCountryCodes[country] : nullptr;
}

const char* SystemConfig::ToString(KDisconnectConfirmation confirmation) {
    for (const KConfirmationWord& entry : kConfirmationWords)
        if (entry.value == confirmation)
            return entry.word;
    return "Invalid";
}

void SystemConfig::LoadIgnoredCounters(YAML::Node const& node, KSystemValues& v) {
    std::vector<uint32_t> counters;
    LoadList(node, "IgnoredCounters", counters, false);
    v.IgnoredCounters.reset();
    for (uint32_t counter : counters) {
        if (counter >= KSystemValues::LinkErrorCounters)
            throw KRefusal("Invalid value (%d) in \"IgnoredCounters\" field.",
                           static_cast<int>(counter));
        v.IgnoredCounters.set(counter);
    }
}

void SystemConfig::LoadDisconnectConfirmation(YAML::Node const& node, KSystemValues& v) {
    rozozi::kstring word;
    Load(node, "DisconnectConfirmation", word, "No", false);
    for (const KConfirmationWord& entry : kConfirmationWords) {
        if (word == entry.word) {
            v.DisconnectConfirmation = entry.value;
            return;
        }
    }
    throw KRefusal("Invalid value (%s) in \"DisconnectConfirmation\" field.", word.c_str());
}

void SystemConfig::LoadDetectionLocale(YAML::Node const& node, KSystemValues& v) {
    rozozi::kstring name;
    Load(node, "DetectionLocale", name, LocaleFolder(0), false);
    for (int32_t locale = 0; locale < LocaleCount; ++locale) {
        if (name == LocaleFolder(locale)) {
            v.DetectionLocale = locale;
            return;
        }
    }
    v.DetectionLocale = -1;
    throw KRefusal("DetectionLocale value '%s' (%d) is invalid", name.c_str(), v.DetectionLocale);
}

void SystemConfig::LoadConfig(YAML::Node const& node) {
    Update([&](KSystemValues& v) {
        Load(node, "MfcPatternCountry", v.MfcPatternCountry, def::MfcPatternCountry, true);
        if (v.MfcPatternCountry >= kmpcCount)
            throw KRefusal("MfcPatternCoutry value(%d) is invalid",
                           static_cast<int>(v.MfcPatternCountry));
        Load(node, "ErrorCounterCheckInterval", v.ErrorCounterCheckInterval,
             def::ErrorCounterCheckInterval, true);
        LoadIgnoredCounters(node, v);
        Load(node, "EnableAudioEvents", v.EnableAudioEvents, false, false);
        Load(node, "EnableCadenceEvents", v.EnableCadenceEvents, false, false);
        Load(node, "ReportAnySingleFrequency", v.ReportAnySingleFrequency, true, true);
        LoadDisconnectConfirmation(node, v);
        LoadDetectionLocale(node, v);
        // The node belongs to a parsed document that nobody writes to any
        // more; keeping it keeps the document and its positions alive.
        v.document = std::make_shared<const YAML::Node>(node);
    });
}

std::unique_ptr<KReloadable> SystemConfig::CloneForValidation() {
    return std::make_unique<SystemConfig>();
}

std::shared_ptr<const YAML::Node> SystemConfig::GetDocument(const rozozi::kstring& key) const {
    auto document = Get()->document;
    if (!document)
        throw KBaseException("Global configs not yet loaded (cfg=%s)", key.c_str());
    return document;
}

bool SystemConfig::IsSwitchOn(const rozozi::kstring& key, unsigned device, unsigned link,
                              const rozozi::kstring& kind, unsigned channel) const {
    const auto document = GetDocument(key);
    YAML::Node setting;
    if (!rozozi::KYamlNode::Find(*document, key, setting) || !setting.IsScalar())
        return false;
    return config::IsSwitchOn(*document, key, device, link, kind, channel);
}

rozozi::kstring SystemConfig::GetPin(unsigned device, unsigned channel) const {
    rozozi::kstring pin;
    // The channel index is the second part of a target ("4711.2") and also
    // the channel of a range ("4711.[0-3]"), so that a range gives the PIN
    // to the channels it names and to no other.
    GetValue(kPinKey, pin, device, channel, "GSM", channel);
    return pin;
}

}  // namespace config
