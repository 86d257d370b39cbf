#include "VX9/Channels/MixerFeatures/KMixerChannelServices.h"

#include <atomic>

#include "ROzozi/KBaseException.h"

namespace {

KMixerChannelServices& Defaults() {
    static KMixerChannelServices defaults;
    return defaults;
}

std::atomic<KMixerChannelServices*> installed{nullptr};

}  // namespace

KMixer* KMixerChannelServices::MixerOf(KDevice&, uint32_t) {
    return nullptr;
}

int KMixerChannelServices::MixerBeep(KMixer*, VX9_COMMAND*) {
    return ksNotAvailable;
}

int KMixerChannelServices::DetectionTones(KMixerChannel&, bool, KSystemLocale) {
    return ksNotAvailable;
}

rozozi::kstring KMixerChannelServices::IncomingPrefix(KMixerChannel&) {
    return {};
}

int KMixerChannelServices::TranslateFrequency(uint32_t frequency) {
    throw KNotImplementedException("Frequency %u has no tone of this board", frequency);
}

void KMixerChannelServices::RetrieveFrequencies(uint32_t, uint32_t& first, uint32_t& second) {
    first = 0;
    second = 0;
}

std::unique_ptr<KMixerBehaviours> KMixerChannelServices::CreateBehaviours(KMixerChannel&) {
    return std::make_unique<KMixerBehaviours>();
}

KMixerChannelServices& KMixerChannelServices::Get() {
    KMixerChannelServices* services = installed.load();
    return services ? *services : Defaults();
}

void KMixerChannelServices::Install(KMixerChannelServices* services) {
    installed.store(services);
}
