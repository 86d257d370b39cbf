#include "VX9/Conference/KConfDevice.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ROzozi/KHostSystem.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/Mixer/KRowHandlers.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KEventCreation.h"
#include "VX9/KMonitor.h"
#include "VX9/Mixer/KMixerLog.h"

namespace {

using namespace rowhandlers;

constexpr int CmAddToConf = 125;
constexpr uint32_t SubmodelsOfFullMixers[] = {1, 3};
constexpr size_t RawMonitorEventBytes = 512;

struct KRowBinding {
    int code;
    KDefHandler handler;
};

// The board's FPGA images, loaded in this order through interface 0.
constexpr const char* FpgaImages[] = {"qcf240f0.qfw", "qcf240f1.qfw", "qcf240f2.qfw"};

// The clock and bus reports of board event 227 with information 254.
const char* ClockErrorText(uint8_t detail) {
    switch (detail) {
        case 1:
            return "CTbus clock A error";
        case 2:
            return "CTbus clock B error";
        case 3:
            return "SCbus clock error";
        case 4:
            return "MVIP clock error";
        case 5:
            return "Master PLL synchronization error";
        case 255:
            return "Switch is not present or with problems";
        default:
            return "";
    }
}

rozozi::kstring ReferenceText(uint8_t reference) {
    switch (reference) {
        case 0:
            return "Clock reference loss";
        case 7:
            return "Clocks syncronized on CT_NETREF";
        case 8:
        case 9:
            return rozozi::fstring("Clocks synchronized on link %d", reference - 8);
        default:
            return "";
    }
}

std::string DataFile(const char* name) {
    return std::string(KHostSystem::GetWorkDirectory()) + "data/" + name;
}

}  // namespace

KConfDevice::KConfDevice() : KMixerDevice(0, 1) {}

KConfDevice::~KConfDevice() = default;

// ---- Lifecycle --------------------------------------------------------------

void KConfDevice::InitializeCallbacks() {
    const KRowBinding commands[] = {
        {96, Row(&KMixer::CmdMixer)},
        {115, Row(&KMixer::CmdMixer)},
        {144, Row(&KH100::CmdCtbus)},
        {145, Row(&KH100::CmdCtbus)},
        {146, Row(&KH100::CmdCtbusRange)},
        {147, DeviceCommandRow<KConfDevice, &KConfDevice::CmdSetupH100>()},
        {123, ChannelCommandRow<&KMixerChannel::CmdSendBeep>()},
        {124, ChannelCommandRow<&KMixerChannel::CmdSendBeep>()},
        {125, DeviceCommandRow<KConfDevice, &KConfDevice::CmdConference>()},
        {126, DeviceCommandRow<KConfDevice, &KConfDevice::CmdConference>()},
    };
    for (const KRowBinding& binding : commands)
        InitCmdDef(binding.code, binding.handler);
    const KRowBinding events[] = {
        {204, Row(&KMixer::EvtEndOfBeep)},
        {227, DeviceEventRow<KConfDevice, &KConfDevice::EvtHardwareFail>()},
        {228, DeviceEventRow<KConfDevice, &KConfDevice::EvtReferenceFail>()},
        {207, Row(&KMixerDevice::EvtProcOverload)},
        {208, Row(&KMixerDevice::EvtBufferOverflow)},
        {193, Row(&KMixerDevice::EvtInvalidCommand)},
    };
    for (const KRowBinding& binding : events)
        InitEvtDef(binding.code, binding.handler);
}

void KConfDevice::SetBridge(KBridge* port) {
    KMixerDevice::SetBridge(port);
    channelCount = 0;
    if (std::find(std::begin(SubmodelsOfFullMixers), std::end(SubmodelsOfFullMixers), subModel) !=
        std::end(SubmodelsOfFullMixers))
        SetMixerCount(ConferenceCount);
    ctbusChannelCount = GetMixerCount();
}

void KConfDevice::InitializeObjects() {
    KMixerDevice::InitializeObjects();
    GetIntf(0)->SetIntfType(0, -1);
    GetIntf(1)->SetIntfType(-1, 1);
}

void KConfDevice::SendFirmware() {
    KBridge* port = GetBridge();
    if (!port->Reset(deviceHandle, true))
        throw KDeviceException(this, "Board reset failed: %s", port->GetErrorText().c_str());
    LoadFirmware();
}

void KConfDevice::LoadFirmware() {
    std::string image = "q2e1600aE85-60-BR.qfw";
    if (subModel <= 3) {
        const int address = Descriptor().GetHexadecimal("DspIdmaDataMemAddr");
        for (const char* fpga : FpgaImages)
            GetIntf(0)->FpgaStep(fpga, address);
        if (GetIntf(0)->GetDspType() == 0)
            image = "q2e1600aE86-44.qfw";
    }
    GetIntf(1)->SendFile(DataFile("qcf240b.qfw").c_str());
    std::string path = DataFile(image.c_str());
    CheckFirmwareCountry(path.data());
    GetIntf(0)->SendFile(path.c_str());
}

