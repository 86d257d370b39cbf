#include "VX9/E1/KE1Device.h"

#include <climits>
#include <cstring>

#include "ROzozi/KConfig.h"
#include "ROzozi/KEnvelope.h"
#include "ROzozi/KHostSystem.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/Channels/KVoIPChannel.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/Handlers/KSipDtmfHandler.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KEventCreation.h"
#include "VX9/KMonitor.h"
#include "VX9/KProtocolDefs.h"
#include "VX9/Mixer/KMixerConfig.h"
#include "VX9/Mixer/KMixerLog.h"
#include "VX9/Interface/KCTbusConfig.h"
#include "VX9/Interface/ZAruConnection.h"

namespace {

// A targeted setting of the board as a whole matches no link entry.
constexpr unsigned kNoLink = UINT_MAX;
constexpr uint32_t kEchoChannelsOnNetwork = 60;
constexpr uint8_t kHardwareLinkAlarmLast = 7;
constexpr uint8_t kHardwareCtbus = 0xFE;
constexpr uint8_t kHardwareEcho = 0xFC;
constexpr uint8_t kCasLineSignaling = 0x87;
constexpr uint8_t kPllFreeRun = 0;
constexpr size_t kMonitorBufferSize = 513;

// H.100 status fields as the status record numbers them.
constexpr int kPllModeField = 0;
constexpr int kPllStateField = 3;
constexpr int kBusClockField = 8;

constexpr const char* kClockNames[] = {
    "Free Run",           "Holdover",          "Line sync - Link 0",
    "Line sync - Link 1", "Bus sync - CT_NETREF", "Bus sync - Clock A",
    "Bus sync - Clock B", "Unknow",
};

struct KPllReference {
    int state;
    KE1ClockReference reference;
};
// The board's PLL state when the PLL leads the clock.
constexpr KPllReference kPllReferences[] = {
    {0, kcrFreeRun},       {1, kcrHoldover},        {8, kcrLineSyncLink0},
    {9, kcrLineSyncLink1}, {7, kcrBusSyncCtNetref},
};

struct KEchoFailure {
    uint8_t nibble;
    const char* text;
};
// What the high nibble of an echo-canceller failure tells the operator.
constexpr KEchoFailure kEchoFailures[] = {
    {0x30, "All banks echo canceller fail."},
    {0x20, "Echo canceller 2 fail. Remove the board near H100 bus."},
    {0x80, "Change echo canceller's slot."},
    {0x90,
     "Echo canceller 1 fail. Remove the board ner PCI connector and exchange with the second "
     "board"},
};

// The media server's clock notice id of a board reference.
uint32_t ClockNoticeId(KE1ClockReference reference) {
    switch (reference) {
        case kcrHoldover:
            return 3;
        case kcrLineSyncLink0:
        case kcrLineSyncLink1:
            return 4;
        default:
            return 1;
    }
}

bool HasRowHandler(const VX9_CMD_DEF* row) {
    return row->Handler &&
           row->Handler != reinterpret_cast<KDefHandler>(&KProtocolDefs::CmdNotAvailable);
}

bool SkipsChannelSetup(KSignaling signaling) {
    return signaling == ksigInactive || signaling == ksigSIP || signaling == ksigInterconnection;
}

KE1Device& E1(KDevice* device) {
    auto* e1 = dynamic_cast<KE1Device*>(device);
    if (!e1)
        throw KBaseException("Device %d is not an E1 board", device ? device->GetSerial() : -1);
    return *e1;
}

}  // namespace

const char* KE1ClockReferenceName(KE1ClockReference reference) {
    return reference >= kcrFreeRun && reference <= kcrUnknown ? kClockNames[reference]
                                                              : "Invalid";
}

KE1Device::KE1Device() : KMixerDevice(0, 1), links(*this) {
    SetEchoConfig(0);
}

KE1Device::~KE1Device() = default;

// ---- Lifecycle ----------------------------------------------------------------

void KE1Device::SetBridge(KBridge* port) {
    KMixerDevice::SetBridge(port);
}

void KE1Device::InitializeObjects() {
    KMixerDevice::InitializeObjects();
    GetIntf(0)->SetIntfType(0, -1);
    if (KBaseInterface* second = GetIntf(1))
        second->SetIntfType(-1, 1);
}

void KE1Device::InitializeChannels() {
    links.Configure();
    GetChannelList().Initialize();
    InitializeHandlers();
    enabledChannelCount = channelCount;
}

