#include "VX9/Mixer/KMixerMessageHandler.h"

#include "VX9/Links/KE1Config.h"
#include "VX9/Links/KLink.h"
#include "VX9/Mixer/KMixerDevice.h"

void KMixerMessageHandler::SendLinkCommand(uint8_t code, uint32_t link) {
    const uint8_t command[] = {code, static_cast<uint8_t>(link)};
    device.SendBoardCommand(kcgFirst, command, sizeof command);
}

void KMixerMessageHandler::SendLinkConfig(uint32_t link, const KChannelGroupProfile& profile) {
    KE1Config::SendLinkConfig(profile, *device.GetLink(link), kcgFirst);
}

void KMixerMessageHandler::ConfigureCRC4(uint32_t link, bool on) {
    const uint8_t command[] = {CmdConfigureCRC4, static_cast<uint8_t>(link),
                               static_cast<uint8_t>(on ? 1 : 0)};
    device.SendBoardCommand(kcgFirst, command, sizeof command);
}

void KMixerMessageHandler::StopLink(uint32_t link) {
    SendLinkCommand(CmdStopLink, link);
}

void KMixerMessageHandler::RequestLinkErrors(KDevice*, uint32_t link) {
    SendLinkCommand(CmdRequestLinkErrors, link);
}

void KMixerMessageHandler::ClearLinkErrors(KDevice*, uint32_t link) {
    SendLinkCommand(CmdClearLinkErrors, link);
}