void KConfDevice::StartOperation() {
    KMixerDevice::StartOperation();
    KBridge* port = GetBridge();
    port->SetLedState(this, 0, klsToggle);
    for (int led = 1; led < KBridge::LedCount; ++led)
        port->SetLedState(this, led, klsOn);
    GetIntf(0)->StartCommunication();
    GetIntf(1)->StartCommunication();
}

void KConfDevice::LedEvent() {
    if (KBridge* port = GetBridge())
        for (int led = 0; led < KBridge::LedCount; ++led)
            port->SetLedState(this, led, klsToggle);
}

// ---- Commands ---------------------------------------------------------------

int KConfDevice::SendRawCommand(KCommandGroup group, const uint8_t* bytes, uint8_t length) {
    if (length >= 3 && bytes[0] == CtbusSetup)
        h100.Configure(bytes[1], bytes[2]);
    return SendBoardCommand(group, bytes, length);
}

int KConfDevice::CmdConference(KConfDevice* device, VX9_COMMAND* command, VX9_CMD_DEF*) {
    const bool add = command->Code == CmAddToConf;
    uint8_t conference = 0;
    if (add) {
        if (!command->Params)
            return ksInvalidParams;
        conference = *static_cast<const uint8_t*>(command->Params);
        if (conference >= ConferenceCount)
            return ksInvalidParams;
    }
    const uint8_t bytes[] = {ConferenceCommand, conference, 0x06,
                             static_cast<uint8_t>(command->Object), add ? uint8_t{1} : uint8_t{0}};
    return device->SendRawCommand(kcgSecond, bytes, sizeof bytes);
}

int KConfDevice::CmdSetupH100(KConfDevice*, VX9_COMMAND*, VX9_CMD_DEF*) {
    return ksFail;
}

// ---- Events -----------------------------------------------------------------

int KConfDevice::ProcessEvent(int interface, unsigned char* event, KDispatchMode mode,
                              unsigned tick) {
    const VX9_CMD_DEF* row = GetEvtDef(event[0]);
    const bool firstInterface = static_cast<uint32_t>(interface) == GetGroup0Interface();
    // The board counts its channels from 1.
    const bool channelEvent = row && row->ObjectKind == kokChannel && firstInterface;
    if (channelEvent)
        --event[1];
    const int answer = KMixerDevice::ProcessEvent(interface, event, mode, tick);
    if (channelEvent)
        ++event[1];
    if (mode == kdmDeferred && firstInterface)
        HandToRawMonitor(interface, event, row);
    return answer;
}

void KConfDevice::HandToRawMonitor(int, const uint8_t* event, const VX9_CMD_DEF* row) const {
    KMonitorHandler handler = Monitor ? Monitor->EventMonitor() : nullptr;
    if (!handler || !row)
        return;
    uint8_t buffer[RawMonitorEventBytes + 1] = {};
    const size_t length = std::min<size_t>(row->MessageLength, RawMonitorEventBytes);
    buffer[0] = static_cast<uint8_t>(row->MessageLength);
    std::memcpy(buffer + 1, event, length);
    handler(buffer, static_cast<int32_t>(index));
}

void KConfDevice::AddToLinkLog(const char* text) const {
    if (Monitor)
        Monitor->AddToLinkLog(GetSerial(), text);
    else
        KDevice::ApiLog().LogDev(klInfo, GetSerial(), "%s", text);
}

int KConfDevice::EvtHardwareFail(KConfDevice* device, uint8_t* event, VX9_CMD_DEF* row) {
    const uint8_t information = event[1];
    const uint8_t detail = event[2];
    if (information <= 7 || information == 252)
        return 0;
    if (information == 254)
        device->AddToLinkLog(ClockErrorText(detail));
    else
        MixerWarning(device->GetSerial(), static_cast<int>(row->Interface),
                     "Hardware error. Info: %02X|%02X", information, detail);
    return 0;
}

int KConfDevice::EvtReferenceFail(KConfDevice* device, uint8_t* event, VX9_CMD_DEF*) {
    const uint8_t reference = event[1];
    const rozozi::kstring text = ReferenceText(reference) + rozozi::fstring(" [E4%02X]", reference);
    device->AddToLinkLog(text.c_str());
    if (reference == 0 && device->h100.GetFunction() != kcfNotConnected)
        CreateAndEnqueueEvent(static_cast<int>(EvReferenceFail), device, reference, nullptr, 0);
    return 0;
}

// ---- Records ----------------------------------------------------------------

void KConfDevice::DescribeDevice(FILE* file) {
    KMixerDevice::DescribeDevice(file);
    fprintf(file, "\tChannels: %u\n", GetMixerCount());
}

void KConfDevice::GetDspSettings(int32_t (&values)[DspSettingCount]) {
    std::fill(std::begin(values), std::end(values), 0);
}
