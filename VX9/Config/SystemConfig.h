#pragma once
// The "System" document of system.yaml: the library-wide switches of
// telephony behaviour (R2 country of the MFC patterns, link error-counter
// supervision, audio and cadence events, disconnect confirmation, detection
// locale) and the settings that target particular links, FXO lines and GSM
// channels, which are looked up in the document itself.

#include <yaml-cpp/yaml.h>

#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>

#include "ROzozi/KValuesSection.h"
#include "ROzozi/kstring.h"
#include "VX9/Config/KTargetedSettings.h"
#include "callprogress/KSystemLocale.h"

namespace config {

// The R2 countries of the MFC patterns, in the order of their firmware codes.
enum KMfcPatternCountry : uint32_t {
    kmpcBrazil,
    kmpcMexico,
    kmpcArgentina,
    kmpcChile,
    kmpcUruguay,
    kmpcVenezuela,
    kmpcCount
};

// Which calls wait for a disconnect confirmation.
enum KDisconnectConfirmation : uint32_t {
    kdcNone = 0,
    kdcIncoming = 1,
    kdcOutgoing = 2,
    kdcBoth = 3,
};

struct KSystemDefaults {
    enum values : uint32_t {
        MfcPatternCountry = kmpcBrazil,
        ErrorCounterCheckInterval = 5000,  // ms
    };
};

struct KSystemValues {
    // The error counters of a link, indexed 0 to 14.
    static constexpr size_t LinkErrorCounters = 15;

    uint32_t MfcPatternCountry = KSystemDefaults::MfcPatternCountry;
    uint32_t ErrorCounterCheckInterval = KSystemDefaults::ErrorCounterCheckInterval;  // 0: off
    std::bitset<LinkErrorCounters> IgnoredCounters;  // changes not reported
    bool EnableAudioEvents = false;
    bool EnableCadenceEvents = false;
    bool ReportAnySingleFrequency = true;
    uint32_t DisconnectConfirmation = kdcNone;  // KDisconnectConfirmation
    int32_t DetectionLocale = 0;                // index of SystemConfig::LocaleName
    // The whole document, for the targeted keys; null until the first load.
    std::shared_ptr<const YAML::Node> document;

    bool operator==(const KSystemValues&) const = default;
};

class SystemConfig : public KValuesSection<KSystemValues> {
public:
    using def = KSystemDefaults;
    static constexpr int32_t LocaleCount = kLocaleCount;

    // Milliseconds of the process tick at which the devices were started;
    // 0 until then. Line signals and ring indications just after it are
    // ignored.
    static inline std::atomic<uint32_t> StartupTime{0};

    SystemConfig();

    void LoadConfig(YAML::Node const& node) override;
    std::unique_ptr<KReloadable> CloneForValidation() override;

    // The document in force; throws KBaseException before the first load.
    std::shared_ptr<const YAML::Node> GetDocument(const rozozi::kstring& key) const;

    template <typename T>
    bool GetValue(const rozozi::kstring& key, T& value, unsigned device, unsigned link,
                  const rozozi::kstring& kind, unsigned channel) const {
        return config::GetValue(*GetDocument(key), key, value, device, link, kind, channel);
    }
    // A switch that is missing, or that is not a target list, is off.
    bool IsSwitchOn(const rozozi::kstring& key, unsigned device, unsigned link,
                    const rozozi::kstring& kind, unsigned channel) const;

    // The SIM PIN configured for a GSM channel of a device, empty when none
    // is. The PIN is a secret: it is never written to any log.
    rozozi::kstring GetPin(unsigned device, unsigned channel) const;

    // "pt-BR", "en-US" ... for 0 to 11, null otherwise.
    static const char* LocaleName(int32_t locale);
    // The firmware's code of an R2 country ("BR", "MX" ...), null when invalid.
    static const char* CountryCode(uint32_t country);
    static const char* ToString(KDisconnectConfirmation confirmation);

private:
    static void LoadIgnoredCounters(YAML::Node const& node, KSystemValues& v);
    static void LoadDisconnectConfirmation(YAML::Node const& node, KSystemValues& v);
    static void LoadDetectionLocale(YAML::Node const& node, KSystemValues& v);
};

}  // namespace config
