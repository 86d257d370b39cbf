/*
 * Sizes the board from its identification data when the bridge is attached: the link count read
 * there decides how many links are created and how many channels are reported. Missing data or a
 * missing library throws before any link exists.
 */
#include "VX9/E1/KnE1Device.h"

#include "VX9/Devices/KBoardIdentification.h"
#include "VX9/E1/KE1Handlers.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KDynamicLibrary.h"

KBoardIdentification KnE1Device::ReadIdentification(KBridge& port) {
    KVPD_Device_Type kind = KVPD_PCI9030;
    int length = 0;
    const uint8_t* image = port.StartDeviceVPD(&kind, deviceHandle, &length);
    if (!image || length <= 0)
        throw KDeviceException(this, "The board has no identification data");
    if (!VPDLib)
        throw KDeviceException(this, "The identification data library is not loaded");
    return KBoardIdentification(*VPDLib, kind, const_cast<uint8_t*>(image));
}

uint32_t KnE1Device::ReadLinkCount(KBridge& port) {
    const int count = ReadIdentification(port).LinkCount();
    return count > 0 ? static_cast<uint32_t>(count) : 0;
}

void KnE1Device::CreateLinks(uint32_t count) {
    // Starting at the present count means a repeated call with the same count adds nothing.
    for (uint32_t n = Links().Count(); n < count; ++n)
        Links().Add(std::make_unique<KLink>(*this, n, GetMessageHandler()));
}

void KnE1Device::SetBridge(KBridge* port) {
    // Links and channel counts are set before the base class takes the bridge; three links give 90
    // channels.
    const uint32_t count = ReadLinkCount(*port);
    CreateLinks(count);
    channelCount = ChannelsPerLink * count;
    secondaryChannelCount = channelCount;
    ctbusChannelCount = channelCount;
    KE1Device::SetBridge(port);
}

void KnE1Device::InitializeCallbacks() {
    KE1Handlers::Install(*this, KE1Handlers::kbPlain);
}
