/*
 * Sizes a board without VoIP channels from the link count read through its bridge, 2 links giving
 * 60 channels, before the base class receives the bridge.
 */
#include "VX9/Gateway/KE1IPDevice.h"

#include "VX9/Gateway/KE1GatewayHandlers.h"

KE1IPDevice::KE1IPDevice() {
    type = DeviceType;
    hasVoIPChannels = false;
}

void KE1IPDevice::InitializeCallbacks() {
    KE1GatewayHandlers::Install(*this, KE1GatewayHandlers::kbGatewayOrIp);
}

void KE1IPDevice::SetBridge(KBridge* port) {
    const uint32_t links = ReadLinkCount(*port);
    CreateLinks(links);
    voipChannelCount = 0;
    channelCount = ChannelsPerLink * links;
    secondaryChannelCount = channelCount;
    ctbusChannelCount = channelCount;
    KE1Device::SetBridge(port);
}