void KE1Device::StartOperation() {
    KMixerDevice::StartOperation();
    KBridge* bridge = GetBridge();
    bridge->SetLedState(this, 0, klsToggle);
    for (int led = 1; led < KBridge::LedCount; ++led)
        bridge->SetLedState(this, led, klsOn);
    for (int n = 0; n < 2; ++n)
        if (KBaseInterface* interface = GetIntf(n))
            interface->StartCommunication();
}

void KE1Device::LedEvent() {
    if (KBridge* bridge = GetBridge())
        bridge->SetLedState(this, 0, klsToggle);
}

void KE1Device::SendConfig() {
    KMixerDevice::SendConfig();
}

void KE1Device::ConfigReloaded() {
    if (!IsOperating())
        return;
    SendCommonConfig();
    if (HasH100Bus())
        KCTbusConfig::Instance().ConfigDevice(this, true);
    DefineLimitedFeatures();
    InternalSendConfig();
    links.Configure();
    KMixerDevice::ConfigReloaded();
}

void KE1Device::SendCommonConfig() {
    KMixerConfig::ConfigCommon(this);
}

void KE1Device::DefineLimitedFeatures() {
    const int32_t fallback = IsRecordingBoard() ? 6 : 1;
    int32_t level = fallback;
    config::KConfig<config::DSPConfig>::instance()->GetValue(
        "EnabledFeatures", level, static_cast<unsigned>(serial), kNoLink, GetTech(), 0);
    if (level == 3 && type != 4) {
        MixerWarning(GetSerial(),
                     "Configuration DSP:EnabledFeatures not valid for this board. Value=%d, "
                     "using default %d",
                     level, fallback);
        level = fallback;
    } else if (level != 1 && level != 2 && level != 3 && level != 4 && level != 6) {
        MixerWarning(GetSerial(),
                     "Invalid configuration value DSP:EnabledFeatures for this board. Value=%d, "
                     "using default %d",
                     level, fallback);
        level = fallback;
    }
    enabledFeatures = level;
    const uint8_t command[] = {CmdEnabledFeatures, static_cast<uint8_t>(level)};
    SendBoardCommand(kcgSecond, command, sizeof command);
}

void KE1Device::ApplyProfile(KMixerChannel& channel, const KChannelGroupProfile& profile) {
    channel.SetChannelResources(profile);
    channel.SetAutoEnabled(kcfEchoCanceller, channel.GetFeatureConfig("AutoEchoCanceller"));
}

void KE1Device::InternalSendConfig() {
    for (uint32_t n = 0; n < links.Count(); ++n) {
        KLink& link = links[n];
        const std::shared_ptr<const KChannelGroupProfile> profile = link.GetConfig();
        link.ClearErrorCounters();
        if (SkipsChannelSetup(link.GetSignaling()) || !link.GetChannelGroup())
            continue;
        KChannelGroup* group = link.GetChannelGroup()->Group();
        const unsigned count = link.GetChannelGroup()->Count();
        for (unsigned c = 0; group && c < count; ++c) {
            const KChannelRef channel = group->GetChannel(c);
            ApplyProfile(channel.Get<KMixerChannel>(), *profile);
        }
    }
    SendEchoConfig();
}

void KE1Device::SendEchoConfig() {
    const auto count = static_cast<uint8_t>(channelCount);
    if (HasEchoOnCtbus()) {
        const uint8_t config[] = {CmdEchoConfig, 0x00, count, 0x03, 0x00, 0x02, 0x3C};
        const uint8_t enable[] = {CmdEchoEnable, 0x00, count, 0x01};
        SendBoardCommand(kcgFirst, config, sizeof config);
        SendBoardCommand(kcgFirst, enable, sizeof enable);
        for (uint32_t c = 0; c < count && HasEchoCanceller(); ++c)
            GetChannelList().GetChannel(c)->AddEnabledFeatures(kcfEchoCanceller);
        return;
    }
    if (channelCount <= kEchoChannelsOnNetwork)
        return;
    const auto beyond = static_cast<uint8_t>(channelCount - kEchoChannelsOnNetwork);
    const uint8_t config[] = {CmdEchoConfig, 0xFF, beyond, 0x03, 0x3C, 0x02, 0x78};
    SendBoardCommand(kcgFirst, config, sizeof config);
}

// ---- Firmware -------------------------------------------------------------------

