#include "VX9/Mixer/KMixerDevice.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "ROzozi/KConfig.h"
#include "ROzozi/KHostSystem.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "board/Common/ConfigSections/NetworkConfig.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KCommandParams.h"
#include "VX9/KMonitor.h"
#include "VX9/KProtocolDefs.h"
#include "VX9/KReporterMsg.h"
#include "VX9/Interface/KH100.h"
#include "VX9/Mixer/KDescriptorCommand.h"
#include "VX9/Mixer/KMixerLog.h"

namespace {

// The boards that each have a set of types in common.
bool IsOneOf(uint32_t type, std::initializer_list<uint32_t> types) {
    return std::find(types.begin(), types.end(), type) != types.end();
}
bool IsRecordingBoard(uint32_t type) {
    return IsOneOf(type, {3, 24});
}

constexpr uint32_t kDeviceTypeNames = 23;
constexpr uint32_t kEchoNames = 7;
constexpr uint32_t kH100Names = 5;
constexpr uint32_t kH100NotConnected = 4;

// The interface's DSP by its type: the description names an interface so.
const char* DspName(int dspType) {
    static constexpr const char* names[] = {"2186n", "2185n", "AT91S7S"};
    return dspType >= 0 && dspType < 3 ? names[dspType] : "unknown";
}

KDefHandler NotAvailable() {
    return reinterpret_cast<KDefHandler>(&KProtocolDefs::CmdNotAvailable);
}

}  // namespace

const char* const KMixerDevice::TypeNames[kDeviceTypeNames] = {
    "E1",     "FXO", "CONF",    "E1_PR",   "E1_GW",   "FXO_VoIP", "E1_IP",   "E1_SPX",
    "FXS_8",  "FXS", "FXS_SPX", "GSM",     "GSM_SPX", "E1_AdHoc", "GSM_USB", "GSM_USB_SPX",
    "E1_FXS", "HMP", "OBX_E1",  "OBX_FXO", "OBX_FXS", "OBX_GSM",  "OBX_Mod",
};

const char* const KMixerDevice::EchoNames[kEchoNames] = {
    "no canceller",           "32 cancellers of 64ms",  "64 cancellers of 64ms",
    "32 cancellers of 128ms", "64 cancellers of 128ms", "ECHO CANCELLER FAILURE",
    "64ms for each channel",
};

const char* const KMixerDevice::H100Names[kH100Names] = {"Slave", "Master", "Sec. master",
                                                         "Diagnostic", "Not connected"};

const char* KMixerDevice::GetStringType(uint32_t deviceType) {
    return deviceType < kDeviceTypeNames ? TypeNames[deviceType] : "Invalid";
}
const char* KMixerDevice::GetStringEcho(uint32_t echo) {
    return echo < kEchoNames ? EchoNames[echo] : "Invalid";
}
const char* KMixerDevice::GetStringH100(uint32_t mode) {
    return mode < kH100Names ? H100Names[mode] : "Invalid";
}

KMixerDevice::KMixerDevice(int group0, int group1)
    : KDevice(handler),
      interfaceCount(group0 == group1 ? 1 : 2),
      group1Interface(static_cast<uint32_t>(group1)),
      group0Interface(static_cast<uint32_t>(group0)),
      audio(this) {
    // A board's events wait until it is configured and operating.
    Events().SetReady(false);
}

KMixerDevice::~KMixerDevice() {
    try {
        ReleaseObjects();
    } catch (const std::exception& e) {
        MixerWarning(GetSerial(), "Releasing the board failed: %s", e.what());
    }
}

// ---- Lifecycle --------------------------------------------------------------

void KMixerDevice::Initialize() {
    SetProps(KDeviceProps::GetDevProps(GetConfig()->GetType()));
    KDevice::Initialize();
    const int bridgeType = GetBridgeType();
    if (bridgeType != kbtPci && bridgeType != kbtUsb)
        throw KBaseException("Unknown bridge type %d (dev=%u)", bridgeType, serial);
    KBridge* port = bridgeType == kbtPci ? PlxBridge : AT91Bridge;
    if (!port)
        throw KBaseException("No bridge of type %d in this process (dev=%u)", bridgeType, serial);
    SetBridge(port);
    CheckDspInitialization();
    InitializeChannels();
    InitializeAudioManager();
}

