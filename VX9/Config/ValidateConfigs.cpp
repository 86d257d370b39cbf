#include "VX9/Config/ValidateConfigs.h"

#include <exception>

#include "ROzozi/KConfig.h"
#include "ROzozi/KConfigReloader.h"
#include "VX9/Config/DeviceConfigs.h"
#include "VX9/Config/FaxConfig.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/Config/KDSPCustomTone.h"
#include "VX9/Config/KDSPDetectionProfile.h"
#include "VX9/Config/MediaServerConfig.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/Config/VX9RConfig.h"
#include "board/Common/ConfigSections/NetworkConfig.h"
#include "callprogress/Config/CallAnalyzerConfig.h"
#include "callprogress/Config/CallProgressConfig.h"
#include "callprogress/Config/KConfigLocale.h"
#include "callprogress/Config/KPatternsConfig.h"
#include "callprogress/Config/ZARUAnalyticsConfig.h"
#include "voip/Config/VoIPConfig.h"

namespace config {

namespace {

template <typename Section>
void Take() {
    KConfig<Section, 0>::instance();
}

// The custom and the per-locale sets of a kind of DSP profile or tone
// pattern.
template <typename Set>
void TakeLocales() {
    KConfigLocale<Set>::init();
}

using KStep = void (*)();

// In this order: profiles come first because the devices name them, so
// their errors are reported first. The ss7 section joins the second list
// last.
const KStep kBeforeAnalytics[] = {
    Take<KChannelGroupProfiles>,
    TakeLocales<KDSPDetectionProfiles>,
    TakeLocales<KDSPCustomToneProfiles>,
    TakeLocales<KPatternsConfig>,
    TakeLocales<KPatternsConfigIncoming>,
    Take<DeviceConfigs>,
    Take<FaxConfig>,
    Take<NetworkConfig>,
    Take<VoIPConfig>,
    Take<VX9RConfig>,
    Take<CallAnalyzerConfig>,
};
const KStep kAfterAnalytics[] = {
    Take<CallProgressConfig>, Take<DSPConfig>,         Take<FeaturesConfig>,
    Take<SystemConfig>,       Take<MediaServerConfig>,
};

}  // namespace

rozozi::kstring ValidateConfigs() {
    try {
        for (KStep step : kBeforeAnalytics)
            step();
        // The analytics document is checked with the others, but its section
        // is made where it is used; this one lives until the checks are done.
        ZARUAnalyticsConfig analytics;
        for (KStep step : kAfterAnalytics)
            step();
        KConfigReloader::Validate();
    } catch (const std::exception& e) {
        return rozozi::fstring("Validation Error: %s", e.what());
    }
    return "";
}

}  // namespace config