rozozi::kstring KE1Device::DataFile(const char* name) {
    return rozozi::fstring("%sdata/%s", KHostSystem::GetWorkDirectory(), name);
}

void KE1Device::LoadFpga(const char* const (&files)[3]) {
    const int address = Descriptor().GetHexadecimal("DspIdmaDataMemAddr");
    for (const char* file : files)
        GetIntf(0)->FpgaStep(file, address);
}

void KE1Device::SendImages(const char* imageA) {
    GetIntf(1)->SendFile(DataFile(GetDspBFileName()).c_str());
    // The country letters are written into the name in place.
    char name[128] = {};
    std::strncpy(name, imageA, sizeof name - 1);
    GetIntf(0)->SendFile(DataFile(CheckFirmwareCountry(name)).c_str());
}

void KE1Device::ResetBoard() {
    KBridge* bridge = GetBridge();
    if (!bridge->Reset(deviceHandle, true))
        throw KDeviceException(this, "Board reset failed: %s", bridge->GetErrorText().c_str());
}

void KE1Device::SendFirmware() {
    ResetBoard();
    if (type == 0 && subModel == 0) {
        SendImages("q2e1600aE85-60-BR.qfw");
        return;
    }
    static constexpr const char* fpga[3] = {"q2e1600af0.qfw", "q2e1600af1.qfw", "q2e1600af2.qfw"};
    LoadFpga(fpga);
    SendImages(GetIntf(0)->GetDspType() != 0 ? "q2e1600aE85-60-BR.qfw" : "q2e1600aE86-60.qfw");
}

// ---- Board state ----------------------------------------------------------------

bool KE1Device::HasEchoCanceller() const {
    const int echo = GetEchoConfig();
    return echo != 0 && echo != EchoFailure;
}

bool KE1Device::IsFeatureCapable(KChannelFeatures feature) const {
    switch (enabledFeatures.value_or(0)) {
        case 1:
        case 3:
            return feature != kcfAutoGainControl;
        case 2:
            return feature != kcfAutoGainControl && feature != kcfPulseDetection;
        case 4:
        case 6:
            return feature != kcfPulseDetection;
        default:
            return true;
    }
}

bool KE1Device::HasH100Bus() const {
    if (type == 7 || type == 10)
        return subModel == 1;
    if (type == 3 && subModel == 2)
        return false;
    return type != 13 && type != 16;
}

KH100* KE1Device::GetBoardH100() const {
    return &h100;
}

void KE1Device::GetDspSettings(int32_t (&)[DspSettingCount]) {
    throw KNotImplementedException("Function %s not implemented", "GetDspSettings");
}

int KE1Device::GetChannelAutoEnableFeatures(int channel) {
    return static_cast<int>(
        GetChannelList().GetChannel(static_cast<uint32_t>(channel))->GetAutoEnableFeatures());
}

void KE1Device::GetGsmStatus(int, VX9_GSM_CHANNEL_STATUS*) {
    throw KNotImplementedException("Function %s not implemented", "GetGsmStatus");
}

bool KE1Device::GetLinkFlags(uint32_t link, KMixerLinkFlags& flags) const {
    if (link >= links.Count())
        return false;
    const KLink& l = links[link];
    flags.receivingClock = l.ReceivesClock();
    flags.crc4 = l.Crc4Enabled();
    flags.usePrefixOnIncoming = l.PrefixOnIncoming();
    return true;
}

KE1ClockReference KE1Device::ReadClockReference() const {
    VX9_H100_STATUS status{};
    h100.GetH100Status(&status);
    if (status.Fields[kPllModeField] == 1) {
        for (const KPllReference& entry : kPllReferences)
            if (entry.state == status.Fields[kPllStateField])
                return entry.reference;
        return kcrUnknown;
    }
    switch (status.Fields[kBusClockField]) {
        case 0:
            return kcrBusSyncClockA;
        case 1:
            return kcrBusSyncClockB;
        default:
            return kcrUnknown;
    }
}

void KE1Device::CheckClockReference() {
    const KE1ClockReference reference = ReadClockReference();
    if (reference == clockReference)
        return;
    clockReference = reference;
    if (Monitor)
        Monitor->ClockMonitor().LogClockRef(GetSerial(), reference);
    NotifyClockReference(reference);
}

void KE1Device::NotifyClockReference(KE1ClockReference reference) const {
    comm::KEnvelope notice(ClockNoticeModule, ClockNoticeCode, serial, ClockNoticeId(reference),
                           rozozi::KEmptyData());
    ZAruConnection::Connection().SendCommand(notice);
}

