#pragma once
// What the mixer-channel tests share: a DSP handler that records the calls
// of every feature, services of the board and the media server that record
// what a channel asks of them, and a device whose channels all have the
// recording handler.

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ROzozi/KConfig.h"
#include "ROzozi/KConfigReloader.h"
#include "ROzozi/kstring.h"
#include "VX9/Channels/KChannelRef.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/Channels/MixerFeatures/KMixerChannelServices.h"
#include "VX9/Channels/tests/KChannelTestSupport.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/Handlers/KNotImplementedHandler.h"
#include "VX9/tests/KTestChannels.h"
#include "callprogress/Config/KConfigLocale.h"
#include "callprogress/Config/KPatternsConfig.h"

namespace vx9test {

// Every call as "Operation(channel,arguments)".
class KRecordingDspHandler : public KNotImplementedHandler {
public:
    void Beep(const KChannelRef& c, uint32_t tone, uint32_t time) override {
        Add(c, "Beep", std::to_string(tone) + "," + std::to_string(time));
    }
    void SetVolume(const KChannelRef& c, KFeatureLocation::Location side, uint16_t value) override {
        Add(c, "SetVolume",
            std::string(KFeatureLocation::NameOf(side)) + "," + std::to_string(value));
    }
    void SetDetectionTones(const KChannelRef& c, uint32_t value) override {
        Add(c, "SetDetectionTones", std::to_string(value));
    }
    void ActivateEchoCanceller(const KChannelRef& c, bool on) override {
        Add(c, "ActivateEchoCanceller", on ? "1" : "0");
    }
    void ActivateDtmfSuppression(const KChannelRef& c, bool on) override {
        Add(c, "ActivateDtmfSuppression", on ? "1" : "0");
    }
    void ActivateAgc(const KChannelRef& c, KFeatureLocation::Location side, bool on) override {
        Add(c, "ActivateAgc", std::string(KFeatureLocation::NameOf(side)) + (on ? ",1" : ",0"));
    }

    std::vector<std::string> calls;

private:
    void Add(const KChannelRef& c, const char* operation, const std::string& arguments) {
        calls.push_back(std::string(operation) + "(" + std::to_string(c->GetTimeSlot()) + "," +
                        arguments + ")");
    }
};

// Records the requests to the board and the media server.
class KRecordingServices : public KMixerChannelServices {
public:
    class KBehaviours : public KMixerBehaviours {
    public:
        explicit KBehaviours(KRecordingServices& owner) : services(owner) {}
        void StartDoubleAnswer() override { ++services.doubleAnswers; }

    private:
        KRecordingServices& services;
    };

    int DetectionTones(KMixerChannel& channel, bool on, KSystemLocale locale) override {
        requests.push_back("DetectionTones(" + std::to_string(channel.GetTimeSlot()) + "," +
                           (on ? "1," : "0,") + std::to_string(locale) + ")");
        return detectionResult;
    }
    rozozi::kstring IncomingPrefix(KMixerChannel&) override { return prefix; }
    // The mixers are the addresses of a table of their numbers: only the
    // channel's own number may come back.
    KMixer* MixerOf(KDevice&, uint32_t number) override {
        return number < std::size(mixers) ? reinterpret_cast<KMixer*>(&mixers[number]) : nullptr;
    }
    int MixerBeep(KMixer* mixer, VX9_COMMAND* command) override {
        requests.push_back("MixerBeep(" +
                           std::to_string(reinterpret_cast<uint32_t*>(mixer) - mixers) + "," +
                           std::to_string(command->Code) + ")");
        return ksSuccess;
    }
    int TranslateFrequency(uint32_t frequency) override {
        return static_cast<int>(frequency / 100);  // the tone class is the hundreds
    }
    void RetrieveFrequencies(uint32_t frequency, uint32_t& first, uint32_t& second) override {
        first = frequency;
        second = 0;
    }
    std::unique_ptr<KMixerBehaviours> CreateBehaviours(KMixerChannel&) override {
        return std::make_unique<KBehaviours>(*this);
    }

