#include "VX9/GSM/KGsmDevice.h"

#include "ROzozi/KHostSystem.h"
#include "VX9/Channels/KGsmChannel.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KEventCreation.h"
#include "VX9/KMonitor.h"
#include "VX9/Mixer/KMixerConfig.h"
#include "VX9/Mixer/KMixerLog.h"
#include "VX9/Interface/KCTbusConfig.h"
#include "VX9/GSM/KGsmCallbacks.h"
#include "VX9/GSM/KGsmDeviceChannels.h"

namespace {

// The board's bus settings as it starts: entry and value.
constexpr int32_t kCtbusSettings[KH100::ConfigCount] = {1, 0, 2, 0, 0, 0, 0, 0,
                                                        0, 1, 2, 2, 2, 2, 0};
constexpr const char* kFpgaImages[] = {"qgsmf0.qfw", "qgsmf1.qfw", "qgsmf2.qfw"};
constexpr uint32_t kKeptAudioChannels = 8;
constexpr uint32_t kSpxMixerCapacity = 3;

// Whether the tick has reached the poll tick, across one wrap of the tick:
// a poll tick that wrapped while the tick has not is not yet due.
bool PollDue(uint32_t tick, uint32_t next) {
    if (next < 0x7FFFFFFFu && tick >= 0x80000000u)
        return false;
    return tick >= next;
}

KGsmDevice& Gsm(KMixerDevice* device) {
    auto* gsm = dynamic_cast<KGsmDevice*>(device);
    if (!gsm)
        throw KBaseException("Device %d is not a GSM board", device ? device->GetSerial() : -1);
    return *gsm;
}

}  // namespace

KGsmDevice::KGsmDevice() : KMixerDevice(0, 0), nextCtbusPoll(KHostSystem::GetTick()) {
    for (int entry = 0; entry < KH100::ConfigCount; ++entry)
        h100.Configure(entry, kCtbusSettings[entry]);
    type = PciType;
    subModel = 0;
}

// ---- Binding ------------------------------------------------------------------

void KGsmDevice::InitializeCallbacks() {
    KGsmCallbacks::Install(*this, KGsmCallbacks::kgbPci);
}

void KGsmDevice::SetBridge(KBridge* port) {
    KMixerDevice::SetBridge(port);
    channelCount = Channels;
    enabledChannelCount = Channels;
    SetInterfaceStatusSize(0);
    // The SPX board keeps the mixer device's audio and bus figures.
    if (type != PciSpxType) {
        hasVoIPChannels = true;
        voipChannelCount = kKeptAudioChannels;
        ctbusChannelCount = Channels;
        secondaryChannelCount = channelCount;
    }
}

void KGsmDevice::InitializeChannels() {
    gsmdevice::AddChannels(*this, GetDefaultDspHandler(), nullptr);
    if ((type == PciType || type == PciSpxType) && subModel == 1)
        gsmdevice::SetSimCards(*this, 2);
    GetChannelList().Initialize();
}

void KGsmDevice::SendFirmware() {
    ResetBoard();
    const int address = Descriptor().GetHexadecimal("DspIdmaDataMemAddr");
    for (const char* image : kFpgaImages)
        GetIntf(0)->FpgaStep(image, address);
    SendDataFile(GetDspAFileName());
}

// ---- Operation ----------------------------------------------------------------

void KGsmDevice::StartOperation() {
    KMixerDevice::StartOperation();
    GetBridge()->SetLedState(this, 0, klsToggle);
    GetIntf(0)->StartCommunication();
}

void KGsmDevice::LedEvent() {
    if (KBridge* port = GetBridge())
        port->SetLedState(this, 0, klsToggle);
}

void KGsmDevice::ReleaseObjects() {
    gsmdevice::ShutdownChannels(*this);
    if (KBridge* port = GetBridge())
        port->SetLedState(this, 0, klsOn);
    KMixerDevice::ReleaseObjects();
}

void KGsmDevice::ConfigReloaded() {
    if (!IsOperating())
        return;
    if (type == PciType)
        KCTbusConfig::Instance().AddDevice(this, true);
    else
        h100.SetFunction(kcfNotConnected);
    KMixerConfig::ConfigCommon(this);
    gsmdevice::ApplyChannelFeatures(*this);
    KMixerDevice::ConfigReloaded();
}

