#include "VX9/RIViZ/KRivizMessageHandler.h"

#include "VX9/Channels/KChannelRef.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/RIViZ/KRivizDevice.h"

KRivizMessageHandler::KRivizMessageHandler(KRivizDevice& owner) : device(owner) {}

void KRivizMessageHandler::RetrieveEchoCanceller() {
    device.SendToClient(KRiviz::Cmd::ECHOCANCELLER_RETRIEVE, 0, 0);
}

void KRivizMessageHandler::GetFXOLineState(const KChannelRef& channel) {
    device.SendToClient(KRiviz::Cmd::FXO_GET_LINE_STATE, channel->GetGroupChannelNumber());
}
