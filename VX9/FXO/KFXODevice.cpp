#include "VX9/FXO/KFXODevice.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "ROzozi/KConfig.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/kstring.h"
#include "VX9/Channels/KFXOChannel.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/Mixer/KMixerConfig.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/Devices/KBoardIdentification.h"
#include "VX9/FXO/KFXOCallbacks.h"
#include "VX9/FXO/KFXOConfig.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"
#include "VX9/Mixer/KMixerLog.h"

namespace {

constexpr KFXOSubmodel kSubmodels[] = {
    {0, 8, "qfxo80.dat", {nullptr, nullptr, nullptr}, "qfxo.qfw"},
    {2, 16, "qfxo160.dat", {"anahi160.qfw", "anahi161.qfw", "anahi162.qfw"}, "qfxo16.qfw"},
    {3, 24, "qfxo240.dat", {"anahi240.qfw", "anahi241.qfw", "anahi242.qfw"}, "qfxo24.qfw"},
};

// The line interface of each group of four lines in board event 186:
// event byte and the nibble's shift, for the groups in line order.
struct KDaughterNibble {
    int byte;
    int shift;
};
constexpr KDaughterNibble kDaughterNibbles[] = {{2, 0}, {2, 4}, {1, 0}, {1, 4}};
constexpr unsigned kLinesPerDaughter = 4;
constexpr unsigned kVoipDaughterLines = 8;

}  // namespace

const KFXOSubmodel& KFXODevice::SubmodelOf(uint32_t model) {
    for (const KFXOSubmodel& row : kSubmodels)
        if (row.subModel == model)
            return row;
    return kSubmodels[0];
}

const char* KFXODevice::GetDeviceFileName() const {
    return SubmodelOf(subModel).descriptor;
}

// ---- Binding ----------------------------------------------------------------

KBoardIdentification KFXODevice::Identification() const {
    if (!VPDLib)
        throw KBaseException("The identification data library is not loaded (dev=%u)", serial);
    // The library's readers take the image without changing it.
    return KBoardIdentification(*VPDLib, GetVpdKind(), const_cast<uint8_t*>(GetVpdImage().data()));
}

void KFXODevice::SetBridge(KBridge* port) {
    KMixerDevice::SetBridge(port);
    if (subModel != 2 && subModel != 3)
        subModel = 0;
    channelCount = static_cast<uint32_t>(Identification().ChannelCount(0));
    SetInterfaceStatusSize(0);
    secondaryChannelCount = channelCount;
}

// ---- Firmware ---------------------------------------------------------------

void KFXODevice::SendFirmware() {
    ResetBoard();
    const KFXOSubmodel& model = SubmodelOf(subModel);
    if (model.fpgaImages[0]) {
        const int address = Descriptor().GetHexadecimal("DspIdmaDataMemAddr");
        for (const char* image : model.fpgaImages)
            GetIntf(0)->FpgaStep(image, address);
    }
    SendDataFile(model.firmware);
}

// ---- Channels and handlers --------------------------------------------------

void KFXODevice::InitializeChannels() {
    GetChannelList().AddChannels(ksigAnalogFXO, channelCount);
    const size_t mapped = GetChannelList().GetChannelCount();
    for (size_t n = 0; n < mapped; ++n) {
        KChannelRef channel = GetChannelList().GetChannel(static_cast<uint32_t>(n));
        if (!dynamic_cast<KFXOChannel*>(channel.Channel()))
            continue;
        KDspHandlerList& handlers = channel->DspHandlers();
        for (uint32_t feature = 0; feature < KDspFeatures::Count; ++feature)
            handlers.Set(feature, GetDefaultDspHandler());
        // Teletype tones are the media server's.
        handlers.Set(KDspFeatures::Tdd, &KDevice::HmpDspHandler);
    }
    GetChannelList().Initialize();
}

void KFXODevice::InitializeCallbacks() {
    for (const KFXOCommandBinding& binding : KFXOCallbacks::Commands())
        InitCmdDef(binding.code, binding.handler);
    for (const KFXOEventBinding& binding : KFXOCallbacks::Events())
        InitEvtDef(binding.code, binding.handler);
}