void KE1Device::UpdateStatus() {
    KMixerDevice::UpdateStatus();
    const std::vector<uint8_t>& status = GetStatusBuffer();
    for (uint32_t n = 0; n < links.Count() && n < status.size(); ++n)
        links[n].SetStatus(status[n]);
}

KLink* KE1Device::GetLinkFromChannel(uint32_t channel) {
    return &links[channel / ChannelsPerLink];
}

// ---- Commands -------------------------------------------------------------------

int KE1Device::SendBoardCommand(KCommandGroup group, const uint8_t* bytes, int length) {
    if (length > 0 && bytes[0] == CmdH100Config) {
        if (!HasH100Bus())
            return ksNotAvailable;
        if (length < 3)
            throw KDeviceException(this, "H100 configuration of %d bytes", length);
        h100.Configure(bytes[1], bytes[2]);
    }
    return KMixerDevice::SendBoardCommand(group, bytes, length);
}

void KE1Device::ReadIntfName() {
    const uint8_t command[] = {CmdReadIntfName};
    SendBoardCommand(kcgFirst, command, sizeof command);
    KHostSystem::Delay(1);
}

int KE1Device::CmdResetLink(KDevice* device, VX9_COMMAND* command, VX9_CMD_DEF*) {
    KE1Device& board = E1(device);
    const auto link = static_cast<uint32_t>(command->Object);
    if (command->Object < 0 || link >= board.links.Count())
        return ksInvalidParams;
    return board.links[link].ResetLink();
}

int KE1Device::CmdClearLinkErrorCounter(KDevice* device, VX9_COMMAND* command, VX9_CMD_DEF*) {
    KE1Device& board = E1(device);
    const auto link = static_cast<uint32_t>(command->Object);
    if (command->Object < 0 || link >= board.links.Count())
        return ksInvalidParams;
    return board.links[link].ClearErrorCounters();
}

int KE1Device::CmdSetupH100(KDevice*, VX9_COMMAND*, VX9_CMD_DEF*) {
    return ksFail;
}

// ---- Events ---------------------------------------------------------------------

int KE1Device::ProcessEvent(int interface, unsigned char* event, KDispatchMode mode,
                            unsigned tick) {
    VX9_CMD_DEF* row = GetEvtDef(event[0]);
    if (row && row->ObjectKind == kokHdlcMessage) {
        if (mode == kdmImmediate && HasRowHandler(row))
            reinterpret_cast<KMixerEventHandler>(row->Handler)(this, event, row);
        return event[1] + 2;
    }
    if (row && row->ObjectKind == kokChannel && interface == 0)
        return ProcessChannelEvent(interface, event, mode, tick, row);
    const int length = KMixerDevice::ProcessEvent(interface, event, mode, tick);
    if (mode == kdmDeferred && row)
        ForwardToMonitor(interface, event, row);
    return length;
}

// The first interface counts its channels from 1.
int KE1Device::ProcessChannelEvent(int interface, unsigned char* event, KDispatchMode mode,
                                   unsigned tick, VX9_CMD_DEF* row) {
    --event[1];
    if (event[0] == kCasLineSignaling) {
        // Line signalling is followed at once, in the reading thread.
        try {
            if (mode == kdmImmediate && HasRowHandler(row)) {
                KChannelRef channel = GetChannelList().GetChannel(event[1]);
                reinterpret_cast<KChannelEventHandler>(row->Handler)(&channel, event);
            }
        } catch (...) {
            ++event[1];
            throw;
        }
        ++event[1];
        return static_cast<int>(row->MessageLength);
    }
    const int length = KMixerDevice::ProcessEvent(interface, event, mode, tick);
    if (mode == kdmDeferred) {
        ++event[1];
        ForwardToMonitor(interface, event, row);
    }
    return length;
}

void KE1Device::ForwardToMonitor(int interface, const unsigned char* event,
                                 const VX9_CMD_DEF* row) {
    if (interface != 0 || !Monitor)
        return;
    const KMonitorHandler monitor = Monitor->EventMonitor();
    if (!monitor)
        return;
    unsigned char buffer[kMonitorBufferSize] = {};
    const size_t length = std::min<size_t>(row->MessageLength, 0xFF);
    buffer[0] = static_cast<unsigned char>(length);
    std::memcpy(buffer + 1, event, length);
    monitor(buffer, static_cast<int32_t>(index));
}