void KMixerDevice::SetBridge(KBridge* port) {
    bridge = port;
    InitializeObjects();
    bridge->InitializeDevice(this);
    statusBuffer.assign(static_cast<size_t>(Descriptor().GetHexadecimal("MaxIntfStatusSize")), 0);
    for (uint32_t n = 0; n < interfaces.size(); ++n)
        interfaces[n]->SetBridge(bridge, bridge->CreateContext(this, static_cast<int>(n)));
    const auto count = static_cast<uint32_t>(Descriptor().GetHexadecimal("MixerCount"));
    // Every channel drives the mixer of its number.
    if (count < channelCount)
        throw KDeviceException(this, "MixerCount %u is below the channel count %u", count,
                               channelCount);
    mixerCapacity = static_cast<uint32_t>(Descriptor().GetHexadecimal("MixerCapacity"));
    SetMixerCount(count);
}

namespace {
// A descriptor value in hexadecimal, or the default when the board's
// descriptor has no such key.
uint32_t HexOr(const KDeviceConfigReader& descriptor, const char* key, uint32_t def) {
    return descriptor.ValueExists(key) ? static_cast<uint32_t>(descriptor.GetHexadecimal(key))
                                       : def;
}
}  // namespace

void KMixerDevice::DescribeInterface(int interface, KIntfLayout& layout) const {
    const KDeviceConfigReader& d = Descriptor();
    layout.dataMemoryBase = HexOr(d, "DspIdmaDataMemAddr", 0);
    layout.programMemoryBase = HexOr(d, "DspIdmaProgMemAddr", 0);
    layout.commandBuffer = HexOr(d, "CmdBufAddr", 0);
    layout.commandHeaderSize = HexOr(d, "CmdHeaderSize", 4);
    layout.maxCommandBytesA = HexOr(d, "MaxCmdBufSizeA", 0);
    layout.maxCommandBytesB = HexOr(d, "MaxCmdBufSizeB", 0);
    layout.interruptGranularity =
        d.ValueExists("InterruptGranularity") ? d.GetInteger("InterruptGranularity") : 8;
    layout.monitorBuffer = HexOr(d, "MonitorBufferAddr", 0);
    layout.keepsStatus = HasE1() || type == 2 || type == 8;
    if (interface == 0 && layout.keepsStatus)
        layout.monitorSize = HexOr(d, "MonitorBufferSize", 0);
    layout.statusSize = static_cast<uint32_t>(statusBuffer.size());
    // A USB packet carries at most 512 bytes, 8 of them its header.
    layout.usbCommandBytes = std::min<uint32_t>(HexOr(d, "CmdBufSize", 0), 504);
}

void KMixerDevice::StoreInterfaceStatus(const uint8_t* status, size_t size,
                                        const uint8_t (&ctbus)[3]) {
    std::copy_n(status, std::min(size, statusBuffer.size()), statusBuffer.begin());
    if (KH100* bus = GetBoardH100(); bus && !statusBuffer.empty())
        bus->SetH100Status(ctbus);
}

void KMixerDevice::SetMixerCount(uint32_t count) {
    mixerCount = count;
    mixers.clear();
    for (uint32_t n = 0; n < mixerCount; ++n) {
        mixers.push_back(std::make_unique<KMixer>());
        mixers.back()->Initialize(this, n);
    }
}

