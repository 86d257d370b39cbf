/*
 * Builds an E1 ad hoc board around the behaviour read from its identification image. The
 * constructor fixes that behaviour; SetBridge later takes the channel counts from it, and
 * SendCommand filters by it.
 */
#include "VX9/Gateway/KE1AdHocDevice.h"

#include "VX9/Gateway/KE1GatewayHandlers.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KDynamicLibrary.h"
#include "VX9/Mixer/KMixerLog.h"

namespace {

// Needs both the image and the loaded library and throws otherwise, so no board object comes to
// exist without a valid behaviour.
KE1AdHocBehavior BehaviorOfImage(const uint8_t* image, KVPD_Device_Type kind) {
    if (!image)
        throw KBaseException("The ad hoc board has no identification data");
    if (!VPDLib)
        throw KBaseException("The identification data library is not loaded");
    const KBoardIdentification identification(*VPDLib, kind, const_cast<uint8_t*>(image));
    return KE1AdHocBehavior::FromSubtype(identification.SubType());
}

}  // namespace

KE1AdHocDevice::KE1AdHocDevice(const uint8_t* image, KVPD_Device_Type kind)
    : behavior(BehaviorOfImage(image, kind)) {
    type = DeviceType;
    hasVoIPChannels = behavior.HasVoIPChannels();
}

void KE1AdHocDevice::InitializeCallbacks() {
    KE1GatewayHandlers::Install(*this, KE1GatewayHandlers::kbAdHoc);
}

int KE1AdHocDevice::SendCommand(VX9_COMMAND* command) {
    // Refused codes stop here, before the base class looks at them. The command must not be null.
    if (behavior.Refuses(command->Code)) {
        KDevice::ApiLog().LogDev(klTrace, GetSerial(), "Command %d is not available on this board",
                             command->Code);
        return ksNotAvailable;
    }
    return KMixerDevice::SendCommand(command);
}

void KE1AdHocDevice::SetBridge(KBridge* port) {
    const uint32_t links = ReadLinkCount(*port);
    // Checked before any link is created. A 4-VoIP board with one link throws (1 < 2); the other
    // kinds have a minimum of 0 and pass.
    if (links < behavior.MinimumLinks())
        throw KDeviceException(this, "The E1 ad hoc board of model %u cannot have only one link",
                               subModel);
    CreateLinks(links);
    channelCount = ChannelsPerLink * links;
    voipChannelCount = behavior.VoIPChannelCount();
    if (const uint32_t* secondary = behavior.SecondaryChannelCount())
        secondaryChannelCount = *secondary;
    ctbusChannelCount = 0;
    // Runs last, when the links and channel counts are already in place.
    KE1Device::SetBridge(port);
}

void KE1AdHocDevice::SendFirmware() {
    ResetBoard();
    static constexpr const char* fpga[3] = {"q2e1600aSf0.qfw", "q2e1600aSf1.qfw",
                                            "q2e1600aSf2.qfw"};
    LoadFpga(fpga);
    SendImages("q2e1600aS85-60-BR.qfw");
}
