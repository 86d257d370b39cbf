/*
 * Sets up the single-link E1 gateway board, taking its VoIP channel count from the identification
 * data. SetBridge fills in the counts before it hands over to the base class.
 */
#include "VX9/Gateway/KE1GWDevice.h"

#include "ROzozi/KHostSystem.h"
#include "VX9/Gateway/KE1GatewayHandlers.h"

namespace {

constexpr unsigned kReleasePauseMs = 1000;

}  // namespace

KE1GWDevice::KE1GWDevice() {
    type = DeviceType;
    hasVoIPChannels = true;
}

void KE1GWDevice::InitializeCallbacks() {
    KE1GatewayHandlers::Install(*this, KE1GatewayHandlers::kbGatewayOrIp);
}

void KE1GWDevice::ReleaseObjects() {
    // The base class releases first and the pause follows, so each release blocks the caller for
    // at least one second.
    KMixerDevice::ReleaseObjects();
    KHostSystem::Delay(kReleasePauseMs);
}

void KE1GWDevice::SetBridge(KBridge* port) {
    // The device creator refused resources other than 30 and 34.
    voipChannelCount = ReadIdentification(*port).Resources();
    CreateLinks(1);
    channelCount = ChannelsPerLink;
    secondaryChannelCount = ChannelsPerLink;
    ctbusChannelCount = ChannelsPerLink;
    KE1Device::SetBridge(port);
}

// Both configuration commands go out before the enable command, all to the same kcgFirst target.
void KE1GWDevice::SendEchoConfig() {
    const uint8_t first[] = {CmdEchoConfig, 0x00, 0x1E, 0x00, 0x00, 0x02, 0x00};
    const uint8_t second[] = {CmdEchoConfig, 0xFF, 0x40, 0x03, 0x00, 0x02, 0x1E};
    const uint8_t enable[] = {CmdEchoEnable, 0x00, 0x40, 0x01};
    SendBoardCommand(kcgFirst, first, sizeof first);
    SendBoardCommand(kcgFirst, second, sizeof second);
    SendBoardCommand(kcgFirst, enable, sizeof enable);
}