void KMixerDevice::InitializeObjects() {
    const KMixerInterfaceKind kind =
        InterfaceKindOf(Descriptor().GetIntDef("CommunicationType", kikInterrupt));
    interfaces.clear();
    try {
        for (uint32_t n = 0; n < interfaceCount; ++n)
            interfaces.push_back(KMixerTransport::NewInterface(kind));
    } catch (...) {
        interfaces.clear();
        throw;
    }
    for (uint32_t n = 0; n < interfaces.size(); ++n)
        interfaces[n]->SetDevice(static_cast<int>(n), this);
    statusBuffer.clear();
    // The channel commands first, so that a board's own row for one of them
    // (or its refusal) takes its place.
    KChannelBinding::BindCommands(*this);
    InitializeCallbacks();
}

void KMixerDevice::CheckDspInitialization() {
    for (auto& interface : interfaces)
        interface->IdentifyChip();
    SendFirmware();
}

void KMixerDevice::InitializeAudioManager() {
    const auto size = static_cast<uint32_t>(Descriptor().GetHexadecimal("AudioBufferSize"));
    const auto channels = static_cast<uint32_t>(Descriptor().GetHexadecimal("AudioChannelCount"));
    audio.Allocate(channels, size);
    if (channels == voipChannelCount)
        return;
    std::unique_ptr<KMixerAudioSession> session = KMixerTransport::NewSession(*this);
    const rozozi::kstring address =
        config::KConfig<config::NetworkConfig>::instance()->Get()->LocalAudioInterface;
    session->CreateSession(address, serial, channels - voipChannelCount, KMixerAudioPump::FrameSize,
                           1, 0);
    audio.SetSession(std::move(session));
}

void KMixerDevice::StartOperation() {
    const size_t mapped = GetChannelList().GetChannelCount();
    for (size_t n = 0; n < mapped; ++n) {
        try {
            KChannelRef present = GetChannelList().GetChannel(static_cast<uint32_t>(n));
        } catch (const KChannelRefException&) {
            continue;  // replaced meanwhile: the new channel starts on its own
        }
        const auto c = static_cast<uint8_t>(n);
        const uint8_t own[] = {KMixer::MixerCommand, 0x03, c, 0x00, 0x05, c};
        const uint8_t silent[] = {KMixer::MixerCommand, 0x03, c, 0x01, 0x09, 0x0F};
        SendBoardCommand(kcgSecond, own, sizeof own);
        SendBoardCommand(kcgSecond, silent, sizeof silent);
        if (!IsRecordingBoard(type)) {
            const uint8_t mixed[] = {KMixer::MixerCommand, 0x00, c, 0x01, 0x08, c};
            SendBoardCommand(kcgSecond, mixed, sizeof mixed);
        }
    }
}

void KMixerDevice::SendConfig() {
    operating = true;
    ConfigReloaded();
    configSent = true;
    // The start is over: what the board reported meanwhile goes out now.
    Events().SetReady(IsReady());
}

void KMixerDevice::ConfigReloaded() {
    // The board is configured once, as it starts operating.
    if (!operating || configSent)
        return;
    ResetChannelMixers();
    for (uint32_t n = 0; n < channelCount; ++n)
        GetChannelList().GetChannel(n)->StartUp();
    SendDescriptorCommands();
}

void KMixerDevice::ResetChannelMixers() {
    for (uint32_t n = 0; n < channelCount && n < mixers.size(); ++n)
        mixers[n]->Reset();
}

void KMixerDevice::SendDescriptorCommands() {
    for (unsigned n = 0; n < Descriptor().Count(); ++n) {
        const KConfigItem* item = Descriptor().GetItem(n);
        if (!item || !item->IsKeptLine())
            continue;
        const KDescriptorCommand command = KDescriptorCommand::Parse(item->text);
        if (command.interface < 0 || static_cast<uint32_t>(command.interface) >= interfaceCount) {
            MixerWarning(GetSerial(),
                         "Invalid dsp identifier in a command of the hardware descriptor file.");
            return;
        }
        if (command.status == KDescriptorCommand::kdcBadPair)
            MixerWarning(GetSerial(), "Invalid command in hardware descriptor file.");
        if (!command.bytes.empty())
            SendToIntf(command.interface, command.bytes.data(),
                       static_cast<uint8_t>(command.bytes.size()));
    }
}

