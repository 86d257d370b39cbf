#include "VX9/GSM/KGsmDeviceChannels.h"

#include "VX9/Channels/KGsmChannel.h"
#include "VX9/KChannelFeatures.h"
#include "VX9/KDevice.h"
#include "VX9/Mixer/KMixerDevice.h"

namespace {

// Calls the action on every GSM channel of the device.
template <typename Action>
void EachGsmChannel(KMixerDevice& device, Action action) {
    KChannelList& list = device.GetChannelList();
    const auto count = static_cast<uint32_t>(list.GetChannelCount());
    for (uint32_t n = 0; n < count && n < static_cast<uint32_t>(device.GetChannelCount()); ++n) {
        KChannelRef channel = list.GetChannel(n);
        if (auto* gsm = dynamic_cast<KGsmChannel*>(channel.Channel()))
            action(*gsm);
    }
}

}  // namespace

namespace gsmdevice {

void AddChannels(KMixerDevice& device, KDspHandler* board, KDspHandler* dtmf) {
    device.GetChannelList().AddChannels(ksigGSM, static_cast<uint32_t>(device.GetChannelCount()));
    EachGsmChannel(device, [&](KGsmChannel& gsm) {
        KDspHandlerList& handlers = gsm.DspHandlers();
        for (uint32_t feature = 0; feature < KDspFeatures::Count; ++feature)
            handlers.Set(feature, board ? board : &KDevice::HmpDspHandler);
        if (board)
            handlers.Set(KDspFeatures::Tdd, &KDevice::HmpDspHandler);
        else
            handlers.Set(KDspFeatures::DtmfGeneration, dtmf);
    });
}

void SetSimCards(KMixerDevice& device, unsigned count) {
    EachGsmChannel(device, [&](KGsmChannel& gsm) { gsm.SetSimCardCount(count); });
}

void ShutdownChannels(KMixerDevice& device) {
    EachGsmChannel(device, [](KGsmChannel& gsm) { gsm.ShutdownSignal(); });
}

void ApplyChannelFeatures(KMixerDevice& device) {
    const uint32_t type = static_cast<uint32_t>(device.GetDeviceType());
    EachGsmChannel(device, [&](KGsmChannel& gsm) {
        gsm.SetAutoEnableAudioEvents();
        gsm.SetAutoCallAnalyzer();
        gsm.SetAutoEnabled(kcfDtmfSuppression, gsm.GetFeatureConfig("AutoDtmfSuppression"));
        if (type != 3 && type != 24)
            gsm.SetAutoEnabled(kcfAutoGainControl, gsm.GetFeatureConfig("AutoAGC"));
    });
}

}  // namespace gsmdevice
