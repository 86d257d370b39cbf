#pragma once
// Module devices for the tests of the module side: a devices document of
// configured modules written into the test's work directory and loaded, and
// the devices made from its entries.

#include <filesystem>
#include <memory>
#include <string>

#include "ROzozi/KConfig.h"
#include "ROzozi/KConfigReloader.h"
#include "ROzozi/KLogger.h"
#include "VX9/Config/DeviceConfigs.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/Config/KDSPCustomTone.h"
#include "VX9/Config/KDSPDetectionProfile.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/RIViZ/KRivizDevice.h"
#include "VX9/RIViZ/KRivizInitializer.h"
#include "callprogress/Config/KConfigLocale.h"
#include "tests/support/KTestEnvironment.h"

namespace modtest {

// Logging ends with the last logger of the process; this one outlives every test.
inline KLogger keepLogging(klsRIViZ, -1, "TEST", "vx9");

// The detection profiles of the custom set and empty locale sets; the
// sets are loaded on their first use and the custom one again here.
inline void WriteDspProfiles(const std::string& detection = "[]",
                             const std::string& tones = "[]") {
    const std::string work = rozozi::test::KTestEnvironment::Get().WorkDir();
    rozozi::test::KTestEnvironment::WriteFile(
        work + "/config/dspprofiles.yaml",
        "DspProfiles: " + detection + "\n---\nCustomDetectionTonesProfiles: " + tones + "\n");
    for (int32_t locale = 0; locale < config::SystemConfig::LocaleCount; ++locale)
        rozozi::test::KTestEnvironment::WriteFile(
            work + "/data/locale/" + config::SystemConfig::LocaleName(locale) + "/dspprofiles.yaml",
            "DspProfiles: []\n---\nCustomDetectionTonesProfiles: []\n");
    using Detection = config::KConfigLocale<config::KDSPDetectionProfiles>;
    using Tones = config::KConfigLocale<config::KDSPCustomToneProfiles>;
    Detection::init();
    Tones::init();
    config::KConfigReloader::Reload(*Detection::custom_locale_configuration_, false);
    config::KConfigReloader::Reload(*Tones::custom_locale_configuration_, false);
}

// The entries as the items of the Devices list, e.g.
// "- 70000: {Type: OBXE13000, Links: [{0: {Type: E1}}]}".
inline void WriteDevices(const std::string& items,
                         const std::string& profiles = "- Lines: {Type: FXS}") {
    const std::string system =
        rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/system.yaml";
    if (!std::filesystem::exists(system))
        rozozi::test::KTestEnvironment::WriteFile(
            system, "---\nSystem: {}\n---\nNetwork: {}\n---\nFeatures: {}\n---\nDSP: {}\n");
    WriteDspProfiles();
    rozozi::test::KTestEnvironment::WriteFile(
        rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/profiles.yaml",
        "---\nChannelGroupProfiles:\n" + profiles + "\n");
    config::KConfig<config::KChannelGroupProfiles>::instance(true);
    rozozi::test::KTestEnvironment::WriteFile(
        rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/devices.yaml",
        "---\nDevices:\n" + items + "\n");
    config::KConfig<config::DeviceConfigs>::instance(true);
}

// The device of a configured entry, as the configured-module list makes it.
inline std::unique_ptr<KRivizDevice> MakeModule(uint32_t serial) {
    return std::make_unique<KRivizDevice>(serial, KRivizInitializer::BuildDescriptor(serial));
}

// The test's modules: E1 links, FXS and FXO lines, a modular and the two
// high-impedance models.
inline const char* const kModules =
    R"(- 70000: {Type: OBXE16000, IP: 10.1.2.3, Links: [{0: {Type: E1}}, {1: {Type: E1}}], ChannelGroups: [{"60-67": {Type: FXS, Profile: Lines}}]}
  4001: {Type: OBXE1HI300, Links: [{0: {Type: E1}}, {1: {Type: E1}}, {2: {Type: E1}}, {3: {Type: E1}}]}
  4002: {Type: OBXFXOHI240, ChannelGroups: [{"0-23": {Type: FXO, Profile: Lines}}]}
  4003: {Type: OBXMODULARCTI30E1, Links: [{0: {Type: E1}}], ChannelGroups: [{"30-37": {Type: fxs, Profile: Lines}}]}
  4004: {Type: OBXE13000, IP: 1234567890123456789012345678901234567890123, Links: [{0: {Type: E1}}]})";

}  // namespace modtest
