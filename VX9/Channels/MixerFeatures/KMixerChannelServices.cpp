#include "VX9/Channels/MixerFeatures/KMixerChannelServices.h"

#include <atomic>

#include "ROzozi/KBaseException.h"
#include "VX9/Channels/Commands/KBoundMixerBehaviours.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/KDevice.h"
#include "VX9/Links/KLink.h"
#include "VX9/Mixer/KMixer.h"
#include "VX9/Mixer/KMixerDevice.h"
#include "VX9/Mixer/KMixerMessageHandler.h"

namespace {

KMixerChannelServices& Defaults() {
    static KMixerChannelServices defaults;
    return defaults;
}

std::atomic<KMixerChannelServices*> installed{nullptr};

}  // namespace

KMixer* KMixerChannelServices::MixerOf(KDevice& device, uint32_t number) {
    auto* board = dynamic_cast<KMixerDevice*>(&device);
    return board ? board->GetMixer(number) : nullptr;
}

int KMixerChannelServices::MixerBeep(KMixer* mixer, VX9_COMMAND* command) {
    return mixer->SendBeep(command);
}

int KMixerChannelServices::DetectionTones(KMixerChannel&, bool, KSystemLocale) {
    return ksNotAvailable;
}

rozozi::kstring KMixerChannelServices::IncomingPrefix(KMixerChannel& channel) {
    // Every link of a board carries one channel group of its own.
    KDevice* device = channel.GetDevice();
    const KChannelGroup* group = channel.GetGroup();
    if (!device || !group ||
        group->GetGroupIndex() >= static_cast<uint32_t>(device->GetLinkCount()))
        return {};
    const KLink* link = device->GetLink(group->GetGroupIndex());
    if (!link || !link->PrefixOnIncoming())
        return {};
    return link->GetCentralOfficePrefix();
}

// Tone codes come from the DSP boards only, whose tables these are.
int KMixerChannelServices::TranslateFrequency(uint32_t frequency) {
    return KMixerMessageHandler::TranslateFrequency(frequency);
}

void KMixerChannelServices::RetrieveFrequencies(uint32_t frequency, uint32_t& first,
                                                uint32_t& second) {
    KMixerMessageHandler::RetrieveFrequencies(frequency, &first, &second);
}

std::unique_ptr<KMixerBehaviours> KMixerChannelServices::CreateBehaviours(KMixerChannel& channel) {
    return std::make_unique<KBoundMixerBehaviours>(channel);
}

KMixerChannelServices& KMixerChannelServices::Get() {
    KMixerChannelServices* services = installed.load();
    return services ? *services : Defaults();
}

void KMixerChannelServices::Install(KMixerChannelServices* services) {
    installed.store(services);
}