void KE1Device::OnLinkIndication(const char* name, uint8_t link, bool activated) {
    if (link > links.Count()) {
        MixerWarning(GetSerial(), 0, "%s at link %d", name, link);
        return;
    }
    if (activated) {
        UpdateStatus();
        links[link].OnLinkActivated();
    } else {
        links[link].OnLinkDeactivated();
    }
}

int KE1Device::EvtLinkActivateInd(KMixerDevice* device, uint8_t* event, VX9_CMD_DEF*) {
    E1(device).OnLinkIndication("EvtLinkActivateInd", event[2], true);
    return 0;
}

int KE1Device::EvtLinkDeactivateInd(KMixerDevice* device, uint8_t* event, VX9_CMD_DEF*) {
    E1(device).OnLinkIndication("EvtLinkDeactivateInd", event[2], false);
    return 0;
}

int KE1Device::EvtErrorCounters(KMixerDevice* device, uint8_t* event, VX9_CMD_DEF*) {
    KLink& link = E1(device).links[event[1]];
    uint16_t counters[KLink::ErrorCounterCount];
    for (unsigned i = 0; i < KLink::ErrorCounterCount; ++i)
        counters[i] = static_cast<uint16_t>(event[2 + 2 * i] << 8 | event[3 + 2 * i]);
    link.OnErrorCountersReceived(counters);
    return 0;
}

void KE1Device::OnEchoFailure(uint8_t information) {
    SetEchoConfig(EchoFailure);
    if (!Monitor)
        return;
    Monitor->AddToEchoLog(this, "Echo canceller error [E3%02X%02X]", kHardwareEcho, information);
    const uint8_t nibble = information & 0xF0;
    if (nibble == 0x10) {
        Monitor->AddToEchoLog(this, "%s",
                              type == 7 || type == 10
                                  ? "Echo canceller fail."
                                  : "Echo canceller 1 fail. Remove the board near PCI connector.");
        return;
    }
    for (const KEchoFailure& failure : kEchoFailures)
        if (failure.nibble == nibble)
            Monitor->AddToEchoLog(this, "%s", failure.text);
}

int KE1Device::EvtHardwareFail(KMixerDevice* device, uint8_t* event, VX9_CMD_DEF* row) {
    KE1Device& board = E1(device);
    const uint8_t kind = event[1];
    if (kind <= kHardwareLinkAlarmLast || kind == kHardwareCtbus) {
        if (Monitor)
            Monitor->ClockMonitor().LogEvent(board.GetSerial(), event);
        board.CheckClockReference();
    } else if (kind == kHardwareEcho) {
        board.OnEchoFailure(event[2]);
    } else {
        MixerWarning(board.GetSerial(), static_cast<int>(row->Interface),
                     "Hardware error. Info: %02X|%02X", kind, event[2]);
    }
    return 0;
}

int KE1Device::EvtReferenceFail(KMixerDevice* device, uint8_t* event, VX9_CMD_DEF*) {
    KE1Device& board = E1(device);
    if (Monitor)
        Monitor->ClockMonitor().LogEvent(board.GetSerial(), event);
    board.CheckClockReference();
    if (event[1] == kPllFreeRun && board.h100.GetFunction() != kcfNotConnected)
        CreateAndEnqueueEvent(EvReferenceFail, static_cast<KDevice*>(&board), 0, nullptr, 0);
    return 0;
}

// ---- Handlers -------------------------------------------------------------------

void KE1Device::InitializeHandlers() {
    KChannelList& list = GetChannelList();
    for (uint32_t n = 0; n < list.GetChannelCount(); ++n) {
        KChannelRef channel = list.GetChannel(n);
        KDspHandlerList& handlers = channel->DspHandlers();
        if (dynamic_cast<KVoIPChannel*>(channel.Channel())) {
            // The media server performs every feature of a SIP call leg.
            for (uint32_t f = 0; f < KDspFeatures::Count; ++f)
                handlers.Set(f, &KDevice::HmpDspHandler);
            handlers.Set(KDspFeatures::DtmfGeneration, KSipDtmfHandler::GetInstance());
            continue;
        }
        for (uint32_t f = 0; f < KDspFeatures::Count; ++f)
            handlers.Set(f, GetDefaultDspHandler());
        handlers.Set(KDspFeatures::Tdd, &KDevice::HmpDspHandler);
    }
}