    uint32_t mixers[4] = {};
    std::vector<std::string> requests;
    int detectionResult = ksSuccess;
    rozozi::kstring prefix;
    int doubleAnswers = 0;
};

// A device of one group of channels, each with the recording handler for
// every feature.
class KFeatureDevice : public KChannelTestDevice {
public:
    KFeatureDevice(uint32_t type, KEventQueue::Delivery delivery)
        : KChannelTestDevice(type, 4711, std::move(delivery)) {}
    bool HasEchoCanceller() const override { return echoCanceller; }
    // Every group is the channels of one link.
    int GetLinkCount() const override { return links; }
    void Populate(KSignaling signaling, uint32_t count, uint32_t groups = 1) {
        links = static_cast<int>(groups);
        for (uint32_t g = 0; g < groups; ++g)
            AddGroup(signaling, count);
        for (uint32_t n = 0; n < GetChannelList().GetChannelCount(); ++n)
            for (uint32_t f = 0; f < KDspFeatures::Count; ++f)
                Ref(n)->DspHandlers().Set(f, &dsp);
    }
    void SetSubModel(uint32_t value) { subModel = value; }

    bool echoCanceller = true;
    int links = 0;
    KRecordingDspHandler dsp;
};

template <typename Set>
void ReloadPatternTables() {
    using Table = config::KConfigLocale<Set>;
    if (Table::custom_locale_configuration_)
        config::KConfigReloader::Reload(*Table::custom_locale_configuration_, false);
    for (const auto& set : Table::locale_configurations_)
        config::KConfigReloader::Reload(*set, false);
}

// Loads one document of system.yaml into its live section.
// The live section; its first load from a missing file may fail, and the
// section then stays with its defaults.
template <typename Section>
Section& Live() {
    try {
        return *config::KConfig<Section>::instance();
    } catch (const std::exception&) {
        return *config::KConfig<Section>::object;
    }
}
template <typename Section>
void LoadSection(const char* yaml) {
    config::KConfigReloader::Reload(Live<Section>(), false, YAML::Load(yaml));
}

// The pattern files of the custom folder and of every locale folder; the
// pattern sections that exist already load them again.
inline void WritePatternFiles(const std::string& outgoing, const std::string& incoming) {
    using rozozi::test::KTestEnvironment;
    const std::string work = KTestEnvironment::Get().WorkDir();
    std::vector<std::string> folders{work + "/config"};
    for (int32_t locale = 0; locale < config::SystemConfig::LocaleCount; ++locale)
        folders.push_back(work + "/data/locale/" + config::SystemConfig::LocaleName(locale));
    for (const std::string& folder : folders) {
        KTestEnvironment::WriteFile(folder + "/hmp_patterns.yaml", outgoing);
        KTestEnvironment::WriteFile(folder + "/hmp_patterns_incoming.yaml", incoming);
    }
    ReloadPatternTables<config::KPatternsConfig>();
    ReloadPatternTables<config::KPatternsConfigIncoming>();
}

class KMixerFeaturesFixture : public KMonitorFixture {
protected:
    void SetUp() override {
        KMonitorFixture::SetUp();
        KMixerChannelServices::Install(&services);
        LoadSection<config::FeaturesConfig>("{}");
        LoadSection<config::DSPConfig>("{}");
        LoadSection<config::SystemConfig>("{}");
    }
    void TearDown() override {
        KMixerChannelServices::Install(nullptr);
        KMonitorFixture::TearDown();
    }
    KFeatureDevice& Device(uint32_t type, KSignaling signaling, uint32_t count = 4,
                           uint32_t groups = 1) {
        device = std::make_unique<KFeatureDevice>(type, events.Delivery());
        device->Populate(signaling, count, groups);
        return *device;
    }
    KMixerChannel& Channel(uint32_t n) { return *device->Ref(n); }
    std::vector<std::string>& Calls() { return device->dsp.calls; }
    using Handler = int (*)(const KChannelRef&, VX9_COMMAND*);
    int Command(Handler handler, uint32_t channel, int32_t code, const char* params = nullptr) {
        VX9_COMMAND command{static_cast<int32_t>(channel), code, const_cast<char*>(params)};
        return handler(device->Ref(channel), &command);
    }

    KRecordingServices services;
    KEventRecorder events;
    std::unique_ptr<KFeatureDevice> device;
};

}  // namespace vx9test