void KMixerDevice::ReleaseObjects() {
    const bool built = !interfaces.empty() || !mixers.empty();
    operating = false;
    Events().SetReady(false);
    ResetChannelMixers();
    mixers.clear();
    if (!built)
        return;
    // The DSPs finish what they were given before the interfaces go.
    KHostSystem::Delay(1000);
    for (auto& interface : interfaces)
        interface->StopCommunication();
    interfaces.clear();
    statusBuffer.clear();
    if (bridge)
        bridge->StopDevice(deviceHandle, true);
}

void KMixerDevice::ResetBoard() {
    if (!bridge)
        throw KDeviceException(this, "The board is not bound to a bridge");
    if (!bridge->Reset(deviceHandle, true))
        throw KDeviceException(this, "%s", bridge->GetErrorText().c_str());
}

void KMixerDevice::SendDataFile(const char* name) {
    const rozozi::kstring path =
        rozozi::fstring("%sdata/%s", KHostSystem::GetWorkDirectory(), name);
    GetIntf(0)->SendFile(path.c_str());
}

void KMixerDevice::ReportRawEvent(const unsigned char* event, size_t length) const {
    const KMonitorHandler monitor = Monitor ? Monitor->EventMonitor() : nullptr;
    if (!monitor)
        return;
    std::array<unsigned char, 1 + MaxRawEventCopy> buffer{};
    const size_t copied = std::min(length, MaxRawEventCopy);
    buffer[0] = static_cast<unsigned char>(length & 0xFF);
    std::memcpy(buffer.data() + 1, event, copied);
    monitor(buffer.data(), static_cast<int32_t>(index));
}

void KMixerDevice::Reset() {
    throw KNotImplementedException("Function %s not implemented", "Reset");
}

// ---- Commands ---------------------------------------------------------------

int KMixerDevice::SendCommand(VX9_COMMAND* command) {
    VX9_CMD_DEF* row = GetCmdDef(command->Code);
    if (!IsActive())
        return ksFail;
    if (!row)
        return Unserved(command->Code);
    if (row->ObjectKind != kokMixer)
        return KDevice::SendCommand(command);
    const auto object = static_cast<uint32_t>(command->Object);
    if (object >= mixers.size())
        return ksInvalidParams;
    if (!row->Handler)
        return ksFail;
    if (row->Handler == NotAvailable())
        return Unserved(command->Code);
    return reinterpret_cast<KMixerCmdHandler>(row->Handler)(mixers[object].get(), command, row);
}

int KMixerDevice::SendBoardCommand(KCommandGroup group, const uint8_t* bytes, int length) {
    if (length < 0 || length > 0xFF)
        throw KDeviceException(this, "Board command of %d bytes", length);
    switch (group) {
        case kcgFirst:
            return SendToIntf(static_cast<int>(group0Interface), bytes,
                              static_cast<uint8_t>(length));
        case kcgSecond:
            return SendToIntf(static_cast<int>(group1Interface), bytes,
                              static_cast<uint8_t>(length));
        default:
            throw KBaseException("SendBoardCommand to invalid group %d (dev=%u)",
                                 static_cast<int>(group), serial);
    }
}

int KMixerDevice::SendBoardCommand(int interface, const uint8_t* command, int size) {
    if (size < 0 || size > 0xFF || (size > 0 && !command)) {
        MixerWarning(GetSerial(), "Raw command of %d bytes refused: 0 to 255 bytes are allowed",
                     size);
        return ksInvalidParams;
    }
    return SendToIntf(interface, command, static_cast<uint8_t>(size));
}

int KMixerDevice::SendToIntf(int interface, const void* data, uint8_t size) {
    if (interface < 0 || static_cast<uint32_t>(interface) >= interfaceCount ||
        static_cast<size_t>(interface) >= interfaces.size())
        throw KTemplateException<KSingleParam>("Invalid interface %d (dev=%u max=%d)", interface,
                                               serial, static_cast<int>(interfaceCount));
    auto block = std::make_unique<uint8_t[]>(size + 1u);
    block[0] = size;
    if (size)
        std::memcpy(block.get() + 1, data, size);
    interfaces[static_cast<size_t>(interface)]->AddCommand(std::move(block));
    return ksSuccess;
}

