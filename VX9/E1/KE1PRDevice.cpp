/*
 * Sets up a board that records both directions of a trunk as two links of 30 channels, loading the
 * images of its sub-model. After each configuration reload while operating, it pairs the
 * directions if needed, sends the mixer set-up and applies the automatic gain control. Inside the
 * device the channels run from 0 to 59; EnqueueEvent turns that number into a link and a channel
 * of the link before the base class gets a channel event. The pairing function is one static
 * pointer, shared by all boards of the class.
 */
#include "VX9/E1/KE1PRDevice.h"

#include <climits>

#include "ROzozi/KConfig.h"
#include "ROzozi/KYamlNode.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/Channels/KOpenR2Channel.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/E1/KE1Handlers.h"
#include "VX9/Mixer/KMixer.h"

namespace {

constexpr unsigned kNoLink = UINT_MAX;

// The channel of the other direction of the same timeslot.
uint32_t OtherDirection(uint32_t channel) {
    // With 30 channels per link, channel 5 gives 35 and channel 35 gives 5; applied twice, it
    // returns the number it began with.
    return channel < KE1Device::ChannelsPerLink ? channel + KE1Device::ChannelsPerLink
                                                : channel - KE1Device::ChannelsPerLink;
}

}  // namespace

KE1PRDevice::KForwardPairing KE1PRDevice::forwardPairing = &KOpenR2Channel::PairForward;

KE1PRDevice::KE1PRDevice() {
    // The board's audio goes to the media server; none comes back.
    recordOnlyAudio = true;
}

void KE1PRDevice::SetBridge(KBridge* port) {
    // Counting from the links already present keeps a repeated call from adding more. The links
    // and the channel count are set before the base class runs.
    for (uint32_t n = Links().Count(); n < RecordingLinks; ++n)
        Links().Add(std::make_unique<KLink>(*this, n, GetMessageHandler()));
    channelCount = RecordingChannels;
    KE1Device::SetBridge(port);
}

void KE1PRDevice::InitializeCallbacks() {
    KE1Handlers::Install(*this, KE1Handlers::kbRecording);
}

void KE1PRDevice::SendFirmware() {
    if (subModel != 2 && subModel != 3) {
        KE1Device::SendFirmware();
        return;
    }
    ResetBoard();
    static constexpr const char* fpga[3] = {"q2e1600aSf0.qfw", "q2e1600aSf1.qfw",
                                            "q2e1600aSf2.qfw"};
    LoadFpga(fpga);
    SendImages(GetIntf(0)->GetDspType() != 0 ? "q2e1600aS85-60-BR.qfw" : "q2e1600aS86-60.qfw");
}

void KE1PRDevice::ConfigReloaded() {
    if (!IsOperating())
        return;
    KE1Device::ConfigReloaded();
    if (channelCount != 0) {
        // Channel 0 speaks for the whole board: its signalling alone decides whether the
        // directions are paired.
        if (GetChannelList().GetChannel(0)->GetSignaling() == ksigOpenR2)
            PairDirections();
        SendChannelMixers();
    }
    ApplyAutoAgc();
}

void KE1PRDevice::PairDirections() {
    KChannelList& list = GetChannelList();
    // Runs over both links, so a pair is handed over twice, once from each side: (5, 35) and later
    // (35, 5). Installing a null pairing function turns this off.
    for (uint32_t n = 0; n < channelCount; ++n) {
        const KChannelRef channel = list.GetChannel(n);
        channel.Get<KOpenR2Channel>();
        const KChannelRef forward = list.GetChannel(OtherDirection(n));
        if (forwardPairing)
            forwardPairing(channel, forward);
    }
}

void KE1PRDevice::SendChannelMixers() {
    for (uint32_t n = 0; n < channelCount; ++n) {
        const auto c = static_cast<uint8_t>(n);
        const uint8_t own[] = {KMixer::MixerCommand, 0x03, c, 0x00, 0x05, c};
        const uint8_t silent[] = {KMixer::MixerCommand, 0x03, c, 0x01, 0x09, 0x0F};
        SendBoardCommand(kcgSecond, own, sizeof own);
        SendBoardCommand(kcgSecond, silent, sizeof silent);
    }
}

bool KE1PRDevice::AutoAgcConfigured() const {
    const std::shared_ptr<const YAML::Node> features =
        config::KConfig<config::FeaturesConfig>::instance()->GetDocument("AutoAGC");
    YAML::Node setting;
    // Only a single target expression switches it on.
    if (!rozozi::KYamlNode::Find(*features, "AutoAGC", setting) || !setting.IsScalar())
        return false;
    return config::MatchesTarget(setting.as<std::string>(), serial, kNoLink, GetTech(), 0) > 0;
}

void KE1PRDevice::ApplyAutoAgc() {
    const bool on = AutoAgcConfigured();
    KLinkChannels* first = Links().Count() > 0 ? Links()[0].GetChannelGroup() : nullptr;
    KLinkChannels* second = Links().Count() > 1 ? Links()[1].GetChannelGroup() : nullptr;
    if (!first || !first->Group())
        return;
    // The value is also sent when it is off, so removing the setting and reloading clears an
    // earlier one. A second link that is absent or shorter than the first is skipped.
    for (unsigned n = 0; n < first->Count(); ++n) {
        GetChannelList().GetChannel(n)->EnableAGC(KFeatureLocation::Input, on);
        if (second && second->Group() && n < second->Count())
            second->Group()->GetChannel(n)->EnableAGC(KFeatureLocation::Input, on);
    }
}

void KE1PRDevice::EnqueueEvent(int object, KEventBlock event) {
    if (event && event->ObjectType == VX9_OBJ_CHANNEL &&
        object >= static_cast<int>(ChannelsPerLink)) {
        // Channel 35 becomes object 5 with link 1. The link must be taken before the remainder
        // overwrites the number.
        event->ObjectInfo = object / static_cast<int>(ChannelsPerLink);
        object %= static_cast<int>(ChannelsPerLink);
    }
    KE1Device::EnqueueEvent(object, std::move(event));
}
