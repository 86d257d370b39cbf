#include "VX9/FXO/KFXOVoIPDevice.h"

#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/Devices/KBoardIdentification.h"

void KFXOVoIPDevice::SetBridge(KBridge* port) {
    type = DeviceType;
    subModel = 0;
    const KBoardIdentification board = Identification();
    channelCount = static_cast<uint32_t>(board.ChannelCount(0));
    SetInterfaceStatusSize(0);
    voipChannelCount = board.Resources();
    secondaryChannelCount = channelCount;
    // The descriptor's status size stands on this board.
    KMixerDevice::SetBridge(port);
}

void KFXOVoIPDevice::SendFirmware() {
    ResetBoard();
    SendDataFile("qfxov.qfw");
}

bool KFXOVoIPDevice::HasEchoCanceller() const {
    const int echo = GetEchoConfig();
    return echo != 0 && echo != EchoFailure;
}

void KFXOVoIPDevice::InitializeCallbacks() {
    KFXODevice::InitializeCallbacks();
    // The VoIP resources give the lines a ringback.
    InitCmdDef(CmRingBack, reinterpret_cast<KDefHandler>(&KChannelBinding::RouteCommand));
}