// ---- Identification ---------------------------------------------------------

void KMixerDevice::SetBoardIdentity(KBoardHandle handle, KVPD_Device_Type kind,
                                    std::vector<uint8_t> image, uint32_t deviceType,
                                    uint32_t model, uint32_t boardSerial) {
    deviceHandle = handle;
    vpdKind = kind;
    vpdImage = std::move(image);
    type = deviceType;
    subModel = model;
    if (serial == 0)
        serial = boardSerial;
}

// ---- Parts ------------------------------------------------------------------

KBaseInterface* KMixerDevice::GetIntf(int number) {
    if (number < 0 || static_cast<size_t>(number) >= interfaces.size())
        return nullptr;
    return interfaces[static_cast<size_t>(number)].get();
}

KMixer* KMixerDevice::GetMixer(uint32_t number) {
    return number < mixers.size() ? mixers[number].get() : nullptr;
}

void KMixerDevice::NotifyEventDispatcherThread() {
    if (KBaseInterface* interface = GetIntf(0))
        interface->PulseDispatchHandle();
}

void KMixerDevice::UpdateStatus() {
    if (KBaseInterface* interface = GetIntf(0))
        interface->RequestUpdate();
}

void KMixerDevice::UpdateAudioBuffer() {
    if (KBaseInterface* interface = GetIntf(static_cast<int>(group1Interface)))
        audio.Update(*interface, voipChannelCount, recordOnlyAudio);
}

void KMixerDevice::SoftTimerEvent(uint32_t tick) {
    for (uint32_t n = 0; n < channelCount; ++n) {
        try {
            GetChannelList().GetChannel(n)->SoftTickTimer(tick);
        } catch (...) {
            // One channel's fault does not stop the others' ticks.
        }
    }
    // One LED step every fifth tick, counted over every board: the tick
    // thread is the only one that touches it.
    static uint32_t ledTicks = 0;
    if (++ledTicks > 4) {
        LedEvent();
        ledTicks = 0;
    }
}

char* KMixerDevice::CheckFirmwareCountry(char* name) {
    static constexpr const char* countries[config::kmpcCount] = {"BR", "MX", "AR",
                                                                 "CL", "UY", "VE"};
    char* brazil = std::strstr(name, "BR");
    if (!brazil)
        return name;
    const uint32_t country =
        config::KConfig<config::SystemConfig>::instance()->Get()->MfcPatternCountry;
    if (country >= config::kmpcCount)
        throw KTemplateException<KConfigReader>("Invalid country configuration value");
    std::memcpy(brazil, countries[country], 2);
    return name;
}

// ---- Records and description ------------------------------------------------

bool KMixerDevice::HasE1() const {
    return IsOneOf(type, {0, 3, 4, 6, 7, 9, 10, 13, 16});
}

bool KMixerDevice::HasAnalogChannels() const {
    return IsOneOf(type, {1, 5, 9, 10});
}

uint32_t KMixerDevice::CtbusMode() const {
    const KH100* h100 = GetBoardH100();
    if (IsOneOf(type, {0, 2, 3, 4, 6, 8, 9, 11}) && h100 && h100->GetFunction() != kcfNotConnected)
        return static_cast<uint32_t>(h100->GetFunction());
    return kH100NotConnected;
}

int KMixerDevice::GetBoardConfig(VX9_BOARD_CONFIG* config) {
    config->MixerCount = static_cast<int32_t>(mixerCount);
    config->MixerCapacity = static_cast<int32_t>(mixerCapacity);
    config->CtBusMode = static_cast<int32_t>(CtbusMode());
    config->Reserved1 = 0;
    config->Reserved2 = 0;
    config->CtBusChannelCount = static_cast<int32_t>(ctbusChannelCount);
    config->EchoConfig = GetEchoConfig();
    config->EchoLocation = GetEchoLocation();
    return ksSuccess;
}