void KGsmDevice::SoftTimerEvent(uint32_t tick) {
    if (type == PciType && PollDue(tick, nextCtbusPoll)) {
        nextCtbusPoll = tick + CtbusPollPeriod;
        const uint8_t poll[] = {CmdCtbusPoll, 0xFF, 0x00, 0x00};
        SendBoardCommand(kcgFirst, poll, sizeof poll);
    }
    KMixerDevice::SoftTimerEvent(tick);
}

// ---- Events -------------------------------------------------------------------

int KGsmDevice::ProcessEvent(int interface, unsigned char* event, KDispatchMode mode,
                             unsigned tick) {
    const int result = KMixerDevice::ProcessEvent(interface, event, mode, tick);
    const VX9_CMD_DEF* row = GetEvtDef(event[0]);
    if (row && mode == kdmDeferred && static_cast<uint32_t>(interface) == GetGroup0Interface())
        ReportRawEvent(event, row->MessageLength);
    return result;
}

void KGsmDevice::CtBusStatusBytes(uint8_t status, KCtbusFunction mode, uint8_t (&bytes)[3]) {
    bytes[0] = bytes[1] = bytes[2] = 0;
    if (status & 0x04) {
        bytes[0] |= 0x20;
        bytes[1] = static_cast<uint8_t>((bytes[1] & ~0x07) | 0x01);
    }
    if (!(status & 0x01))
        bytes[2] |= 1;
    if (!(status & 0x02))
        bytes[2] |= 2;
    if ((status & 0x03) != 0 && mode == kcfSlave)
        bytes[0] |= 0x10;
}

int KGsmDevice::EvtCtBusStatus(KMixerDevice* device, uint8_t* event, VX9_CMD_DEF*) {
    KGsmDevice& board = Gsm(device);
    uint8_t bytes[KH100::StatusSize];
    CtBusStatusBytes(event[1], board.h100.GetFunction(), bytes);
    board.h100.SetH100Status(bytes);
    return 0;
}

rozozi::kstring KGsmDevice::ReferenceFailText(uint8_t code) {
    const char* text = "Unknow GSM board clock";
    switch (code) {
    case 0: text = "GSM board without H100 clock"; break;
    case 1: text = "GSM baord Clock A sync"; break;
    case 2: text = "GSM board Clock B sync"; break;
    default: break;
    }
    return rozozi::fstring("%s [E4%02X]", text, code);
}

int KGsmDevice::EvtReferenceFail(KMixerDevice* device, uint8_t* event, VX9_CMD_DEF*) {
    KGsmDevice& board = Gsm(device);
    const uint8_t code = event[1];
    if (Monitor)
        Monitor->AddToLinkLog(board.GetSerial(), ReferenceFailText(code).c_str());
    if (code == 0 && board.h100.GetFunction() != kcfNotConnected)
        CreateAndEnqueueEvent(EvReferenceFail, static_cast<KDevice*>(&board), 0, nullptr, 0);
    return 0;
}

// ---- Records ------------------------------------------------------------------

int KGsmDevice::GetChannelAutoEnableFeatures(int channel) {
    return static_cast<int>(
        GetChannelList().GetChannel(static_cast<uint32_t>(channel))->GetAutoEnableFeatures());
}

void KGsmDevice::GetGsmStatus(int channel, VX9_GSM_CHANNEL_STATUS* status) {
    KGsmChannel::GsmStatusOf(*this, channel, status);
}

void KGsmDevice::GetDspSettings(int32_t (&)[DspSettingCount]) {
    throw KNotImplementedException("Function %s not implemented", "GetDspSettings");
}

// ---- The SPX board --------------------------------------------------------------

KGsmSpxDevice::KGsmSpxDevice() {
    type = PciSpxType;
    subModel = 0;
}

void KGsmSpxDevice::InitializeCallbacks() {
    KGsmDevice::InitializeCallbacks();
    KGsmCallbacks::RefuseSpxCommands(*this, true);
}

int KGsmSpxDevice::MediaCommand(VX9_COMMAND* command) {
    const int refused = KGsmCallbacks::RefusedMediaCommand(*this, command->Code);
    return refused >= 0 ? refused : KGsmDevice::MediaCommand(command);
}

void KGsmSpxDevice::SetBridge(KBridge* port) {
    KGsmDevice::SetBridge(port);
    SetMixerCapacity(kSpxMixerCapacity);
    secondaryChannelCount = 0;
}
