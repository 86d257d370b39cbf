/*
 * Sets up a 45-channel Spx board, drops channel events beyond its last line and, on a
 * configuration reload, sends the common settings, the FXS line profiles and then the echo
 * settings.
 */
#include "VX9/E1/KE1FXSSpxDevice.h"

#include "VX9/Channels/KCASFXSChannel.h"
#include "VX9/Config/KDeviceConfig.h"
#include "VX9/E1/KE1Handlers.h"

KE1FXSSpxDevice::KE1FXSSpxDevice() {
    type = FxsSpxType;
}

void KE1FXSSpxDevice::SetBridge(KBridge* port) {
    // Links and channel counts are in place before the base class takes the bridge.
    CreateLinks(ReadLinkCount(*port));
    channelCount = FxsSpxChannels;
    secondaryChannelCount = FxsSpxChannels;
    KE1Device::SetBridge(port);
}

void KE1FXSSpxDevice::InitializeCallbacks() {
    KE1Handlers::Install(*this, static_cast<KE1Handlers::KBoards>(KE1Handlers::kbSpx |
                                                                  KE1Handlers::kbFxsLines));
}

int KE1FXSSpxDevice::ProcessEvent(int interface, unsigned char* event, KDispatchMode mode,
                                  unsigned tick) {
    // The first interface numbers channels from 1; the board reports lines
    // it does not have.
    const VX9_CMD_DEF* row = GetEvtDef(event[0]);
    // With 45 channels, event[1] = 45 is passed on and 46 is dropped, still answering with the
    // message length.
    if (row && row->ObjectKind == kokChannel && interface == 0 && event[1] > channelCount)
        return static_cast<int>(row->MessageLength);
    return KE1Device::ProcessEvent(interface, event, mode, tick);
}

void KE1FXSSpxDevice::ConfigReloaded() {
    if (!IsOperating())
        return;
    SendCommonConfig();
    const std::shared_ptr<const KChannelGroupProfile> profile = GetConfig()->ChannelGroup(0);
    KChannelList& list = GetChannelList();
    for (uint32_t n = 0; n < list.GetChannelCount(); ++n) {
        const KChannelRef channel = list.GetChannel(n);
        // The cast gives null for a channel of another class, which gets no profile here.
        if (auto* line = dynamic_cast<KCASFXSChannel*>(channel.Channel()))
            ApplyProfile(*line, *profile);
    }
    KE1Device::ConfigReloaded();
    SendEchoConfig();
}