int KMixerDevice::GetDeviceConfig(VX9_DEVICE_CONFIG* config) {
    config->DeviceModel = static_cast<int32_t>(subModel);
    config->SerialNumber = static_cast<int32_t>(serial);
    config->Reserved = 0;
    if (IsOneOf(type, {0, 4, 6, 7, 8, 13}))
        config->LinkCount = GetLinkCount();
    else
        config->LinkCount = IsOneOf(type, {3, 16}) ? 1 : 0;
    // The recording board offers the 30 channels of its link's one side.
    config->ChannelCount = type == 3 ? 30 : static_cast<int32_t>(channelCount);
    config->EnabledChannelCount = static_cast<int32_t>(enabledChannelCount);
    config->VoIPChannelCount = GetProps().VoipChannels;
    return ksSuccess;
}

KBoardInterfaceView KMixerDevice::GetInterface(int n) {
    KBaseInterface* interface = GetIntf(n);
    if (!interface)
        throw KBaseException("Device has no interface %d (dev=%u)", n, serial);
    interface->ReadIntfName();
    return {interface->GetDspType(), DspName(interface->GetDspType())};
}

int32_t KMixerDevice::GetMonitorBufferSize() {
    return Descriptor().GetHexDef("MonitorBufferSize", 0);
}

void KMixerDevice::DescribeDevice(FILE* file) {
    fprintf(file, "%s serial: %d model: %d channel: %d\n", GetStringType(type), GetSerial(),
            GetDeviceSubtype(), GetChannelCount());
    for (size_t n = 0; n < interfaces.size(); ++n) {
        interfaces[n]->ReadIntfName();
        fprintf(file, "\tDSP_%c ID: %s\n", static_cast<char>('A' + n),
                DspName(interfaces[n]->GetDspType()));
    }
    fprintf(file, "\tChannels: %d\n\tNetwork channels: %d\n", GetChannelCount(), GetChannelCount());
    if (HasAnalogChannels())
        fprintf(file, "\tEnabled channels: %u\n", enabledChannelCount);
    if (hasVoIPChannels)
        fprintf(file, "\tVoIP channels: %u\n", voipChannelCount);
    fprintf(file, "\tH100 channels: %u\n", ctbusChannelCount);
    if (const KH100* h100 = GetBoardH100()) {
        fprintf(file, "\tCTbus function: %s\n", GetStringH100(h100->GetFunction()));
        fprintf(file, "\tCTbus status: %s\n",
                h100->GetFunction() != kcfNotConnected ? "ACTIVE" : "INACTIVE");
    }
    if (HasE1())
        DescribeLinks(file);
}

void KMixerDevice::DescribeLinks(FILE* file) {
    fprintf(file, "\tEcho cancellers: %s connected to the %s\n", GetStringEcho(echoConfig),
            GetEchoLocation() != 0 ? "CTbus" : "network interface");
    const int links = type == 3 ? std::min(GetLinkCount(), 1) : GetLinkCount();
    for (int link = 0; link < links; ++link) {
        fprintf(file, "\tLink %d\n", link);
        try {
            const KSignaling signaling =
                GetConfig()->ChannelGroup(static_cast<unsigned>(link))->GetSignaling();
            fprintf(file, "\t\tSignaling: %s\n", KReporterMsg::GetString(signaling).c_str());
        } catch (const std::exception&) {
            fprintf(file, "\t\tError reading signaling\n");
        }
        KMixerLinkFlags flags;
        if (!GetLinkFlags(static_cast<uint32_t>(link), flags))
            continue;
        fprintf(file, "\t\tClock: %s\n",
                flags.receivingClock ? "Receiving clock" : "Generating clock");
        fprintf(file, "\t\tCRC4: %s\n", flags.crc4 ? "Automatic" : "Disabled");
        fprintf(file, "\t\tPrefix on incoming calls: %s\n",
                flags.usePrefixOnIncoming ? "Enabled" : "Disabled");
    }
}