// ---- Operation --------------------------------------------------------------

void KFXODevice::StartOperation() {
    KMixerDevice::StartOperation();
    KBridge* port = GetBridge();
    port->SetLedState(this, 0, klsToggle);
    for (int led = 1; led < KBridge::LedCount; ++led)
        port->SetLedState(this, led, klsOn);
    GetIntf(0)->StartCommunication();
}

void KFXODevice::LedEvent() {
    if (KBridge* port = GetBridge())
        port->SetLedState(this, 0, klsToggle);
}

void KFXODevice::ConfigReloaded() {
    if (!IsOperating())
        return;
    KMixerConfig::ConfigCommon(this);
    if (subModel == 3)
        SendLineSensibility();
    KFXOConfig::Configure(this);
    const size_t mapped = GetChannelList().GetChannelCount();
    for (size_t n = 0; n < mapped; ++n) {
        try {
            GetChannelList().GetChannel(static_cast<uint32_t>(n))->ReloadConfCallerId();
        } catch (const KChannelRefException&) {
            // Replaced meanwhile: the new channel reads its settings itself.
        }
    }
    KMixerDevice::ConfigReloaded();
}

void KFXODevice::SendLineSensibility() {
    int sensibility = DefaultLineSensibility;
    config::KConfig<config::SystemConfig>::instance()->GetValue("FXOLineSensibility", sensibility,
                                                                serial, 0, "FXO", 0);
    const uint8_t high = sensibility == DefaultLineSensibility ? 1 : 0;
    for (uint8_t side = 0; side < 2; ++side) {
        const uint8_t command[] = {CmdLineSensibility, side, high};
        SendBoardCommand(kcgFirst, command, sizeof command);
    }
}

// ---- Events -----------------------------------------------------------------

int KFXODevice::ProcessEvent(int interface, unsigned char* event, KDispatchMode mode,
                             unsigned tick) {
    const VX9_CMD_DEF* row = GetEvtDef(event[0]);
    if (row && row->ObjectKind == kokChannel && event[1] >= channelCount) {
        KDevice::ApiLog().LogDev(klNotice, GetSerial(),
                             "Received CLH_LIBERACAO with an invalid channel %d", event[1]);
        return static_cast<int>(row->MessageLength);
    }
    const int result = KMixerDevice::ProcessEvent(interface, event, mode, tick);
    if (row && mode == kdmDeferred && static_cast<uint32_t>(interface) == GetGroup0Interface())
        ReportRawEvent(event, std::min<size_t>(row->MessageLength, 0xFF));
    return result;
}

KChannelRef KFXODevice::GetFxoChannel(unsigned channel) const {
    return const_cast<KFXODevice*>(this)->GetChannelList().GetChannel(channel);
}

int KFXODevice::EvtIdDaughterCard(KMixerDevice* device, uint8_t* event, VX9_CMD_DEF*) {
    auto* fxo = dynamic_cast<KFXODevice*>(device);
    if (!fxo) {
        KDevice::ApiLog().LogDev(klNotice, device->GetSerial(),
                             "Received EvtIdDaughterCard on non FXO device.");
        return 0;
    }
    fxo->SetDaughterTypes(event);
    return 0;
}

void KFXODevice::SetDaughterTypes(const uint8_t* event) {
    const bool second = channelCount > kVoipDaughterLines && type != 5;
    const unsigned lines = second ? 16 : kVoipDaughterLines;
    for (unsigned line = 0; line < lines; ++line) {
        const KDaughterNibble& nibble = kDaughterNibbles[line / kLinesPerDaughter];
        const uint32_t reported = (event[nibble.byte] >> nibble.shift) & 0x0F;
        KFXOChannel& channel = GetFxoChannel(line).Get<KFXOChannel>();
        channel.SetDaughterType(reported);
        // A standard line interface on a board of no higher submodel names
        // the 8-line board of the first daughter-board generation.
        if (channel.GetDaughterType() == kfdtHighImpedance && type == 1 && subModel != 2 &&
            subModel != 3)
            subModel = 1;
    }
}
